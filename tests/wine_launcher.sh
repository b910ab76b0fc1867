#!/usr/bin/env bash
# Runs termsift.exe under Wine as the end-to-end tests run the Linux
# binary: same arguments, same working directory, same standard streams,
# and its exit status. Wine gives a program the TMP of the Windows
# environment, not the caller's; the prefix that scripts/wine_tests.sh
# makes takes TMP from TERMSIFT_WINE_TMP, empty (the current directory)
# when the caller has none.
#
# On a loaded machine Wine now and then fails to start a program and ends
# with status 1, or 0, before it has run: termsift writes its banner (or
# the text asked for) before anything else, so a run that ends so with
# nothing on either stream never began. Such a start is tried again, twice
# at most, and each retry is noted in TERMSIFT_WINE_RETRIES (a file),
# which scripts/wine_tests.sh reports. The tests start termsift with
# standard input from /dev/null, so a second start reads what the first
# would have.
# Usage: TERMSIFT_EXE=... WINEPREFIX=... wine_launcher.sh ARGS...
export TERMSIFT_WINE_TMP=${TMP-}
wine=${TERMSIFT_WINE:-wine}
if [ -z "${TERMSIFT_WINE_RETRIES-}" ]; then
  exec "$wine" "$TERMSIFT_EXE" "$@"
fi
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  status=0
  "$wine" "$TERMSIFT_EXE" "$@" >"$out" 2>"$err" || status=$?
  if [ "$status" -gt 1 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 3 ]; then
    break
  fi
  echo "attempt $attempt of termsift.exe $* ended $status with no output" >>"$TERMSIFT_WINE_RETRIES"
done
cat "$out"
cat "$err" >&2
exit "$status"
