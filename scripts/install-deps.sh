#!/usr/bin/env bash
# Installs the Debian packages that are missing, when any is. Without an
# argument: what building needs (a compiler, CMake, Ninja). With --test:
# also what the tests need (GoogleTest, clang and its sanitizer runtime,
# valgrind, mandoc, groff, strace, acl, attr and bindfs, the Windows cross
# compiler and Wine). With --windows: what the Windows build and its tests
# under Wine need (the cross compiler, mandoc for the HTML manual,
# GoogleTest's sources, Wine, the locales). Needs root (or sudo) only when
# something has to be installed.
set -euo pipefail
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
apt_updated=0
apt_update_once() {
  if [ $apt_updated -eq 0 ]; then
    $sudo apt-get update
    apt_updated=1
  fi
}
is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
install_missing() {
  local missing=() p
  for p in "$@"; do is_installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  apt_update_once
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

install_missing cmake ninja-build g++
# The Windows build (MinGW-w64 with posix threads, whose std::thread works,
# and mandoc for the manual beside the program) and Wine to run it and its
# tests; GoogleTest is built for it from libgtest-dev's sources. locales
# holds the sources of the Japanese locale that the Wine tests make.
windows_packages=(g++-mingw-w64-x86-64-posix mandoc libgtest-dev wine64 locales)
case "${1:-}" in
  "") exit 0 ;;
  --test) ;;
  --windows) install_missing "${windows_packages[@]}"; exit 0 ;;
  *) echo "usage: $0 [--test | --windows]" >&2; exit 2 ;;
esac
# groff-base: the manual page's test renders it with groff as man does.
install_missing clang libgtest-dev valgrind mandoc groff-base strace
# setfacl, getfacl, setfattr and getfattr, which set up and read the
# access a replaced file must keep.
install_missing acl attr
# A FUSE file system that keeps removed open files as hidden names.
install_missing bindfs
# Two large EUC-JP lexicons, which the end-to-end tests read word lists from.
install_missing skkdic mecab-ipadic
install_missing "${windows_packages[@]}"
# The sanitizer and fuzzer runtimes come in a package named after clang's
# major version, so it is derived from the clang that is installed.
clang_major=$(clang++ -dumpversion | cut -d. -f1)
install_missing "libclang-rt-${clang_major}-dev"
