#!/usr/bin/env bash
# Installs what the build and the tests need (on Debian, as root or with sudo), builds the
# programs and every test, and runs them all: the normal build, then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of each fuzz target.
# Between the two, scripts/check_layout.sh checks the layout's promises on the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/stages.sh

install_packages cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev \
  faketime mtools dosfstools fdisk gdisk sleuthkit tmux procps groff-base man-db dpkg-dev \
  file lintian python3 binutils e2fsprogs mount

jobs=$(nproc)

echo "== build and test"
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRESH_SANITIZE=OFF

echo "== layout: portable core without system headers, programs without test doubles"
scripts/check_layout.sh build

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DFRESH_SANITIZE=ON

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== short fuzz runs"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRESH_FUZZ=ON \
    -DFRESH_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++
  cmake --build build-fuzz -j"$jobs" --target fuzz_targets
  ran=0
  for target in build-fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    ran=$((ran + 1))
    name=$(basename "$target" _fuzz)
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    echo "-- $name"
    "$target" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work" \
      2>&1 | tail -n 3
    rm -rf "$work"
  done
  ((ran > 0)) || { echo "no fuzz target was built" >&2; exit 1; }
fi
echo "== all tests passed"
