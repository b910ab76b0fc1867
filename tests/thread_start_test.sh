#!/usr/bin/env bash
# Every thread of the program starts through start_thread
# (src/base/thread_start.h), so that the guard around thread creation sees
# each one: no other file under src/ but the unit tests makes a thread or a
# task of its own; and only the pools of src/base/ call start_thread, so
# that a thread of the program is one of theirs.
set -euo pipefail
src=$1
status=0
pattern='std::j?thread[[:space:]]*[({]|std::j?thread[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*[({]|std::jthread|std::async|pthread_create'
if hits=$(grep -rnE "$pattern" "$src" --include='*.cc' --include='*.h' |
            grep -v -E -e '_test\.cc:' -e '^[^:]*/base/thread_start\.(cc|h):'); then
  echo "threads made without start_thread:"
  echo "$hits"
  status=1
fi
if hits=$(grep -rnE 'start_thread[[:space:]]*\(' "$src" --include='*.cc' --include='*.h' |
            grep -v -E -e '_test\.cc:' -e "^$src/base/[a-z_]+\.(cc|h):"); then
  echo "threads started outside the pools of base/:"
  echo "$hits"
  status=1
fi
exit $status
