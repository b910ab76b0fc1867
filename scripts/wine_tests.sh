#!/usr/bin/env bash
# Cross-builds termsift.exe and its unit tests with MinGW-w64 and runs them
# under Wine: the unit tests of the core and of the Windows platform side,
# the end-to-end tests that hold on Windows too (run from the Linux test
# binary, which starts termsift.exe through tests/wine_launcher.sh), and a
# byte-for-byte comparison with the Linux build on larger inputs, and the
# cases that a Japanese Windows (code page 932) brings.
# Usage: wine_tests.sh LINUX_BUILD_DIR   (a build with tests, e.g. build/gcc)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$1
jobs=${TERMSIFT_JOBS:-$(nproc)}
build=build/windows

# One Wine prefix per run. Wine gives a program the TMP and TEMP of the
# prefix's registry, never the caller's: here TMP is taken from
# TERMSIFT_WINE_TMP, and TEMP is not set, so that a run sees the TMP a test
# gives it (tests/wine_launcher.sh) and nothing where the test has none.
export WINEPREFIX=$PWD/build/wine-prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
# Wine maps Windows names to Unix ones through the locale's character set:
# without a UTF-8 locale (no LANG, as in a chroot or a bare container) a
# Japanese name cannot be made. C.UTF-8 is on every Debian system; runs
# that test a locale of their own set LC_ALL themselves.
export LC_ALL=C.UTF-8
# Debian's wine64 package puts the programs under /usr/lib/wine.
first_program() { command -v "$@" | head -1; }
wine=$(first_program /usr/lib/wine/wine64 wine64 wine || true)
wineserver=$(first_program /usr/lib/wine/wineserver64 wineserver || true)
# The scratch directory has no '-' or '+' in its path, wherever the
# checkout is: the tests join names with them.
scratch=$(mktemp -d /tmp/termsift_wine.XXXXXX)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
make_prefix() {
  "$wineserver" -k 2>/dev/null || true  # a server left by an earlier run
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  local key
  for key in 'HKCU\Environment' 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment'; do
    "$wine" reg delete "$key" /v TEMP /f </dev/null >/dev/null 2>&1 || true
    "$wine" reg delete "$key" /v TMP /f </dev/null >/dev/null 2>&1 || true
  done
  "$wine" reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d '%TERMSIFT_WINE_TMP%' /f \
    </dev/null >/dev/null 2>&1
  # The server and Wine's own services stay up for the whole run, started
  # here with no pipe of a test open: a service that inherited one would
  # keep it open after the program has ended.
  "$wineserver" -w
  "$wineserver" -p
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
}
# Making the prefix mostly waits on Wine's server (13 s, 7 of them on a
# CPU), so it goes on while termsift.exe is built.
make_prefix &
prefix_job=$!

# Optimised without debug information: the cross build is most of the
# stage's time, and nothing here is debugged.
# Every option the stage needs is given, so that a build directory made
# otherwise (the README's Windows build turns the tests off) is refreshed.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTERMSIFT_WERROR=ON -DTERMSIFT_BUILD_TESTS=ON -Wno-dev >/dev/null
cmake --build "$build" -j "$jobs" --target termsift termsift_tests hold_open manual >/dev/null
# Wine now and then gives up a start of its own (see wine_launcher.sh): a
# prefix whose making failed is made once more, and the retry is listed.
if ! wait "$prefix_job"; then
  echo "wine_tests.sh: making the Wine prefix failed; making it again" >&2
  make_prefix
fi

exe=$PWD/$build/termsift.exe
# One static program: it imports only DLLs that every Windows has.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $imports; do
  case $dll in
    kernel32.dll | msvcrt.dll | shell32.dll) ;;
    *) echo "termsift.exe needs $dll beside it" >&2; exit 1 ;;
  esac
done

echo "== unit tests under Wine"
TERMSIFT_WINE_TMP=$scratch "$wine" "$build/termsift_tests.exe" --gtest_brief=1

