#!/usr/bin/env bash
# Installing: `cmake --install` into a temporary prefix gives both programs, both manual pages,
# the licence as a Debian copyright file and the change log; the installed programs run and see
# a file made a moment ago; the pages render without a single groff warning, through groff and
# through man; and the Debian package that CPack makes holds exactly those six files under /usr
# and passes lintian without an error.
source "$(dirname "$0")/lib.sh"

# The build directory of the programs under test ($FRESHDIR is <build>/freshdir/freshdir).
BUILD_DIR=$(cd "$(dirname "$FRESHDIR")/.." && pwd)
[[ -f $BUILD_DIR/CMakeCache.txt ]] || {
  echo "FAIL: $BUILD_DIR is not a CMake build directory" >&2
  exit 1
}
for tool in groff man gzip lintian; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing (scripts/test.sh installs it)" >&2
    exit 1
  }
done

INSTALLED_FILES=(bin/freshdir bin/freshscan share/man/man1/freshdir.1.gz
                 share/man/man1/freshscan.1.gz share/doc/fresh-tools/copyright
                 share/doc/fresh-tools/changelog.Debian.gz)

# --- cmake --install

PREFIX=$TMP_DIR/prefix
if ! cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$TMP_DIR/install.log" 2>&1; then
  fail "cmake --install failed (is everything built?)"
  cat "$TMP_DIR/install.log" >&2
  finish
fi
(cd "$PREFIX" && find . -type f | sed 's|^\./||' | sort) >"$TMP_DIR/installed"
printf '%s\n' "${INSTALLED_FILES[@]}" | sort >"$TMP_DIR/expected_files"
cmp -s "$TMP_DIR/expected_files" "$TMP_DIR/installed" ||
  fail "installed files: $(tr '\n' ' ' <"$TMP_DIR/installed")"
for program in freshdir freshscan; do
  [[ -x $PREFIX/bin/$program ]] || fail "bin/$program is not executable"
  # Installed as a package ships it: without debug information or a symbol table.
  ! readelf -S "$PREFIX/bin/$program" | grep -qE '\.(debug_info|symtab)' ||
    fail "bin/$program is installed with its debug information"
done

# --- the licence and the change log

# The copyright file is Debian's machine-readable format and carries LICENSE's whole permission
# notice; the change log names the package's version.
COPYRIGHT=$PREFIX/share/doc/fresh-tools/copyright
head -n 1 "$COPYRIGHT" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: not in Debian's format: $(head -n 1 "$COPYRIGHT")"
grep -qx 'License: Expat' "$COPYRIGHT" || fail "copyright: no Expat (MIT) licence"
grep -qx 'Copyright: 2026 The Fresh team' "$COPYRIGHT" || fail "copyright: no copyright line"
sed -n '/^Permission is hereby granted/,$p' "$REPO_DIR/LICENSE" >"$TMP_DIR/notice"
sed -n '/^License: Expat$/,$p' "$COPYRIGHT" | tail -n +2 | sed 's/^ //; s/^\.$//' |
  cmp -s "$TMP_DIR/notice" - || fail "copyright: not LICENSE's permission notice"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
CHANGELOG=$PREFIX/share/doc/fresh-tools/changelog.Debian.gz
[[ $(zcat "$CHANGELOG" | head -n 1) == "fresh-tools ($VERSION-1) unstable; urgency=medium" ]] ||
  fail "changelog: $(zcat "$CHANGELOG" | head -n 1)"

# --- the installed programs, on the real clock

# A folder holding one file written just now. A run that straddles midnight sees the file
# dated yesterday; then the whole check runs again.
WORK=$TMP_DIR/work
check_installed_programs() {
  rm -rf "$WORK"
  mkdir "$WORK"
  printf 'fresh\n' >"$WORK/fresh.txt"
  run "$TMP_DIR/listing" env -C "$WORK" "$PREFIX/bin/freshdir"
  LISTING_STATUS=$STATUS
  run "$TMP_DIR/one" env -C "$WORK" "$PREFIX/bin/freshdir" fresh.txt
  ONE_STATUS=$STATUS
  FRESH_DRIVE_D=$WORK run "$TMP_DIR/scan" "$PREFIX/bin/freshscan" d:
  SCAN_STATUS=$STATUS
}
day=$(date +%F)
check_installed_programs
[[ $(date +%F) == "$day" ]] || check_installed_programs

STATUS=$LISTING_STATUS
assert_status "installed freshdir" 0
grep -qE $'^FRESH\\.TXT +6 +[ 1][0-9]-[0-9]{2}-[0-9]{3} +[0-9]{1,2}:[0-9]{2}[ap]\r$' \
  "$TMP_DIR/listing" || fail "installed freshdir does not list FRESH.TXT: $(cat -A "$TMP_DIR/listing")"
[[ $(tail -n 1 "$TMP_DIR/listing") == *" bytes in "*$' files\r' ]] ||
  fail "installed freshdir: no totals line: $(tail -n 1 "$TMP_DIR/listing" | cat -A)"

STATUS=$ONE_STATUS
assert_status "installed freshdir fresh.txt" 0
[[ $(tail -n 1 "$TMP_DIR/one") == $'         6 bytes in 1 file\r' ]] ||
  fail "installed freshdir fresh.txt: $(cat -A "$TMP_DIR/one")"

