#!/usr/bin/env bash
# Speed and memory benchmark of termsift against GNU sort, on a corpus made
# from the readings of Debian's mecab-ipadic dictionary, with every CPU the
# script may use and pinned to two of them. See bench/README.md.
#
#   bash bench/run.sh [--quick] [--words N] [--sizes "N ..."] [--repeat N] [--two-cpus A,B] [--keep] [--skip-ns]
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bash bench/run.sh [--quick] [--words N] [--sizes "N ..."] [--repeat N] [--two-cpus A,B] [--keep] [--skip-ns]
  --quick     a trial run in a few minutes: --words 1000000 --sizes "200000
              1000000" (options after it still count)
  --words N   words in the corpus of the ratios, /NS and the replace figure
              (default 5000000)
  --sizes L   corpus sizes of the seconds per million words (default
              "1000000 5000000 20000000 50000000"; N is added when missing)
  --repeat N  interleaved runs of each command, each round a pair for the
              ratios (default 4; at least 5 for the replace figure)
  --two-cpus A,B  the CPUs of the two-CPU runs (default: the first two the
              script may use); on a shared machine, two that others leave idle
  --keep      keep the scratch outputs under bench/data/run/
  --skip-ns   leave out the /NS (merge of sorted inputs) section
USAGE
}

words=5000000
sizes="1000000 5000000 20000000 50000000"
repeats=4
keep=0
skip_ns=0
two_cpus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --words)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      words="$2"; shift 2 ;;
    --words=*) words="${1#--words=}"; shift ;;
    --sizes)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      sizes="$2"; shift 2 ;;
    --sizes=*) sizes="${1#--sizes=}"; shift ;;
    --keep) keep=1; shift ;;
    --quick) words=1000000; sizes="200000 1000000"; shift ;;
    --repeat)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      repeats="$2"; shift 2 ;;
    --skip-ns) skip_ns=1; shift ;;
    --two-cpus)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      two_cpus="$2"; shift 2 ;;
    --two-cpus=*) two_cpus="${1#--two-cpus=}"; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done