# The end-to-end tests labelled portable (see cmake/TestLabels.cmake): a
# short choice of those that hold on Windows and matter most there, the
# main job on both paths with Shift-JIS, COD and UTF-8 inputs,
# subtraction, /NS, wildcards, an error that keeps the old output, the
# reject log, long lines, paths and options, the run files and the
# console's texts. The rest are POSIX-only or repeat these: the console's
# encoding from the locale (Windows takes it from the console's code page,
# unit test WindowsConsoleTest), resource limits set in the child
# (descriptors, file size, address space: they bound Wine itself), FIFOs,
# symbolic links, devices as outputs and closed pipes, signals and killed
# runs (Windows has the console's control events), descriptors held by the
# caller, owners and permission bits.
echo "== end-to-end tests against termsift.exe under Wine"
retries=$scratch/wine_retries
TERMSIFT_TEST_BINARY=$PWD/tests/wine_launcher.sh TERMSIFT_EXE=$exe TERMSIFT_WINE=$wine \
  TERMSIFT_WINE_RETRIES=$retries ctest --test-dir "$linux" --output-on-failure -L portable \
  --no-tests=error
# A start that Wine gave up, tried again here as in each stage below.
report_retries() {
  if [ -s "$retries" ]; then
    echo "Wine gave up a start of a program under test, which was tried again:"
    sed 's/^/    /' "$retries"
    : >"$retries"
  fi
}
report_retries

echo "== termsift.exe against the Linux build on larger inputs"
TERMSIFT_EXE=$exe TERMSIFT_WINE=$wine TERMSIFT_WINE_RETRIES=$retries \
  bash tests/wine_compare.sh "$linux/termsift" "$scratch"
report_retries

echo "== termsift.exe under code page 932, as on a Japanese Windows"
TERMSIFT_EXE=$exe TERMSIFT_WINE=$wine TERMSIFT_HOLD_OPEN=$PWD/$build/hold_open.exe \
  TERMSIFT_WINE_RETRIES=$retries bash tests/wine_cp932.sh "$linux/termsift" "$scratch"
report_retries

echo "== the installed folder"
folder=$scratch/folder
cmake --install "$build" --prefix "$folder" >/dev/null
listing=$(cd "$folder" && ls)
case $listing in
  $'README.md\ntermsift.exe\ntermsift.html' | $'README.md\ntermsift.exe\ntermsift.txt') ;;
  *) echo "the installed folder holds: $listing" >&2; exit 1 ;;
esac
expected=$(LC_ALL=C "$linux/termsift" --version)
version=$(cd "$folder" && LC_ALL=C "$wine" termsift.exe --version)
[ "$version" = "$expected" ] || { echo "installed termsift.exe --version: $version" >&2; exit 1; }
# Every link of the folder's README leads to a file in the folder.
links=$(grep -oE '\]\([^)#]*' "$folder/README.md" | sed 's/^](//' || true)
for link in $links; do
  [ -e "$folder/$link" ] || { echo "the installed README links to $link, not in the folder" >&2; exit 1; }
done
# A release program: no debug sections, and its manifest asks for long paths.
if x86_64-w64-mingw32-objdump -h "$folder/termsift.exe" | grep -q '\.debug_'; then
  echo "the installed termsift.exe has debug sections" >&2; exit 1
fi
grep -q '<ws2:longPathAware>true' "$folder/termsift.exe" ||
  { echo "the installed termsift.exe has no manifest with longPathAware" >&2; exit 1; }
echo "$folder: $(echo $listing), and it runs"

echo "== the zip to hand out"
(cd "$build" && cpack -G ZIP >/dev/null)
zipped=$(unzip -Z1 "$build/termsift-1.00-win64.zip" | sort | tr '\n' ' ')
[ "$zipped" = "termsift-1.00-win64/README.md termsift-1.00-win64/termsift.exe termsift-1.00-win64/termsift.html " ] ||
  { echo "the zip holds: $zipped" >&2; exit 1; }
echo "$build/termsift-1.00-win64.zip: $zipped"
