#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with the prefix /usr and runs
# the installed program once, against the build's program and the version in
# the manual page; then makes the Debian package and checks that it holds
# the same files and that its program runs.
# Usage: install_test.sh CMAKE CPACK BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 cpack=$2 build=$3 source=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "install test: $*" >&2; exit 1; }
# The files of an installed tree under /usr, each beside where it came from.
check_tree() {
  local root=$1 what=$2
  [[ -x $root/usr/bin/termsift ]] || fail "$what: no program at usr/bin/termsift"
  cmp -s "$source/doc/termsift.1" "$root/usr/share/man/man1/termsift.1" ||
    fail "$what: the manual page is not at usr/share/man/man1/termsift.1"
  cmp -s "$source/completion/termsift.bash" \
    "$root/usr/share/bash-completion/completions/termsift" ||
    fail "$what: the completion is not at usr/share/bash-completion/completions/termsift"
  local actual
  actual=$(LC_ALL=C "$root/usr/bin/termsift" --version 2>&1) || fail "$what: --version failed"
  [[ $actual == "$expected_version" ]] || fail "$what: --version printed: $actual"
}

expected_version=$(LC_ALL=C "$build/termsift" --version)
version=${expected_version%%$'\n'*}
version=${version#termsift }
# The manual page's header names the version the program prints.
manual_version=$(sed -n 's/^\.TH .* "termsift \([0-9.]*\)" .*/\1/p' "$source/doc/termsift.1")
[[ -n $version && $manual_version == "$version" ]] ||
  fail "the manual page is of version ${manual_version:-?}, the program says: $expected_version"

DESTDIR=$scratch/destdir "$cmake" --install "$build" --prefix /usr >/dev/null
check_tree "$scratch/destdir" "cmake --install"
echo "installed and ran from $scratch/destdir"

if ! command -v dpkg-deb >/dev/null; then
  echo "the Debian package is not checked: dpkg-deb is not installed"
  exit 0
fi
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null ||
  fail "cpack -G DEB failed"
packages=("$scratch"/package/termsift_${version}_*.deb)
[[ -f ${packages[0]} ]] || fail "no termsift_${version}_*.deb made: $(ls "$scratch/package")"
[[ $(dpkg-deb -f "${packages[0]}" Package Version) == "Package: termsift"$'\n'"Version: $version" ]] ||
  fail "the package's fields: $(dpkg-deb -f "${packages[0]}")"
dpkg-deb -x "${packages[0]}" "$scratch/unpacked"
check_tree "$scratch/unpacked" "the .deb"
echo "made and unpacked ${packages[0]##*/}"
