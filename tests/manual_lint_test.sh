#!/usr/bin/env bash
# The manual page passes mandoc's lint without a single message, style
# notes included, and groff renders it at 80 columns under a UTF-8 locale
# with every warning on and none given; under the C locale, whose
# character set has no kana, it says once that it needs a UTF-8 locale.
# Skipped (status 77) where mandoc or groff is not installed;
# scripts/install-deps.sh --test installs both.
set -euo pipefail
page=$1
for tool in mandoc groff; do
  if ! command -v $tool >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
status=0
messages=$(mandoc -T lint "$page" 2>&1) || true
if [ -n "$messages" ]; then
  echo "mandoc -T lint:"
  echo "$messages"
  status=1
fi
# The preprocessor line of the page asks man for tbl, as -t does here.
for width in 80 100; do
  messages=$(LC_ALL=C.UTF-8 groff -man -t -Tutf8 -ww -rLL=${width}n -z "$page" 2>&1) || true
  if [ -n "$messages" ]; then
    echo "groff -Tutf8 -ww at $width columns:"
    echo "$messages"
    status=1
  fi
done
# man as a reader runs it, where man-db is installed.
if command -v man >/dev/null; then
  messages=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1 >/dev/null) || true
  if [ -n "$messages" ]; then
    echo "MANWIDTH=80 man -l:"
    echo "$messages"
    status=1
  fi
fi
warnings=$(LC_ALL=C groff -man -t -Tascii -ww -rLL=80n -z "$page" 2>&1) || true
notes=$(LC_ALL=C groff -man -t -Tascii -rLL=80n -P-cbou "$page" 2>/dev/null |
  grep -c 'needs a UTF-8 locale\|under a UTF-8 locale') || true
if [ -n "$warnings" ] || [ "$notes" -ne 1 ]; then
  echo "groff -Tascii -ww: $notes notes that a UTF-8 locale is needed, and:"
  echo "$warnings" | head -5
  status=1
fi
exit $status
