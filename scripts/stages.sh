# The stages of the test command, as functions; scripts/test.sh sources this file, and so does
# the test that checks the stages themselves.

# install_packages PACKAGE...: installs those that are missing (on Debian, as root or with
# sudo). Another apt-get that holds the package lock (an unattended upgrade, say) is waited for.
install_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  local lock=(-o DPkg::Lock::Timeout=600)
  local try
  # apt-get update takes the lock of the package lists, which the option above does not cover.
  for try in $(seq 1 60); do
    $sudo apt-get "${lock[@]}" update -qq && break
    ((try < 60)) || return 1
    echo "apt-get update failed (another apt-get at work?); trying again in 10 s" >&2
    sleep 10
  done
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}"
}

# build_and_test DIR CMAKE_ARGUMENT...: configures DIR with the tests on, whatever DIR held
# before (a build of the programs alone, say), builds everything and runs every test. Fails
# when a test fails, and also when the run finds no test at all.
build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DFRESH_TESTS=ON "$@" &&
    cmake --build "$dir" -j"$(nproc)" &&
    ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure --no-tests=error
}
