#!/usr/bin/env bash
# Runs each path of the program once under valgrind's memcheck: the sort
# path over several inputs with a deletion list (several batches, so run
# files and the merge are used), and the direct merge. Fails on any error
# or leak. Usage: scripts/memcheck.sh path/to/termsift
set -euo pipefail
binary=$(realpath "$1")
# The C++ runtime linked into the program keeps its emergency exception pool
# to the end, as the shared one does until valgrind frees it.
suppressions=$(realpath "$(dirname "$0")/memcheck.supp")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tmp
export TMP="$work/tmp"

# Words of two to four kana, as Shift-JIS with CR LF; $1 picks the words.
make_words() {
  LC_ALL=C awk -v seed="$1" -v n="$2" 'BEGIN {
    srand(seed)
    for (i = 0; i < n; i++) {
      w = ""
      len = 2 + int(rand() * 3)
      for (k = 0; k < len; k++) w = w sprintf("%c%c", 130, 160 + int(rand() * 80))
      printf "%s\r\n", w
    }
  }'
}
make_words 1 150000 > a.txt  # more than one batch of the pool
make_words 2 500 > b.txt
make_words 3 300 > d.txt
printf '\\ comment\r\nabc\r\n' >> b.txt

check() {
  local name=$1
  shift
  if ! valgrind --quiet --leak-check=full --errors-for-leak-kinds=all \
      --suppressions="$suppressions" --error-exitcode=99 "$binary" "$@" >/dev/null 2>valgrind.log; then
    echo "memcheck: $name failed" >&2
    cat valgrind.log >&2
    exit 1
  fi
  echo "memcheck: $name clean"
}
check "sort path" a.txt+b.txt-d.txt out.txt
LC_ALL=C sort -u a.txt > sa.txt
LC_ALL=C sort -u b.txt > sb.txt
check "direct merge" /NS sa.txt+sb.txt-d.txt out-ns.txt
# The other encodings: EUC-JP and UTF-16 inputs, a log converted to EUC-JP.
iconv -f CP932 -t EUC-JP b.txt > e.txt
{ printf '\xff\xfe'; iconv -f CP932 -t UTF-16LE d.txt; } > w.txt
check "EUC-JP and UTF-16" /E e.txt+w.txt-sb.txt out-forms.txt