STATUS=$SCAN_STATUS
assert_status "installed freshscan" 0
[[ $(tail -n 2 "$TMP_DIR/scan") == $'D:\\FRESH.TXT\r\n        1 File\r' ]] ||
  fail "installed freshscan: $(cat -A "$TMP_DIR/scan")"

# --- the manual pages

for page in freshdir freshscan; do
  source_page=$REPO_DIR/man/$page.1
  installed_page=$PREFIX/share/man/man1/$page.1.gz
  LC_ALL=C grep -nP '[^\x00-\x7F]' "$source_page" >&2 && fail "$page.1: not plain ASCII"
  zcat "$installed_page" | cmp -s - "$source_page" ||
    fail "$page.1.gz: not the page of the source tree"

  # groff with every warning on: no warning at all.
  zcat "$installed_page" | groff -ww -man -Tutf8 >/dev/null 2>"$TMP_DIR/groff.err"
  [[ -s $TMP_DIR/groff.err ]] && fail "groff -ww warns about $page.1: $(cat "$TMP_DIR/groff.err")"

  # man -l renders the installed page, warnings of every kind turned on, and prints none.
  MANPAGER=cat MANWIDTH=80 man --warnings=w -l "$installed_page" >"$TMP_DIR/man.out" \
    2>"$TMP_DIR/man.err" || fail "man -l $page.1.gz failed: $(cat "$TMP_DIR/man.err")"
  [[ -s $TMP_DIR/man.err ]] && fail "man -l warns about $page.1: $(cat "$TMP_DIR/man.err")"
  upper=${page^^}
  [[ $(head -n 1 "$TMP_DIR/man.out") == "$upper(1)"*"User Commands"*"$upper(1)" ]] ||
    fail "man -l $page.1.gz: header $(head -n 1 "$TMP_DIR/man.out")"
  # The sections of a command's page, in the order of man-pages(7).
  sed '1d;$d' "$TMP_DIR/man.out" | grep -E '^[A-Z]' >"$TMP_DIR/sections" || true
  printf '%s\n' NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES NOTES BUGS \
    EXAMPLES "SEE ALSO" >"$TMP_DIR/expected_sections"
  cmp -s "$TMP_DIR/expected_sections" "$TMP_DIR/sections" ||
    fail "man -l $page.1.gz: sections $(tr '\n' ',' <"$TMP_DIR/sections")"
  grep -q "^\.TH $upper 1 [0-9-]* \"fresh $VERSION\" " "$source_page" ||
    fail "$page.1: not the page of version $VERSION: $(grep '^\.TH' "$source_page")"
done

# --- the Debian package

if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  # -B keeps CPack's staging and the package out of the build directory.
  PACKAGE_DIR=$TMP_DIR/package
  if cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$PACKAGE_DIR" \
    >"$TMP_DIR/cpack.log" 2>&1; then
    packages=("$PACKAGE_DIR"/*.deb)
    if ((${#packages[@]} != 1)) || [[ ! -f ${packages[0]} ]]; then
      fail "cpack made ${#packages[@]} packages: ${packages[*]}"
    else
      deb=${packages[0]}
      dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$TMP_DIR/packaged"
      printf './usr/%s\n' "${INSTALLED_FILES[@]}" | sort >"$TMP_DIR/expected_packaged"
      cmp -s "$TMP_DIR/expected_packaged" "$TMP_DIR/packaged" ||
        fail "package files: $(tr '\n' ' ' <"$TMP_DIR/packaged")"
      [[ $(dpkg-deb -f "$deb" Package) == fresh-tools ]] || fail "package name"
      [[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "package section"
      [[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] ||
        fail "package depends: $(dpkg-deb -f "$deb" Depends)"
      [[ -n $(dpkg-deb -f "$deb" Maintainer) && -n $(dpkg-deb -f "$deb" Description) ]] ||
        fail "package has no maintainer or description"
      [[ $(dpkg-deb -f "$deb" Version) == "$VERSION-1" ]] ||
        fail "package version: $(dpkg-deb -f "$deb" Version)"
      # The change log is signed by the package's maintainer.
      maintainer=$(dpkg-deb -f "$deb" Maintainer)
      zcat "$CHANGELOG" | grep -qF -- " -- $maintainer  " ||
        fail "changelog not signed by the maintainer $maintainer"
      # lintian, Debian's package checker: not one error. It ends with 1 when it finds an
      # error, and with another status when it could not check.
      lintian_status=0
      lintian "$deb" >"$TMP_DIR/lintian.out" 2>"$TMP_DIR/lintian.err" || lintian_status=$?
      grep -q '^E:' "$TMP_DIR/lintian.out" &&
        fail "lintian reports errors: $(grep '^E:' "$TMP_DIR/lintian.out")"
      ((lintian_status <= 1)) ||
        fail "lintian could not check the package: $(cat "$TMP_DIR/lintian.err")"
    fi
  else
    fail "cpack -G DEB failed"
    cat "$TMP_DIR/cpack.log" >&2
  fi
else
  echo "SKIP: the Debian package (cpack or dpkg-deb is missing)"
fi

finish
