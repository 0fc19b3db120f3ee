#!/usr/bin/env bash
# The test command's build stage, on small projects of its own: it turns the tests on in a build
# directory that was configured without them (as the README's first command leaves build/),
# and it fails when a run finds no test at all, rather than pass having tested nothing.
source "$(dirname "$0")/lib.sh"
source "$REPO_DIR/scripts/stages.sh"

# project DIR TESTS: a CMake project whose one test (`true`) exists when FRESH_TESTS is on and
# TESTS is "with"; it has no test at all when TESTS is "without".
project() {
  mkdir -p "$1"
  {
    echo 'cmake_minimum_required(VERSION 3.20)'
    echo 'project(stage NONE)'
    echo 'option(FRESH_TESTS "tests" ON)'
    echo 'option(FRESH_SANITIZE "sanitizers" OFF)'
    if [[ $2 == with ]]; then
      echo 'if(FRESH_TESTS)'
      echo '  enable_testing()'
      echo '  add_test(NAME stage.true COMMAND true)'
      echo 'endif()'
    else
      echo 'enable_testing()'
    fi
  } >"$1/CMakeLists.txt"
}

project "$TMP_DIR/with" with
(cd "$TMP_DIR/with" && cmake -S . -B build -G Ninja -DFRESH_TESTS=OFF >/dev/null)
STATUS=0
(cd "$TMP_DIR/with" && build_and_test build) >"$TMP_DIR/with.log" 2>&1 || STATUS=$?
assert_status "a build directory configured without tests" 0
grep -q '100% tests passed, 0 tests failed out of 1' "$TMP_DIR/with.log" ||
  fail "a build directory configured without tests: the test did not run: $(tail -n 3 "$TMP_DIR/with.log")"

project "$TMP_DIR/without" without
STATUS=0
(cd "$TMP_DIR/without" && build_and_test build) >"$TMP_DIR/without.log" 2>&1 || STATUS=$?
[[ $STATUS != 0 ]] || fail "a run that finds no test passes: $(tail -n 3 "$TMP_DIR/without.log")"

finish
