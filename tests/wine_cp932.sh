#!/usr/bin/env bash
# termsift.exe as a Japanese Windows runs it: Wine with the system and
# console code page 932 (a ja_JP.UTF-8 locale made into a private LOCPATH).
# File names the code page lacks or has a best-fit twin for, names with
# Shift-JIS trail bytes that are ASCII ('[', '\'), folders and TMP named so,
# messages and progress redirected into one file, an output and a log that
# another program holds open, attributes kept, and the console's texts on
# a pseudo-terminal. Where a case has a Linux run to match, the dictionary,
# the log, the status and standard error are the same bytes, and standard
# output the same text (names in it in code page 932, '?' for a character
# it lacks, padded by their bytes there).
# Usage: TERMSIFT_EXE=... TERMSIFT_WINE=... TERMSIFT_HOLD_OPEN=... \
#          wine_cp932.sh LINUX_TERMSIFT SCRATCH_DIR
set -euo pipefail
linux=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$2/cp932
wine=$TERMSIFT_WINE exe=$TERMSIFT_EXE holder=$TERMSIFT_HOLD_OPEN
rm -rf "$scratch" && mkdir -p "$scratch/locale"
localedef -i ja_JP -f UTF-8 "$scratch/locale/ja_JP.UTF-8" 2>/dev/null ||
  [ -e "$scratch/locale/ja_JP.UTF-8/LC_CTYPE" ]
export LOCPATH=$scratch/locale
# Each Windows run names its locale in LANG, which an LC_ALL would hide.
unset LC_ALL
failures=0
fail() {
  echo "code page 932: $*" >&2
  failures=$((failures + 1))
}
sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }
# UTF-8 text as a 932 console shows it: a character it lacks as '?'.
in_cp932() {
  python3 -c 'import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode().encode("cp932", "replace"))'
}
banner=$(sjis $'クロス用語辞書メンテナンスツール Ver.1.00\tby ＫＥＳＴＬ\n\n'; echo .)
banner=${banner%.}

# A folder of its own for a case, with the dictionaries named in it: each
# holds one word of its own, the same in every form, as Shift-JIS; one with
# an ASCII name also a Ctrl-Z before a last line, whose warning names it
# (Linux shows other names in their own bytes). A name ending in '/' is a
# folder.
files() {
  local dir=$1 name
  shift
  rm -rf "$dir" && mkdir -p "$dir/tmp"
  local words=(アカ アキ アク アケ アコ) n=0
  for name in "$@"; do
    case $name in
      */) mkdir -p "$dir/$name" ;;
      *[!\ -~]*) sjis "${words[n++]}"$'\r\n' >"$dir/$name" ;;
      *) sjis "${words[n++]}"$'\r\n\x1a'"アイ"$'\r\n' >"$dir/$name" ;;
    esac
  done
  sjis $'アイ\r\n旧\r\n' >"$dir/out.txt"
  printf 'old log\r\n' >"$dir/DEL_WORD.!!!"
}

# until_begun FILE... -- COMMAND...: COMMAND, a start of termsift.exe
# with its standard streams in the FILEs, and its status. On a loaded
# machine Wine now and then gives a start up before the program has run,
# ending 0 or 1: every run writes its banner before anything else, so one
# with all its FILEs empty never began, and is started again, twice at
# most, each retry noted in TERMSIFT_WINE_RETRIES (as tests/wine_launcher.sh
# does). The runs here read /dev/null, and a start that never began made
# no file.
until_begun() {
  local files=() attempt status file
  while [ "$1" != -- ]; do files+=("$1"); shift; done
  shift
  for attempt in 1 2 3; do
    status=0
    "$@" || status=$?
    [ "$status" -le 1 ] && [ "$attempt" -lt 3 ] || break
    for file in "${files[@]}"; do [ -s "$file" ] && return "$status"; done
    echo "attempt $attempt of termsift.exe (${files[*]}) ended $status with no output" \
      >>"${TERMSIFT_WINE_RETRIES:-/dev/null}"
  done
  return "$status"
}

# win DIR ARGS...: termsift.exe under code page 932 in DIR, its streams
# and status there.
win_once() {
  local dir=$1
  shift
  (cd "$dir" && LANG=ja_JP.UTF-8 TERMSIFT_WINE_TMP=$dir/tmp "$wine" "$exe" "$@" \
    </dev/null >stdout 2>stderr)
}
win() {
  local dir=$1 status=0
  until_begun "$dir/stdout" "$dir/stderr" -- win_once "$@" || status=$?
  echo "$status" >"$dir/status"
}