if ! [[ "$repeats" =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: --repeat needs a positive whole number, not '$repeats'" >&2
  exit 2
fi
if ! [[ "$words" =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: --words needs a positive whole number, not '$words'" >&2
  exit 2
fi

for n in $sizes; do
  if ! [[ "$n" =~ ^[1-9][0-9]*$ ]]; then
    echo "run.sh: --sizes needs positive whole numbers, not '$n'" >&2
    exit 2
  fi
done
case " $sizes " in *" $words "*) ;; *) sizes="$sizes $words" ;; esac
sizes=$(printf '%s\n' $sizes | sort -n | uniq | tr '\n' ' ')
sizes=${sizes% }

cd "$(dirname "$0")/.."
repo=$(pwd)
data="$repo/bench/data"
run="$data/run"
seed=20240601        # fixed: the corpus is the same bytes on every run
repeat_percent=25    # the duplicate corpus: about a quarter of real lexicons' lines
order_words=60000    # one batch of the pool
order_repeats=11
mem_target_kib=5120  # 5 MiB
replace_repeats=$((repeats < 5 ? 5 : repeats))

export LC_ALL=C

# The two CPU settings every figure is measured on: every CPU the script may
# run on, and the first two of them (as a two-core machine has).
mapfile -t allowed_cpus < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
all_cpus=${#allowed_cpus[@]}
if [ -n "$two_cpus" ]; then
  if ! [[ "$two_cpus" =~ ^[0-9]+,[0-9]+$ ]]; then
    echo "run.sh: --two-cpus needs two CPU numbers as A,B, not '$two_cpus'" >&2
    exit 2
  fi
elif [ "$all_cpus" -ge 2 ]; then
  two_cpus="${allowed_cpus[0]},${allowed_cpus[1]}"
else
  two_cpus="${allowed_cpus[0]}"
fi
cpu_settings=(all two)
declare -A PIN=([all]="" [two]="taskset -c $two_cpus")
declare -A CPU_TITLE=([all]="$all_cpus CPUs" [two]="2 CPUs")

# ---------------------------------------------------------------- helpers

say() { printf '%s\n' "$*"; }
section() { printf '\n== %s ==\n' "$*"; }

# "1.234" from a value in thousandths.
fixed3() {
  local v=$1
  printf '%d.%03d' $((v / 1000)) $((v % 1000))
}

# a/b to three places, or n/a.
ratio() {
  local a=$1 b=$2
  if [ -z "$a" ] || [ -z "$b" ] || [ "$b" -eq 0 ]; then
    printf 'n/a'
    return
  fi
  fixed3 $(((a * 1000 + b / 2) / b))
}

# "ok" when a/b <= target (in thousandths), else "MISSED".
verdict() {
  local a=$1 b=$2 target=$3
  if [ -z "$a" ] || [ -z "$b" ] || [ "$b" -eq 0 ]; then
    printf -- '-'
  elif [ $((a * 1000)) -le $((b * target)) ]; then
    printf 'ok'
  else
    printf 'MISSED'
  fi
}

mib() {  # KiB -> "12.3" MiB
  local kib=$1
  local t=$(((kib * 10 + 512) / 1024))
  printf '%d.%d' $((t / 10)) $((t % 10))
}

# Seconds to three places from microseconds.
secs() { fixed3 $((($1 + 500) / 1000)); }

# Corpus file name part for a word count: 5000000 -> 5M, 50000 -> 50K.
count_name() {
  local n=$1
  if [ $((n % 1000000)) -eq 0 ]; then
    printf '%dM' $((n / 1000000))
  elif [ $((n % 1000)) -eq 0 ]; then
    printf '%dK' $((n / 1000))
  else
    printf '%d' "$n"
  fi
}

apt_updated=0
ensure_package() {
  local p=$1
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    return
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  say "installing $p"
  if [ $apt_updated -eq 0 ]; then
    $sudo apt-get update
    apt_updated=1
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "$p"
}

# The timed rows, by key: the command (quoted for eval), its directory, the
# file it must leave, an untimed step before every run, and the results.
declare -A R_CMD R_NAME R_DIR R_EXPECT R_PRE LABEL WALL RSS STATUS R_WALLS R_PEAK

# row KEY LABEL DIR EXPECTED_OUTPUT PRE CMD...: registers a row. CMD runs in
# DIR under /usr/bin/time -v, with TMP and TMPDIR at DIR/tmp and stdout to
# /dev/null; PRE (a shell text, may be empty) runs in DIR before each run,
# untimed. The row fails when CMD exits non-zero or leaves no EXPECTED_OUTPUT.
row() {
  local key=$1
  LABEL[$key]=$2
  R_DIR[$key]=$3
  R_EXPECT[$key]=$4
  R_PRE[$key]=$5
  shift 5
  R_CMD[$key]=$(printf '%q ' "$@")
  local program=$1
  [ "$1" = taskset ] && program=$4  # taskset -c LIST PROGRAM ...
  R_NAME[$key]=$(basename "$program")
  R_WALLS[$key]=""
  R_PEAK[$key]=""
  STATUS[$key]=ok
  WALL[$key]=""
  RSS[$key]=""
  mkdir -p "${R_DIR[$key]}/tmp"
}

# One run of a row; its wall time in microseconds (from nanosecond clocks, as
# /usr/bin/time shows only hundredths) and its peak memory are kept.
run_row_once() {
  local key=$1 dir=${R_DIR[$1]} rc=0 start end rss why
  (cd "$dir" && eval "${R_PRE[$key]}") || true
  # The dirty pages of the run before are flushed now, not during this one.
  sync
  start=$(date +%s%N)
  (
    cd "$dir"
    eval "TMP=\"\$dir/tmp\" TMPDIR=\"\$dir/tmp\" /usr/bin/time -v -o time.txt ${R_CMD[$key]}" \
      >/dev/null 2>"$dir/stderr.txt"
  ) || rc=$?
  end=$(date +%s%N)
  why=""
  if [ $rc -ne 0 ]; then
    why="exit status $rc"
    if grep -q 'Command terminated by signal' "$dir/time.txt" 2>/dev/null; then
      why=$(grep -m1 'Command terminated by signal' "$dir/time.txt" | sed 's/^[[:space:]]*//')
    fi
  elif [ ! -f "$dir/${R_EXPECT[$key]}" ]; then
    why="exit status 0 but no ${R_EXPECT[$key]} written"
  fi
  if [ -n "$why" ]; then
    STATUS[$key]="${R_NAME[$key]} failed: $why; stderr: $(stderr_tail "$dir/stderr.txt")"
    return
  fi
  R_WALLS[$key]="${R_WALLS[$key]} $(((end - start + 500) / 1000))"
  rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): *//p' "$dir/time.txt" | tail -1)
  if [ -n "$rss" ] && { [ -z "${R_PEAK[$key]}" ] || [ "$rss" -gt "${R_PEAK[$key]}" ]; }; then
    R_PEAK[$key]=$rss
  fi
}

median() {  # of whole numbers
  local n
  n=$(printf '%s\n' $1 | grep -c .)
  printf '%s\n' $1 | sort -n | sed -n "$(((n + 1) / 2))p"
}

# measure TIMES KEY...: runs the rows TIMES times, interleaved (each round
# runs every row once: A B A B ...), so that a busy moment of a shared
# machine hits them alike; the median wall time and the largest peak count.
# Two rows of one call make a pair in each round, which pair_stats compares.
measure() {
  local times=$1 attempt key
  shift
  for ((attempt = 0; attempt < times; attempt++)); do
    for key in "$@"; do
      [ "${STATUS[$key]}" = ok ] && run_row_once "$key"
    done
  done
  for key in "$@"; do
    if [ "${STATUS[$key]}" = ok ]; then
      WALL[$key]=$(median "${R_WALLS[$key]}")
      RSS[$key]=${R_PEAK[$key]}
    else
      WALL[$key]=""
      RSS[$key]=""
    fi
  done
}

# pair_stats A B: the ratio A/B of each round in which both ran (the rows
# measured by one call of measure), as "median lowest highest" in
# thousandths; nothing when either row failed.
pair_stats() {
  local a=$1 b=$2 i
  [ "${STATUS[$a]}" = ok ] && [ "${STATUS[$b]}" = ok ] || return 0
  local -a wa=(${R_WALLS[$a]}) wb=(${R_WALLS[$b]})
  local n=${#wa[@]} ratios=""
  [ ${#wb[@]} -lt "$n" ] && n=${#wb[@]}
  [ "$n" -gt 0 ] || return 0
  for ((i = 0; i < n; i++)); do
    [ "${wb[$i]}" -gt 0 ] || return 0
    ratios+=" $(((wa[i] * 1000 + wb[i] / 2) / wb[i]))"
  done
  local sorted
  sorted=$(printf '%s\n' $ratios | sort -n | tr '\n' ' ')
  printf '%s %s %s' "$(median "$ratios")" "${sorted%% *}" "$(printf '%s\n' $ratios | sort -n | tail -1)"
}

# pair_diff A B: the median of B - A over the rounds of the pair, in
# microseconds, signed; nothing when either row failed.
pair_diff() {
  local a=$1 b=$2 i diffs=""
  [ "${STATUS[$a]}" = ok ] && [ "${STATUS[$b]}" = ok ] || return 0
  local -a wa=(${R_WALLS[$a]}) wb=(${R_WALLS[$b]})
  local n=${#wa[@]}
  [ ${#wb[@]} -lt "$n" ] && n=${#wb[@]}
  [ "$n" -gt 0 ] || return 0
  for ((i = 0; i < n; i++)); do diffs+=" $((wb[i] - wa[i]))"; done
  median "$diffs"
}

# pair_cell A B: "0.215 (0.208-0.224)", the median of the pair ratios and
# their range, or "n/a".
pair_cell() {
  local stats
  stats=$(pair_stats "$1" "$2")
  if [ -z "$stats" ]; then
    printf 'n/a'
    return
  fi
  read -r m lo hi <<<"$stats"
  printf '%s (%s-%s)' "$(fixed3 "$m")" "$(fixed3 "$lo")" "$(fixed3 "$hi")"
}

# Last bytes of a Shift-JIS stderr capture, as one UTF-8 line.
stderr_tail() {
  local f=$1
  if [ ! -s "$f" ]; then
    printf '(empty)'
    return
  fi
  { tail -c 300 "$f" | iconv -c -f CP932 -t UTF-8 2>/dev/null | tr '\r\n\t' '   ' |
      sed 's/  */ /g; s/^ //; s/ $//'; } || true
}

# The floor a row is compared with (a row of the same measure call), by key.
declare -A FLOOR_OF

# The rows with their median wall time, peak memory and, for a row with a
# floor, its pair ratios to that floor.
print_table() {
  printf '%-72s %9s %10s  %s\n' "command" "wall s" "peak MiB" "/ floor, pairs: median (range)"
  printf '%-72s %9s %10s  %s\n' "-------" "------" "--------" "------------------------------"
  local key floor
  for key in "$@"; do
    if [ "${STATUS[$key]}" = ok ]; then
      floor=""
      [ -z "${FLOOR_OF[$key]:-}" ] || floor="$(pair_cell "$key" "${FLOOR_OF[$key]}") ${LABEL[${FLOOR_OF[$key]}]%%:*}"
      printf '%-72s %9s %10s  %s\n' "${LABEL[$key]}" "$(secs "${WALL[$key]}")" "$(mib "${RSS[$key]}")" "$floor"
    else
      printf '%-72s %9s %10s\n' "${LABEL[$key]}" "-" "-"
      printf '    %s\n' "${STATUS[$key]}"
    fi
  done
}

lines_of() { [ -f "$1" ] && wc -l <"$1" | tr -d ' ' || printf -- '-'; }
size_of() { [ -f "$1" ] && stat -c %s "$1" || printf -- '-'; }

cleanup() {
  if [ $keep -eq 0 ] && [ -d "$run" ]; then
    rm -rf "$run"
  fi
}
trap cleanup EXIT

# ---------------------------------------------------------------- machine

section "machine"
say "cores:  $(nproc) (all: CPUs ${allowed_cpus[*]}; two: taskset -c $two_cpus)"
say "load:   $(cut -d' ' -f1-3 /proc/loadavg) (the machine may be shared: rows are interleaved, medians of $repeats)"
say "cpu:    $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
say "memory: $(($(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 1024)) MiB"
say "kernel: $(uname -r)"
say "fs:     $(df -T "$repo" | awk 'NR == 2 { print $2 }') under $repo"
say "sort:   $(sort --version | head -1)"
say "g++:    $(g++ --version | head -1)"
say "words:  $words (seconds per million words at: $sizes)"

# ---------------------------------------------------------------- corpus

section "corpus"
ensure_package mecab-ipadic
ensure_package time  # /usr/bin/time -v measures wall time and peak memory
mkdir -p "$data"

readings="$data/readings.txt"
if [ ! -s "$readings" ]; then
  mapfile -t csvs < <(dpkg -L mecab-ipadic | grep '/ipadic/[^/]*\.csv$' | sort)
  if [ ${#csvs[@]} -eq 0 ]; then
    echo "run.sh: mecab-ipadic lists no .csv files (dpkg -L mecab-ipadic)" >&2
    exit 1
  fi
  say "building $readings from ${#csvs[@]} CSV files under $(dirname "${csvs[0]}")"
  csv_rows=$(cat "${csvs[@]}" | wc -l)
  # Column 12 is the katakana reading. The CSV bytes are EUC-JP, whose
  # multi-byte characters never hold a ',' byte, so cut is safe before iconv.
  cat "${csvs[@]}" | cut -d, -f12 | iconv -f EUC-JP -t CP932 |
    sed 's/$/\r/' >"$readings.part"
  got=$(wc -l <"$readings.part")
  if [ "$got" -ne "$csv_rows" ]; then
    echo "run.sh: $got readings from $csv_rows CSV rows" >&2
    exit 1
  fi
  mv "$readings.part" "$readings"
fi
readings_lines=$(wc -l <"$readings")
say "readings.txt:   $readings_lines lines, $(size_of "$readings") bytes, sha256 $(sha256sum "$readings" | cut -c1-16)"
if [ "$readings_lines" -lt 380000 ] || [ "$readings_lines" -gt 400000 ]; then
  say "warning: expected about 392,000 readings, got $readings_lines"
fi

gen="$data/make_compounds"
if [ ! -x "$gen" ] || [ "$repo/bench/make_compounds.cc" -nt "$gen" ]; then
  say "compiling $gen"
  g++ -std=c++20 -O2 -Wall -Wextra -o "$gen" "$repo/bench/make_compounds.cc"
fi

# make_corpus N: builds (once) and describes bench/data/compounds-<N>.txt.
make_corpus() {
  local n=$1 name corpus got
  name=$(count_name "$n")
  corpus="$data/compounds-$name.txt"
  if [ ! -s "$corpus" ] || [ "$gen" -nt "$corpus" ]; then
    say "generating $corpus ($n words, seed $seed)"
    "$gen" "$readings" "$n" "$seed" "$corpus.part"
    got=$(wc -l <"$corpus.part")
    if [ "$got" -ne "$n" ]; then
      echo "run.sh: generator wrote $got lines, wanted $n" >&2
      exit 1
    fi
    sha256sum <"$corpus.part" | cut -c1-64 >"$corpus.sha256"
    mv "$corpus.part" "$corpus"
  fi
  [ -s "$corpus.sha256" ] || sha256sum <"$corpus" | cut -c1-64 >"$corpus.sha256"
  say "compounds-$name.txt: $(lines_of "$corpus") lines, $(size_of "$corpus") bytes, sha256 $(cut -c1-16 "$corpus.sha256")"
}
for n in $sizes; do make_corpus "$n"; done
name=$(count_name "$words")
corpus="$data/compounds-$name.txt"

# The --words corpus again with about a quarter of its lines repeating
# earlier ones, the duplicate rate of real lexicons.
dup_corpus="$data/compounds-$name-dup$repeat_percent.txt"
if [ ! -s "$dup_corpus" ] || [ "$gen" -nt "$dup_corpus" ]; then
  say "generating $dup_corpus ($words words, seed $seed, $repeat_percent % repeats)"
  "$gen" "$readings" "$words" "$seed" "$dup_corpus.part" "$repeat_percent"
  mv "$dup_corpus.part" "$dup_corpus"
fi
say "compounds-$name-dup$repeat_percent.txt: $(lines_of "$dup_corpus") lines, $(size_of "$dup_corpus") bytes, $(LC_ALL=C sort -u -S 64M "$dup_corpus" | wc -l) distinct"

floors="$data/floors"
if [ ! -x "$floors" ] || [ "$repo/bench/floors.cc" -nt "$floors" ]; then
  say "compiling $floors"
  g++ -std=c++20 -O2 -Wall -Wextra -o "$floors" "$repo/bench/floors.cc"
fi

# ---------------------------------------------------------------- termsift

section "build"
bin="$repo/build/bench/termsift"
build_log="$data/build.log"
build_ok=1
if cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
     -DTERMSIFT_BUILD_TESTS=OFF >"$build_log" 2>&1 &&
   cmake --build build/bench >>"$build_log" 2>&1 && [ -x "$bin" ]; then
  say "built $bin (Release)"
else
  build_ok=0
  say "termsift build failed; last lines of $build_log:"
  tail -n 15 "$build_log" | sed 's/^/    /'
  bin="/bin/false"  # every termsift row then reports a failure
fi

# ---------------------------------------------------------------- sort

rm -rf "$run"
mkdir -p "$run"

# A termsift row that cannot run because termsift did not build.
not_built() { [ $build_ok -eq 1 ] || STATUS[$1]="termsift failed: not built (see $build_log)"; }

# floor_rows PREFIX DIR CORPUS: the floors of a sort of CORPUS: cat, cat
# with the output's data synced as termsift syncs its output, and the
# minimal per-line copy, as rows PREFIX_cat, PREFIX_cat_sync, PREFIX_copy.
floor_rows() {
  local p=$1 d=$2 c=$3
  mkdir -p "$d"
  ln -sfn "$c" "$d/compounds.txt"
  row "${p}_cat" "floor cat: cat compounds.txt >copy.txt" "$d" copy.txt "rm -f copy.txt" \
    sh -c 'cat compounds.txt >copy.txt'
  row "${p}_cat_sync" "floor cat+sync: cat compounds.txt >copy.txt; sync -d copy.txt" "$d" \
    copy.txt "rm -f copy.txt" sh -c 'cat compounds.txt >copy.txt && sync -d copy.txt'
  row "${p}_copy" "floor line copy: floors copy compounds.txt copy.txt (per line)" "$d" \
    copy.txt "rm -f copy.txt" "$floors" copy compounds.txt copy.txt
}

section "sort path: $sizes words, on $all_cpus CPUs and on 2"
say "(each row $repeats times, at least 7 below 5M words, the rows of a size interleaved; fresh output names)"
sort_rows=()
for n in $sizes; do
  nn=$(count_name "$n")
  size_rows=()
  for c in "${cpu_settings[@]}"; do
    d="$run/$nn/termsift-$c"
    mkdir -p "$d"
    ln -sfn "$data/compounds-$nn.txt" "$d/compounds.txt"
    # shellcheck disable=SC2086 # PIN holds a command and its arguments
    row "ts_${c}_$nn" "$nn, ${CPU_TITLE[$c]}: termsift compounds.txt out.txt" "$d" out.txt \
      "rm -f out.txt" ${PIN[$c]} "$bin" compounds.txt out.txt
    not_built "ts_${c}_$nn"
    size_rows+=("ts_${c}_$nn")
    [ "$n" = "$words" ] || continue
    d="$run/$nn/sort-$c"
    mkdir -p "$d"
    ln -sfn "$data/compounds-$nn.txt" "$d/compounds.txt"
    # shellcheck disable=SC2086
    row "sd_$c" "$nn, ${CPU_TITLE[$c]}: sort -u compounds.txt -o sorted.txt" "$d" sorted.txt \
      "rm -f sorted.txt" ${PIN[$c]} sort -u compounds.txt -o sorted.txt
    d="$run/$nn/sort640k-$c"
    mkdir -p "$d"
    ln -sfn "$data/compounds-$nn.txt" "$d/compounds.txt"
    # shellcheck disable=SC2086
    row "s6_$c" "$nn, ${CPU_TITLE[$c]}: sort -u --parallel=1 -S 640K compounds.txt -o sorted640k.txt" \
      "$d" sorted640k.txt "rm -f sorted640k.txt" \
      ${PIN[$c]} sort -u --parallel=1 -S 640K compounds.txt -o sorted640k.txt
    size_rows+=("sd_$c" "s6_$c")
  done
  [ "$n" = "$words" ] && floor_rows "fl" "$run/$nn/floors" "$data/compounds-$nn.txt" &&
    size_rows+=(fl_cat fl_cat_sync fl_copy)
  cat "$data/compounds-$nn.txt" >/dev/null  # the same warm page cache for every row
  # A run of a fraction of a second is the one a busy moment spoils most: the
  # small corpora get more rounds.
  rounds=$repeats
  [ "$n" -ge 5000000 ] || rounds=$((repeats < 7 ? 7 : repeats))
  measure "$rounds" "${size_rows[@]}"
  sort_rows+=("${size_rows[@]}")
done
for c in "${cpu_settings[@]}"; do
  FLOOR_OF[ts_${c}_$name]=fl_copy
  FLOOR_OF[sd_$c]=fl_copy
  FLOOR_OF[s6_$c]=fl_copy
done
print_table "${sort_rows[@]}"

# Seconds per million words of the row.
per_million() {
  local key=$1 n=$2
  [ -n "${WALL[$key]}" ] || return 0
  printf '%d' $(((WALL[$key] * 1000 + n / 2) / n))  # microseconds per word x 1000
}
say ""
say "termsift seconds per million words:"
declare -A PER_M
for n in $sizes; do
  nn=$(count_name "$n")
  line="  $(printf '%4s' "$nn"):"
  for c in "${cpu_settings[@]}"; do
    PER_M[${c}_$nn]=$(per_million "ts_${c}_$nn" "$n")
    if [ -n "${PER_M[${c}_$nn]}" ]; then
      line+="  $(fixed3 "${PER_M[${c}_$nn]}") s (${CPU_TITLE[$c]})"
    else
      line+="  - (${CPU_TITLE[$c]})"
    fi
  done
  say "$line"
done
peak_all=""
for key in "${sort_rows[@]}"; do
  case "$key" in ts_*) ;; *) continue ;; esac
  r=${RSS[$key]}
  if [ -n "$r" ] && { [ -z "$peak_all" ] || [ "$r" -gt "$peak_all" ]; }; then peak_all=$r; fi
done
if [ -n "$peak_all" ]; then
  say "termsift peak RSS over every size and CPU setting: $(mib "$peak_all") MiB"
fi
run_ts="$run/$name/termsift-all"
run_sd="$run/$name/sort-all"
run_s6="$run/$name/sort640k-all"
say "output lines: termsift $(lines_of "$run_ts/out.txt"), sort -u $(lines_of "$run_sd/sorted.txt"), sort -u -S 640K $(lines_of "$run_s6/sorted640k.txt")"
if [ -f "$run_ts/DEL_WORD.!!!" ]; then
  say "termsift reject log DEL_WORD.!!!: $(lines_of "$run_ts/DEL_WORD.!!!") lines"
fi
if [ -f "$run/$name/termsift-two/out.txt" ] && [ -f "$run_ts/out.txt" ] &&
   ! cmp -s "$run/$name/termsift-two/out.txt" "$run_ts/out.txt"; then
  say "warning: termsift's output on 2 CPUs differs from its output on $all_cpus"
fi
if [ -f "$run_sd/sorted.txt" ] && [ -f "$run_s6/sorted640k.txt" ]; then
  if cmp -s "$run_sd/sorted.txt" "$run_s6/sorted640k.txt"; then
    say "the two sort outputs are identical"
  else
    say "warning: the two sort outputs differ"
  fi
fi

# ---------------------------------------------------------------- duplicates

section "sort path, $repeat_percent % duplicates: $name words, on $all_cpus CPUs and on 2"
say "(each row $repeats times, interleaved; fresh output names)"
dup_rows=()
for c in "${cpu_settings[@]}"; do
  for tool in termsift sort sort640k; do
    d="$run/dup/$tool-$c"
    mkdir -p "$d"
    ln -sfn "$dup_corpus" "$d/compounds.txt"
  done
  # shellcheck disable=SC2086
  row "dts_$c" "dup, ${CPU_TITLE[$c]}: termsift compounds.txt out.txt" "$run/dup/termsift-$c" \
    out.txt "rm -f out.txt" ${PIN[$c]} "$bin" compounds.txt out.txt
  not_built "dts_$c"
  # shellcheck disable=SC2086
  row "dsd_$c" "dup, ${CPU_TITLE[$c]}: sort -u compounds.txt -o sorted.txt" "$run/dup/sort-$c" \
    sorted.txt "rm -f sorted.txt" ${PIN[$c]} sort -u compounds.txt -o sorted.txt
  # shellcheck disable=SC2086
  row "ds6_$c" "dup, ${CPU_TITLE[$c]}: sort -u --parallel=1 -S 640K compounds.txt -o sorted640k.txt" \
    "$run/dup/sort640k-$c" sorted640k.txt "rm -f sorted640k.txt" \
    ${PIN[$c]} sort -u --parallel=1 -S 640K compounds.txt -o sorted640k.txt
  dup_rows+=("dts_$c" "dsd_$c" "ds6_$c")
  FLOOR_OF[dts_$c]=dfl_copy
  FLOOR_OF[dsd_$c]=dfl_copy
  FLOOR_OF[ds6_$c]=dfl_copy
done
floor_rows dfl "$run/dup/floors" "$dup_corpus"
dup_rows+=(dfl_cat dfl_cat_sync dfl_copy)
cat "$dup_corpus" >/dev/null
measure "$repeats" "${dup_rows[@]}"
print_table "${dup_rows[@]}"
say "output lines: termsift $(lines_of "$run/dup/termsift-all/out.txt"), sort -u $(lines_of "$run/dup/sort-all/sorted.txt")"
if [ -f "$run/dup/termsift-two/out.txt" ] && [ -f "$run/dup/termsift-all/out.txt" ] &&
   ! cmp -s "$run/dup/termsift-two/out.txt" "$run/dup/termsift-all/out.txt"; then
  say "warning: termsift's output on 2 CPUs differs from its output on $all_cpus"
fi

# ---------------------------------------------------------------- orders

section "input orders: $order_words COD words, one batch, each against the same words shuffled"
ord_gen="$data/make_orders"
if [ ! -x "$ord_gen" ] || [ "$repo/bench/make_orders.cc" -nt "$ord_gen" ]; then
  say "compiling $ord_gen"
  g++ -std=c++20 -O2 -Wall -Wextra -o "$ord_gen" "$repo/bench/make_orders.cc"
fi
ord="$run/orders"
mkdir -p "$ord/tmp"
"$ord_gen" "$order_words" "$seed" "$ord"

# Wall microseconds of one run, start-up included, from nanosecond clocks
# (these runs take milliseconds, below the resolution of /usr/bin/time).
run_us() {
  local start end
  start=$(date +%s%N)
  (cd "$ord" && TMP="$ord/tmp" TMPDIR="$ord/tmp" "$@" >/dev/null 2>&1) || return 1
  end=$(date +%s%N)
  printf '%d' $(((end - start + 500) / 1000))
}
# The median in microseconds of $order_repeats runs, the orders interleaved
# run by run so that a busy moment of the machine hits them alike.
order_names=(shuffled sorted reversed sawtooth organ_pipe against_pivot)
worst_order="" worst_order_us="" base=""
declare -A ORDER_RUNS
orders_ok=1
for ((attempt = 0; attempt < order_repeats; attempt++)); do
  for o in "${order_names[@]}"; do
    if ! us=$(run_us "$bin" /NX /NK /C "$o.cod" "out_$o.cod"); then
      orders_ok=0
      break 2
    fi
    ORDER_RUNS[$o]="${ORDER_RUNS[$o]:-} $us"
  done
done
if [ $orders_ok -eq 0 ]; then
  say "termsift failed on an order file; stderr: $(cd "$ord" && "$bin" /NX /NK /C "$o.cod" "out_$o.cod" 2>&1 >/dev/null | tail -c 300 | tr '\r\n' '  ')"
else
  printf '%-16s %10s %12s %8s\n' "order" "median ms" "/ shuffled" "<= 3.0"
  printf '%-16s %10s %12s %8s\n' "-----" "---------" "----------" "------"
  median_us() { printf '%s\n' $1 | sort -n | sed -n "$(((order_repeats + 1) / 2))p"; }
  base=$(median_us "${ORDER_RUNS[shuffled]}")
  for o in "${order_names[@]}"; do
    m=$(median_us "${ORDER_RUNS[$o]}")
    if [ -z "$worst_order_us" ] || [ "$m" -gt "$worst_order_us" ]; then
      worst_order_us=$m
      worst_order=$o
    fi
    if cmp -s "$ord/out_$o.cod" "$ord/out_shuffled.cod"; then same=""; else same="  (output differs from shuffled!)"; fi
    printf '%-16s %10s %12s %8s%s\n' "$o" "$(fixed3 "$m")" "$(ratio "$m" "$base")" \
      "$(verdict "$m" "$base" 3000)" "$same"
  done
fi

# ---------------------------------------------------------------- UTF-8

# termsift on the UTF-8 conversion of the corpus (LF line ends, as UTF-8
# files are written) against sort on the same file, and against termsift on
# the Shift-JIS corpus: UTF-8 input is to be as fast as Shift-JIS.
utf8_section() {
  section "UTF-8: $words words, $all_cpus CPUs"
  local u8="$data/compounds-$name.utf8.txt" dir="$run/utf8"
  if [ ! -s "$u8" ] || [ "$corpus" -nt "$u8" ]; then
    say "converting the corpus: iconv -f CP932 -t UTF-8, CR LF -> LF"
    iconv -f CP932 -t UTF-8 "$corpus" | sed 's/\r$//' >"$u8.part"
    mv "$u8.part" "$u8"
  fi
  say "compounds-$name.utf8.txt: $(lines_of "$u8") lines, $(size_of "$u8") bytes"
  local d
  for d in termsift sort640k; do
    mkdir -p "$dir/$d"
    ln -sfn "$u8" "$dir/$d/compounds.utf8.txt"
  done
  row u8_ts "termsift compounds.utf8.txt out.txt" "$dir/termsift" out.txt "rm -f out.txt" \
    "$bin" compounds.utf8.txt out.txt
  not_built u8_ts
  row u8_s6 "sort -u --parallel=1 -S 640K compounds.utf8.txt -o sorted640k.txt" \
    "$dir/sort640k" sorted640k.txt "rm -f sorted640k.txt" \
    sort -u --parallel=1 -S 640K compounds.utf8.txt -o sorted640k.txt
  cat "$u8" >/dev/null
  measure "$repeats" u8_ts u8_s6
  print_table u8_ts u8_s6 "ts_all_$name"
  say ""
  say "termsift UTF-8 / sort -S 640K UTF-8  wall: $(ratio "${WALL[u8_ts]}" "${WALL[u8_s6]}")  (target <= 0.6: $(verdict "${WALL[u8_ts]}" "${WALL[u8_s6]}" 600))"
  say "termsift UTF-8 / termsift Shift-JIS  wall: $(ratio "${WALL[u8_ts]}" "${WALL[ts_all_$name]}")"
  if [ -n "${RSS[u8_ts]}" ]; then
    say "termsift UTF-8 peak RSS: $(mib "${RSS[u8_ts]}") MiB vs 5 MiB target: $(verdict "${RSS[u8_ts]}" "$mem_target_kib" 1000)"
  fi
  # The UTF-8 output must be the Shift-JIS output converted.
  if [ -f "$dir/termsift/out.txt" ] && [ -f "$run_ts/out.txt" ]; then
    if iconv -f CP932 -t UTF-8 "$run_ts/out.txt" | sed 's/\r$//' |
         cmp -s - "$dir/termsift/out.txt"; then
      say "termsift's UTF-8 output is its Shift-JIS output converted"
    else
      say "warning: termsift's UTF-8 output differs from its Shift-JIS output converted"
    fi
  fi
}
utf8_section

# ---------------------------------------------------------------- /NS

# The /NS merge of the corpus split into $1 parts, each sorted by termsift
# beforehand, against sort -m -u on the same parts, on every CPU setting.
ns_fanin() {
  local parts=$1 ns="$run/ns/$1" k rc why c
  mkdir -p "$ns/tmp"
  ln -sfn "$corpus" "$ns/compounds.txt"
  (cd "$ns" && split -n "l/$parts" -d -a 3 --additional-suffix=.txt compounds.txt part_)
  local sorted=()
  for ((k = 0; k < parts; k++)); do sorted+=("$(printf 'sorted_%03d.txt' "$k")"); done
  local inputs
  inputs=$(IFS=+; printf '%s' "${sorted[*]}")
  # The sorted inputs are termsift's own outputs, in its dictionary order.
  local prep_ok=1
  for ((k = 0; k < parts; k++)); do
    local part
    part=$(printf 'part_%03d.txt' "$k")
    rc=0
    (cd "$ns" && TMP="$ns/tmp" TMPDIR="$ns/tmp" "$bin" "$part" "${sorted[$k]}" \
       >/dev/null 2>"prep.err") || rc=$?
    if [ $rc -ne 0 ] || [ ! -f "$ns/${sorted[$k]}" ]; then
      why="exit status $rc"
      [ $rc -eq 0 ] && why="exit status 0 but no ${sorted[$k]} written"
      [ $build_ok -eq 1 ] || why="not built (see $build_log)"
      say "termsift failed (sorting $part for the merge inputs): $why; stderr: $(stderr_tail "$ns/prep.err")"
      prep_ok=0
      break
    fi
  done
  rm -f "$ns"/part_*.txt
  local keys=()
  for c in "${cpu_settings[@]}"; do
    # shellcheck disable=SC2086
    row "ns_ts_${c}_$parts" "${CPU_TITLE[$c]}: termsift /NS of $parts sorted parts" \
      "$ns" "merged_$c.txt" "rm -f merged_$c.txt" ${PIN[$c]} "$bin" /NS "$inputs" "merged_$c.txt"
    # shellcheck disable=SC2086
    row "ns_s_${c}_$parts" "${CPU_TITLE[$c]}: sort -m -u of the same $parts parts" \
      "$ns" "merged_sort_$c.txt" "rm -f merged_sort_$c.txt" \
      ${PIN[$c]} sort -m -u "${sorted[@]}" -o "merged_sort_$c.txt"
    keys+=("ns_ts_${c}_$parts" "ns_s_${c}_$parts")
    FLOOR_OF[ns_ts_${c}_$parts]=ns_fl_$parts
    FLOOR_OF[ns_s_${c}_$parts]=ns_fl_$parts
    if [ $prep_ok -eq 0 ]; then
      STATUS[ns_ts_${c}_$parts]="termsift failed: no termsift-sorted inputs (see above)"
      STATUS[ns_s_${c}_$parts]="not run: no termsift-sorted inputs"
    fi
  done
  # The floor: a single-threaded heap merge, which needs one CPU only.
  row "ns_fl_$parts" "floor heap merge: floors merge of the same $parts parts" "$ns" \
    merged_floor.txt "rm -f merged_floor.txt" "$floors" merge merged_floor.txt "${sorted[@]}"
  [ $prep_ok -eq 1 ] || STATUS[ns_fl_$parts]="not run: no termsift-sorted inputs"
  keys+=("ns_fl_$parts")
  measure "$repeats" "${keys[@]}"
  ns_rows+=("${keys[@]}")
  # Merging the sorted parts must give what sorting the whole corpus gave,
  # on every CPU setting.
  for c in "${cpu_settings[@]}"; do
    if [ -f "$ns/merged_$c.txt" ] && [ -f "$run_ts/out.txt" ] &&
       ! cmp -s "$ns/merged_$c.txt" "$run_ts/out.txt"; then
      say "warning: termsift /NS of $parts parts on ${CPU_TITLE[$c]} differs from termsift's sort of the whole corpus"
    fi
  done
  if [ -f "$ns/merged_all.txt" ] && [ -f "$ns/merged_sort_all.txt" ] &&
     ! cmp -s "$ns/merged_all.txt" "$ns/merged_sort_all.txt"; then
    say "note: termsift /NS and sort -m -u of $parts parts differ"
  fi
  [ $keep -eq 1 ] || rm -f "$ns"/sorted_*.txt "$ns"/merged*.txt
}

ns_fanins="2 4 8 32 128"
ns_rows=()
if [ $skip_ns -eq 1 ]; then
  say ""
  say "(/NS section skipped)"
else
  section "merge of sorted inputs (/NS): the $name corpus in $ns_fanins parts, on $all_cpus CPUs and on 2"
  for f in $ns_fanins; do ns_fanin "$f"; done
  print_table "${ns_rows[@]}"
fi

# ---------------------------------------------------------------- replace

# The cost of replacing an existing output: the same sort to a fresh name
# and over an old output of the same size (copied in and flushed to disk
# before each run, untimed), interleaved, for termsift and for sort -o.
section "replacing an existing output: $name words, $all_cpus CPUs, $replace_repeats runs each"
rp="$run/replace"
mkdir -p "$rp"
ln -sfn "$corpus" "$rp/compounds.txt"
old_output="$rp/old.txt"
if [ -f "$run_ts/out.txt" ]; then
  cp "$run_ts/out.txt" "$old_output"
else
  : >"$old_output"
fi
row rp_ts_fresh "termsift compounds.txt out.txt (fresh name)" "$rp" out.txt \
  "rm -f out.txt" "$bin" compounds.txt out.txt
row rp_ts_old "termsift compounds.txt out.txt (over the old output)" "$rp" out.txt \
  "rm -f out.txt; cp old.txt out.txt; sync out.txt" "$bin" compounds.txt out.txt
row rp_s_fresh "sort -u compounds.txt -o sorted.txt (fresh name)" "$rp" sorted.txt \
  "rm -f sorted.txt" sort -u compounds.txt -o sorted.txt
row rp_s_old "sort -u compounds.txt -o sorted.txt (over the old output)" "$rp" sorted.txt \
  "rm -f sorted.txt; cp old.txt sorted.txt; sync sorted.txt" sort -u compounds.txt -o sorted.txt
not_built rp_ts_fresh
not_built rp_ts_old
measure "$replace_repeats" rp_ts_fresh rp_ts_old rp_s_fresh rp_s_old
print_table rp_ts_fresh rp_ts_old rp_s_fresh rp_s_old
old_bytes=$(size_of "$old_output")
# extra_ms FRESH OLD: the median over the pairs of the extra
# milliseconds, signed.
extra_ms() {
  local d
  d=$(pair_diff "$1" "$2")
  [ -z "$d" ] || printf '%d' $((d / 1000))
}
rp_extra=$(extra_ms rp_ts_fresh rp_ts_old)
rp_sort_extra=$(extra_ms rp_s_fresh rp_s_old)
rp_per100=""
if [ -n "$rp_extra" ] && [ "$old_bytes" != - ] && [ "$old_bytes" -gt 0 ]; then
  rp_per100=$((rp_extra * 100000000 / old_bytes))
fi
say ""
say "old output: $old_bytes bytes; extra time over a fresh name: termsift ${rp_extra:--} ms (per 100 MB: ${rp_per100:--} ms), sort -o ${rp_sort_extra:--} ms"
rm -f "$old_output"

# ---------------------------------------------------------------- summary

section "summary: every figure, on $all_cpus CPUs and on 2 CPUs (taskset -c $two_cpus)"
say "(a ratio is the median of the ratios of the pairs of one run, A B A B, with their range)"
fmt='%-50s | %-21s %7s %-6s | %-21s %7s %-6s\n'
printf "$fmt" "figure" "${CPU_TITLE[all]}" "target" "" "2 CPUs" "target" ""
printf "$fmt" "------" "--------" "------" "" "------" "------" ""
# target_text THOUSANDTHS: "<= 0.15", or "-" when there is no target.
target_text() { if [ -n "$1" ]; then printf '<= %s' "$(fixed3 "$1" | sed 's/0*$//; s/\.$//')"; else printf -- '-'; fi; }
# pair_verdict A B TARGET: ok or MISSED from the median of the pair ratios.
pair_verdict() {
  local stats m
  stats=$(pair_stats "$1" "$2")
  [ -n "$3" ] && [ -n "$stats" ] || return 0
  m=${stats%% *}
  if [ "$m" -le "$3" ]; then printf 'ok'; else printf 'MISSED'; fi
}
# pair_row LABEL A_ALL B_ALL TARGET_ALL A_TWO B_TWO TARGET_TWO: the pair
# ratios of two rows on every CPU and on 2 (keys; targets in thousandths,
# empty when there is none; an empty A_TWO leaves the 2-CPU cells out).
pair_row() {
  local label=$1 a1=$2 b1=$3 t1=$4 a2=$5 b2=$6 t2=$7 c2="" tt2="" v2=""
  if [ -n "$a2" ]; then
    c2=$(pair_cell "$a2" "$b2")
    tt2=$(target_text "$t2")
    v2=$(pair_verdict "$a2" "$b2" "$t2")
  fi
  printf "$fmt" "$label" "$(pair_cell "$a1" "$b1")" "$(target_text "$t1")" \
    "$(pair_verdict "$a1" "$b1" "$t1")" "$c2" "$tt2" "$v2"
}
# value_row LABEL A_ALL B_ALL TARGET_ALL A_TWO B_TWO TARGET_TWO: the same
# for a ratio of two values (of rows measured apart, so not paired).
value_row() {
  local label=$1 a1=$2 b1=$3 t1=$4 a2=$5 b2=$6 t2=$7 v1="" v2="" r2="" tt2=""
  [ -z "$t1" ] || v1=$(verdict "$a1" "$b1" "$t1")
  if [ -n "$a2$b2" ]; then
    r2=$(ratio "$a2" "$b2")
    tt2=$(target_text "$t2")
    [ -z "$t2" ] || v2=$(verdict "$a2" "$b2" "$t2")
  fi
  printf "$fmt" "$label" "$(ratio "$a1" "$b1")" "$(target_text "$t1")" "$v1" "$r2" "$tt2" "$v2"
}
pair_row "sort path / sort -u --parallel=1 -S 640K" \
  "ts_all_$name" s6_all 150 "ts_two_$name" s6_two 220
pair_row "sort path / sort -u (default)" "ts_all_$name" sd_all 250 "ts_two_$name" sd_two ""
pair_row "  25 % dup corpus: / sort -u -S 640K" dts_all ds6_all 150 dts_two ds6_two 220
pair_row "  25 % dup corpus: / sort -u (default)" dts_all dsd_all 250 dts_two dsd_two ""
pair_row "  sort path / floor line copy" "ts_all_$name" fl_copy "" "ts_two_$name" fl_copy ""
pair_row "  sort path / floor cat+sync" "ts_all_$name" fl_cat_sync "" "ts_two_$name" fl_cat_sync ""
pair_row "  25 % dup corpus: / floor line copy" dts_all dfl_copy "" dts_two dfl_copy ""
mem_cell() {  # KEY...: the largest peak of the rows, and its verdict
  local peak="" key r
  for key in "$@"; do
    r=${RSS[$key]:-}
    if [ -n "$r" ] && { [ -z "$peak" ] || [ "$r" -gt "$peak" ]; }; then peak=$r; fi
  done
  if [ -n "$peak" ]; then
    printf '%s %s' "$(mib "$peak")" "$(verdict "$peak" "$mem_target_kib" 1000)"
  else
    printf '%s %s' - -
  fi
}
mem_keys_all=() mem_keys_two=()
for key in "${sort_rows[@]}" "${dup_rows[@]}" "${ns_rows[@]}" u8_ts rp_ts_fresh rp_ts_old; do
  case "$key" in
    ts_all_* | dts_all | ns_ts_all_* | u8_ts | rp_ts_*) mem_keys_all+=("$key") ;;
    ts_two_* | dts_two | ns_ts_two_*) mem_keys_two+=("$key") ;;
  esac
done
read -r m1 v1 <<<"$(mem_cell "${mem_keys_all[@]}")"
read -r m2 v2 <<<"$(mem_cell "${mem_keys_two[@]}")"
printf "$fmt" "termsift peak memory, MiB (every row)" "$m1" "<= 5" "$v1" "$m2" "<= 5" "$v2"
per_line() {
  local c=$1 out="" n
  for n in $sizes; do out+="${out:+ / }$(fixed3 "${PER_M[${c}_$(count_name "$n")]:-0}")"; done
  printf '%s' "$out"
}
first_k=$(count_name "${sizes%% *}")
last_k=$(count_name "${sizes##* }")
value_row "s per 1M words, $last_k / $first_k (medians)" \
  "${PER_M[all_$last_k]}" "${PER_M[all_$first_k]}" 1150 "${PER_M[two_$last_k]}" "${PER_M[two_$first_k]}" 1250
say "    seconds per 1M words at $(for n in $sizes; do printf '%s ' "$(count_name "$n")"; done | sed 's/ $//; s/ / \/ /g'): ${CPU_TITLE[all]} $(per_line all); 2 CPUs $(per_line two)"
case " $sizes " in
  *" 1000000 "*" 50000000 "*) ;;
  *) say "    (the target compares 50M with 1M words; these sizes are $first_k and $last_k)" ;;
esac
if [ $skip_ns -eq 0 ]; then
  for f in $ns_fanins; do
    pair_row "/NS / sort -m -u, k = $f" "ns_ts_all_$f" "ns_s_all_$f" 500 \
      "ns_ts_two_$f" "ns_s_two_$f" 600
  done
  pair_row "/NS / floor heap merge, k = 2" ns_ts_all_2 ns_fl_2 1000 ns_ts_two_2 ns_fl_2 1000
  for f in $ns_fanins; do
    [ "$f" = 2 ] && continue
    pair_row "  /NS / floor heap merge, k = $f" "ns_ts_all_$f" "ns_fl_$f" "" "ns_ts_two_$f" "ns_fl_$f" ""
  done
fi
rp_verdict="-"
if [ -n "$rp_per100" ]; then
  if [ "$rp_per100" -le 20 ]; then rp_verdict=ok; else rp_verdict=MISSED; fi
fi
printf "$fmt" "replacing an output, extra ms per 100 MB" "${rp_per100:--}" "<= 20" "$rp_verdict" "" "" ""
signed() { [ -z "$1" ] && printf -- '-' || printf '%+d' "$1"; }
say "    (medians of the pair differences: termsift $(signed "$rp_extra") ms, sort -o $(signed "$rp_sort_extra") ms, for $old_bytes bytes)"
if [ -n "$worst_order" ] && [ -n "$base" ]; then
  value_row "worst input order ($worst_order) / shuffled" "$worst_order_us" "$base" 3000 "" "" ""
fi
pair_row "UTF-8 / sort -u --parallel=1 -S 640K on UTF-8" u8_ts u8_s6 600 "" "" ""
# ---------------------------------------------------------------- durability
# The time one run spends making its output durable (writeback started
# along the way, fdatasync before the rename, the directory synced after),
# as a share of its wall time: the system calls are timed by strace, the
# run's dirty pages of earlier rows flushed first.
section "durability: the replace synced to the disk, $name words"
if ! command -v strace >/dev/null; then
  say "strace is not installed: section left out"
else
  dur_dir="$run/durability"
  mkdir -p "$dur_dir/tmp"
  ln -sf "$corpus" "$dur_dir/compounds.txt"
  dur_walls=()
  dur_syncs=()
  for ((i = 0; i < repeats; i++)); do
    rm -f "$dur_dir/out.txt"
    sync
    start=$(date +%s%N)
    (cd "$dur_dir" && TMP=tmp TMPDIR=tmp LC_ALL=C strace -f --seccomp-bpf -T -o trace.txt \
      -e trace=fdatasync,fsync,sync_file_range "$bin" compounds.txt out.txt >/dev/null 2>&1)
    end=$(date +%s%N)
    dur_walls+=($(((end - start) / 1000000)))
    dur_syncs+=("$(awk -F'<' '/sync/ { sub(/>.*/, "", $NF); s += $NF } END { printf "%d", s * 1000 }' \
      "$dur_dir/trace.txt")")
  done
  dur_wall=$(median "${dur_walls[*]}")
  dur_sync=$(median "${dur_syncs[*]}")
  printf '%-52s %10s\n' "run wall ms (median of $repeats)" "$dur_wall"
  printf '%-52s %10s\n' "in fdatasync, fsync, sync_file_range, ms" "$dur_sync"
  printf '%-52s %10s %10s %8s\n' "share of the run" "$(ratio "$dur_sync" "$dur_wall")" "<= 0.10" \
    "$(verdict "$dur_sync" "$dur_wall" 100)"
fi
[ $keep -eq 1 ] && say "" && say "scratch outputs kept under $run"
exit 0
