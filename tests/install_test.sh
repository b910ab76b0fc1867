#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with the prefix /usr and runs
# the installed program once, against the build's program and the version in
# the installed manual page.
# Usage: install_test.sh CMAKE BUILD_DIR MANUAL_PAGE
set -euo pipefail
cmake=$1 build=$2 manual=$3
destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT

DESTDIR=$destdir "$cmake" --install "$build" --prefix /usr >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }
program=$destdir/usr/bin/termsift
[[ -x $program ]] || fail "no program at usr/bin/termsift"
cmp -s "$manual" "$destdir/usr/share/man/man1/termsift.1" ||
  fail "the manual page is not at usr/share/man/man1/termsift.1"

expected=$(LC_ALL=C "$build/termsift" --version)
actual=$(LC_ALL=C "$program" --version 2>&1) || fail "--version failed"
[[ $actual == "$expected" ]] || fail "--version printed: $actual"
# The manual page's header names the version the program prints.
version=$(sed -n 's/^\.TH .* "termsift \([0-9.]*\)" .*/\1/p' "$manual")
[[ -n $version && $actual == *" Ver.$version"$'\t'* ]] ||
  fail "the manual page is of version ${version:-?}, the program says: $actual"
echo "installed and ran from $destdir"
