#!/usr/bin/env bash
# Checks the layout's two promises:
#  1. no file of the portable core (platform/ outside linux/ and testing/, support/, freshscan/,
#     freshdir/) includes a system header: its angle-bracket includes are C++ standard headers
#     only (no ".h", no folder), plus GoogleTest in its tests;
#  2. the shipped programs carry no test double: no class or struct declared in platform/testing
#     appears among their symbols.
# Usage: scripts/check_layout.sh [build directory]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
status=0

core=$(git ls-files 'platform/*.h' 'platform/*.cpp' 'support/*.h' 'support/*.cpp' \
         'freshscan/*.h' 'freshscan/*.cpp' 'freshdir/*.h' 'freshdir/*.cpp' |
       grep -Ev '^platform/(linux|testing)/')
while IFS=: read -r file line include; do
  header=${include#*<}
  header=${header%%>*}
  case "$file:$header" in
    *_test.cpp:gtest/*|*_test.cpp:gmock/*) continue ;;
  esac
  if [[ $header == */* || $header == *.* ]]; then
    echo "portable core includes a system header: $file:$line: $include" >&2
    status=1
  fi
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' $core || true)

doubles=$(sed -nE 's/^(class|struct) ([A-Za-z_][A-Za-z0-9_]*)[^;]*$/\2/p' \
            platform/testing/*.h platform/testing/*.cpp | sort -u)
if [ -z "$doubles" ]; then
  echo "found no test double's name in platform/testing" >&2
  exit 1
fi
pattern="fresh::(testing::)?($(paste -sd'|' <<<"$doubles"))\\b"
for program in "$build/freshscan/freshscan" "$build/freshdir/freshdir"; do
  symbols=$(nm -C "$program")
  # A binary without symbols would pass vacuously: it must show the program's own code.
  if ! grep -q 'fresh::' <<<"$symbols"; then
    echo "$program has no symbols of the project to check" >&2
    status=1
    continue
  fi
  if found=$(grep -E "$pattern" <<<"$symbols"); then
    echo "$program carries test doubles:" >&2
    head -n 5 <<<"$found" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "layout: portable core includes no system header; programs carry no test double"
exit "$status"
