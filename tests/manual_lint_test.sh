#!/usr/bin/env bash
# The manual page passes mandoc's lint without a single message, style
# notes included. Skipped (status 77) where mandoc is not installed;
# scripts/install-deps.sh --test installs it.
set -euo pipefail
page=$1
if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed"
  exit 77
fi
messages=$(mandoc -T lint "$page" 2>&1) || true
if [ -n "$messages" ]; then
  echo "$messages"
  exit 1
fi