# same NAME FILES... -- ARGS...: the same case on Linux and under 932.
same() {
  local name=$1 list=() args
  shift
  while [ "$1" != -- ]; do list+=("$1"); shift; done
  shift
  local on_linux=$scratch/$name.linux on_windows=$scratch/$name.windows status=0
  files "$on_linux" "${list[@]}"
  files "$on_windows" "${list[@]}"
  (cd "$on_linux" && LC_ALL=C TMP=$on_linux/tmp "$linux" "$@" </dev/null >stdout 2>stderr) ||
    status=$?
  echo "$status" >"$on_linux/status"
  win "$on_windows" "$@"
  # Every file of the folder, the status and standard error the same bytes.
  local differences
  if ! differences=$(diff -r --exclude=stdout --exclude=tmp "$on_linux" "$on_windows" 2>&1); then
    fail "$name: a file differs from Linux ($*):"
    printf '%s\n' "$differences" | head -40 | cat -v | sed 's/^/    /' >&2
    return
  fi
  # The progress pads a name by its bytes, which are fewer in code page 932.
  cmp -s <(tr -s ' ' <"$on_windows/stdout") <(in_cp932 <"$on_linux/stdout" | tr -s ' ') ||
    { fail "$name: standard output differs from Linux ($*)"; return; }
  echo "as on Linux: $name ($*), status $status"
}

# expect NAME STATUS STDERR_TEXT: the run of case NAME under 932 ended so.
expect() {
  local dir=$scratch/$1
  [ "$(cat "$dir/status")" = "$2" ] || { fail "$1: status $(cat "$dir/status"), not $2"; return 1; }
  cmp -s "$dir/stderr" <(printf '%s' "$banner"; sjis "$3") ||
    { fail "$1: standard error: $(iconv -f CP932 -t UTF-8 "$dir/stderr" | tr '\n' '|')"; return 1; }
}

# A name beside its best-fit twin is written and read as itself.
same write-twin A.txt cafe.txt café.txt -- A.txt café.txt
cmp -s "$scratch/write-twin.windows/cafe.txt" "$scratch/write-twin.linux/cafe.txt" ||
  fail "writing café.txt changed cafe.txt"
same read-twin A.txt cafe.txt café.txt -- café.txt o.txt
# A name the code page lacks: found when it is there, never a wildcard.
same lacking-present A.txt B.txt 한.txt -- 한.txt o.txt
files "$scratch/lacking-missing" A.txt B.txt
win "$scratch/lacking-missing" 한.txt o.txt
expect lacking-missing 1 $'\nファイルがオープンできません。 FILE = ?.txt\n' &&
  { [ ! -e "$scratch/lacking-missing/o.txt" ] || fail "한.txt read A.txt and B.txt"; } &&
  echo "a missing 한.txt is refused, shown as ?.txt"
# Trail bytes 5B ('[', ー) and 5C ('\', ソ 表) are no brackets or separators.
same trail-bracket データ.txt -- データ.txt o.txt
same trail-backslash 表1.txt 表2.txt ソフト1.txt -- '表*.txt' o.txt
same trail-wildcard 表1.txt ソフト1.txt ソフト2.txt -- 'ソフト*.txt' o.txt
same copy-name '単語 - コピー.txt' データ.txt -- '[単語 - コピー.txt]+データ.txt' o.txt
files "$scratch/caret" データ.txt
win "$scratch/caret" 'データ].txt' o.txt
expect caret 1 $'\nファイル名指定に誤りがあります。\nデータ].txt\n      ^\n' &&
  echo "a misplaced bracket is marked under itself"

# The current folder, TMP and the output's folder named with a character
# the code page lacks; the banner, the Ctrl-Z warnings and the progress in
# one file, in the order they were written.
same josé-folders in.txt second.txt é/ -- 'in.txt+second.txt' é/o.txt
merged=$scratch/merged
files "$merged.linux" in.txt second.txt
files "$merged.windows" in.txt second.txt
(cd "$merged.linux" && LC_ALL=C TMP=$merged.linux/tmp "$linux" in.txt+second.txt o.txt \
  </dev/null >both 2>&1) || true
