#!/usr/bin/env bash
# Standard error is written through write_to_stderr (src/platform/console.h)
# alone: no file under src/ outside src/platform/ but the unit tests names
# the stream, its descriptor or a stream of the C++ library that ends there.
set -euo pipefail
src=$1
pattern='\bstderr\b|std::(cerr|clog)\b|STDERR_FILENO|STD_ERROR_HANDLE'
if hits=$(grep -rnE "$pattern" "$src" --include='*.cc' --include='*.h' |
            grep -v -E -e '_test\.cc:' -e '^[^:]*/platform/'); then
  echo "standard error written outside src/platform/:"
  echo "$hits"
  exit 1
fi
