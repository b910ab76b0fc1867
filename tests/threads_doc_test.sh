#!/usr/bin/env bash
# doc/threads.md is the map of the program's threads and stays true to the
# code: it names every pool that starts threads (a class whose code calls
# start_thread) and every file of src/ that uses one of those pools, and
# every file it names exists.
set -euo pipefail
src=$1
doc=$2
status=0

pools=()
for code in $(grep -rlE 'start_thread[[:space:]]*\(' "$src" --include='*.cc' |
                grep -v -e '_test\.cc$' -e '/base/thread_start\.cc$'); do
  header=${code%.cc}.h
  pool=$(grep -m1 -oE '^class [A-Za-z_]+' "$header" | cut -d' ' -f2)
  pools+=("$pool")
  if ! grep -q "\`$pool\`" "$doc"; then
    echo "the pool $pool (${header#"$src"/}) is not in the map"
    status=1
  fi
done

users=$(grep -rlwE "$(IFS='|'; echo "${pools[*]}")" "$src" --include='*.cc' --include='*.h' |
          grep -v -e '_test\.cc$' -e "^$src/base/" || true)
for file in $users; do
  module=${file#"$src"/}
  module=${module%.*}
  if ! grep -qE "\`$module\.(h|cc)\`" "$doc"; then
    echo "${file#"$src"/} uses a pool of threads but is not in the map"
    status=1
  fi
done

for named in $(grep -oE '`[a-z_]+/[a-z_./]+\.(h|cc|h\.in|sh|txt)`' "$doc" | tr -d '`' | sort -u); do
  if [ ! -e "$src/$named" ] && [ ! -e "$src/../$named" ]; then
    echo "the map names $named, which does not exist"
    status=1
  fi
done
exit $status