merged_on_windows() {
  (cd "$merged.windows" && LANG=ja_JP.UTF-8 TERMSIFT_WINE_TMP=$merged.windows/tmp "$wine" "$exe" \
    in.txt+second.txt o.txt </dev/null >both 2>&1)
}
until_begun "$merged.windows/both" -- merged_on_windows || true
if cmp -s "$merged.linux/both" "$merged.windows/both"; then
  echo "messages and progress in one file come in Linux's order"
else
  fail "messages and progress in one file: $(iconv -f CP932 -t UTF-8 "$merged.windows/both" | tr '\n' '|' | head -c 300)"
fi

# An output or a log that another program holds open is refused before
# any input is read (no progress), and both old files stay.
for held in out.txt 'DEL_WORD.!!!'; do
  dir=$scratch/held-${held%%.*}
  files "$dir" in.txt
  sjis $'アカ\r\nabc\r\n' >"$dir/in.txt"  # an invalid line, so that the log is written
  cp "$dir/out.txt" "$dir/out.old" && cp "$dir/DEL_WORD.!!!" "$dir/log.old"
  # The holder's start too may be given up by Wine: it is tried again
  # then, as a run is (until_begun).
  for attempt in 1 2 3; do
    rm -f "$dir/holder.in" "$dir/holder.out"
    mkfifo "$dir/holder.in" "$dir/holder.out"
    (cd "$dir" && exec "$wine" "$holder" "$held" <holder.in >holder.out) &
    holder_job=$!
    exec 7>"$dir/holder.in"
    read -r said <"$dir/holder.out" || said=""
    [ "$said" != held ] && [ "$attempt" -lt 3 ] || break
    exec 7>&-
    holder_status=0
    wait "$holder_job" || holder_status=$?
    [ "$holder_status" -le 1 ] || break
    echo "attempt $attempt of hold_open.exe $held ended $holder_status, holding nothing" \
      >>"${TERMSIFT_WINE_RETRIES:-/dev/null}"
  done
  [ "$said" = held ] || fail "the holder could not open $held"
  win "$dir" in.txt out.txt
  exec 7>&-
  wait
  expect "held-${held%%.*}" 1 $'\nファイルがオープンできません。 FILE = '"$held"$'\n' &&
    if [ -s "$dir/stdout" ]; then
      fail "$held held open: the run read its input first"
    elif ! cmp -s "$dir/out.txt" "$dir/out.old" || ! cmp -s "$dir/DEL_WORD.!!!" "$dir/log.old"; then
      fail "$held held open: an old file was replaced"
    else
      echo "$held held open: refused at once, both old files kept"
    fi
done

# A replaced file keeps its system attribute (Wine keeps no hidden one
# but by a leading '.').
dir=$scratch/attributes
files "$dir" in.txt
(cd "$dir" && "$wine" attrib +s out.txt </dev/null >/dev/null 2>&1)
win "$dir" in.txt out.txt
attributes=$(cd "$dir" && "$wine" attrib out.txt </dev/null 2>/dev/null | cut -c1-10)
case $attributes in
  *S*) echo "the replaced output is still a system file" ;;
  *) fail "the replaced output lost its system attribute: '$attributes'" ;;
esac

# The console: readable texts on a pseudo-terminal under 932 and under
# 65001, and the progress and summary of a run. Wine's console shows a tab
# as blanks, and hides the cursor while it draws.
shown() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r' | tr -s '\t ' ' '; }
console() { LANG=ja_JP.UTF-8 script -qec "$1" /dev/null </dev/null | shown; }
version=$(LC_ALL=C.UTF-8 "$linux" --version | shown)
[ "$(console "'$wine' '$exe' --version")" = "$version" ] ||
  fail "--version on a 932 console: $(console "'$wine' '$exe' --version" | head -c 80)"
exe_windows=$(cd "$(dirname "$exe")" && "$wine" winepath -w "$exe" 2>/dev/null | tr -d '\r')
[ "$(console "'$wine' cmd /c \"chcp 65001 >nul & $exe_windows --version\"")" = "$version" ] ||
  fail "--version on a 65001 console is not readable"
dir=$scratch/terminal
files "$dir" データ.txt
screen=$(cd "$dir" && console "TERMSIFT_WINE_TMP=$dir/tmp '$wine' '$exe' データ.txt o.txt") || true
case $screen in
  *データ.txt*出力した語*o.txt*) echo "a run on a 932 console shows readable progress and summary" ;;
  *) fail "a run on a 932 console shows: $(printf '%s' "$screen" | tr '\n' '|' | head -c 300)" ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed under code page 932" >&2; exit 1; }
echo "code page 932: every case as on Linux"
