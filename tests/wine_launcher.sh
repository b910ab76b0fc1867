#!/usr/bin/env bash
# Runs termsift.exe under Wine as the end-to-end tests run the Linux
# binary: same arguments, same working directory, same standard streams,
# and its exit status. Wine gives a program the TMP of the Windows
# environment, not the caller's; the prefix that scripts/wine_tests.sh
# makes takes TMP from TERMSIFT_WINE_TMP, empty (the current directory)
# when the caller has none.
# Usage: TERMSIFT_EXE=... WINEPREFIX=... wine_launcher.sh ARGS...
export TERMSIFT_WINE_TMP=${TMP-}
exec "${TERMSIFT_WINE:-wine}" "$TERMSIFT_EXE" "$@"
