#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with the prefix /usr and runs
# the installed program once.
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

expected=$(printf 'termsift 1.00\nクロス用語辞書メンテナンスツール Ver.1.00\tby ＫＥＳＴＬ')
# Under the C locale the line is Shift-JIS.
actual=$(LC_ALL=C "$program" --version 2>&1 | iconv -f CP932 -t UTF-8) ||
  fail "--version failed"
[[ $actual == "$expected" ]] || fail "--version printed: $actual"
echo "installed and ran from $destdir"
