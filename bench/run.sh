#!/usr/bin/env bash
# Speed and memory benchmark of termsift against GNU sort, on a corpus made
# from the readings of Debian's mecab-ipadic dictionary. See bench/README.md.
#
#   bash bench/run.sh [--words N] [--sizes "N ..."] [--repeat N] [--keep] [--skip-ns]
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bash bench/run.sh [--words N] [--sizes "N ..."] [--repeat N] [--keep] [--skip-ns]
  --words N   words in the corpus of the targets and of /NS (default 5000000)
  --sizes L   corpus sizes of the sort table (default "1000000 5000000 20000000";
              N is added when missing)
  --repeat N  runs of each command, of which the median wall time counts (default 3)
  --keep      keep the scratch outputs under bench/data/run/
  --skip-ns   leave out the /NS (merge of sorted inputs) section
EOF
}

words=5000000
sizes="1000000 5000000 20000000"
repeats=3
keep=0
skip_ns=0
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
    --repeat)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      repeats="$2"; shift 2 ;;
    --skip-ns) skip_ns=1; shift ;;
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
order_words=60000    # one batch of the pool
order_repeats=11
mem_target_kib=5120  # 5 MiB

export LC_ALL=C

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

# Wall milliseconds from GNU time's "h:mm:ss" or "m:ss.cc".
elapsed_ms() {
  local v=$1 h=0 m s parts
  IFS=: read -r -a parts <<<"$v"
  if [ ${#parts[@]} -eq 3 ]; then
    h=${parts[0]}; m=${parts[1]}; s=${parts[2]}
  else
    m=${parts[0]}; s=${parts[1]}
  fi
  local whole=${s%%.*} frac=0
  if [[ "$s" == *.* ]]; then
    frac=${s#*.}
    frac=$(printf '%-3s' "$frac"); frac=${frac// /0}; frac=${frac:0:3}
  fi
  printf '%d' $(((10#$h * 3600 + 10#$m * 60 + 10#$whole) * 1000 + 10#$frac))
}

# Results of the timed rows, by row key.
declare -A WALL RSS STATUS LABEL
rows=()

# timed KEY LABEL DIR EXPECTED_OUTPUT CMD... : runs CMD in DIR under
# /usr/bin/time -v, with TMP and TMPDIR at DIR/tmp and stdout to /dev/null.
# The row fails when CMD exits non-zero or leaves no EXPECTED_OUTPUT.
timed() {
  local key=$1 label=$2 dir=$3 expect=$4
  shift 4
  rows+=("$key")
  LABEL[$key]=$label
  mkdir -p "$dir/tmp"
  local rc=0 attempt wall rss walls=() peak=""
  # The median of a few runs: one run on a shared machine is noisy.
  for ((attempt = 0; attempt < repeats; attempt++)); do
    (
      cd "$dir"
      TMP="$dir/tmp" TMPDIR="$dir/tmp" /usr/bin/time -v -o "$dir/time.txt" \
        "$@" >/dev/null 2>"$dir/stderr.txt"
    ) || rc=$?
    [ $rc -eq 0 ] || break
    wall=$(sed -n 's/^.*Elapsed (wall clock) time.*: //p' "$dir/time.txt" 2>/dev/null | tail -1 || true)
    rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): *//p' "$dir/time.txt" 2>/dev/null | tail -1 || true)
    [ -n "$wall" ] && walls+=("$(elapsed_ms "$wall")")
    if [ -n "$rss" ] && { [ -z "$peak" ] || [ "$rss" -gt "$peak" ]; }; then peak=$rss; fi
  done
  if [ ${#walls[@]} -gt 0 ]; then
    WALL[$key]=$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "$(((${#walls[@]} + 1) / 2))p")
  else
    WALL[$key]=""
  fi
  RSS[$key]=${peak:-}
  local why=""
  if [ $rc -ne 0 ]; then
    why="exit status $rc"
    if grep -q 'Command terminated by signal' "$dir/time.txt" 2>/dev/null; then
      why=$(grep -m1 'Command terminated by signal' "$dir/time.txt" | sed 's/^[[:space:]]*//')
    fi
  elif [ ! -f "$dir/$expect" ]; then
    why="exit status 0 but no $expect written"
  fi
  if [ -z "$why" ]; then
    STATUS[$key]=ok
  else
    local tail
    tail=$(stderr_tail "$dir/stderr.txt")
    STATUS[$key]="$(basename "$1") failed: $why; stderr: $tail"
    WALL[$key]=""
    RSS[$key]=""
  fi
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

print_table() {
  printf '%-66s %9s %10s\n' "command" "wall s" "peak MiB"
  printf '%-66s %9s %10s\n' "-------" "------" "--------"
  local key
  for key in "$@"; do
    if [ "${STATUS[$key]}" = ok ]; then
      printf '%-66s %9s %10s\n' "${LABEL[$key]}" "$(fixed3 "${WALL[$key]}")" "$(mib "${RSS[$key]}")"
    else
      printf '%-66s %9s %10s\n' "${LABEL[$key]}" "-" "-"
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
say "cores:  $(nproc)"
say "cpu:    $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
say "memory: $(($(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 1024)) MiB"
say "kernel: $(uname -r)"
say "sort:   $(sort --version | head -1)"
say "g++:    $(g++ --version | head -1)"
say "words:  $words (sort table: $sizes)"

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
cat "$corpus" >/dev/null  # the same warm page cache for every row

section "sort: $sizes words"
sort_rows=()
for n in $sizes; do
  nn=$(count_name "$n")
  for d in termsift sort sort640k; do
    mkdir -p "$run/$nn/$d"
    ln -s "../../../compounds-$nn.txt" "$run/$nn/$d/compounds.txt"
  done
  cat "$data/compounds-$nn.txt" >/dev/null  # the same warm page cache for every row
  timed "ts$nn" "$nn: termsift compounds.txt out.txt" "$run/$nn/termsift" out.txt \
    "$bin" compounds.txt out.txt
  [ $build_ok -eq 1 ] || STATUS[ts$nn]="termsift failed: not built (see $build_log)"
  timed "sd$nn" "$nn: sort -u compounds.txt -o sorted.txt" "$run/$nn/sort" sorted.txt \
    sort -u compounds.txt -o sorted.txt
  timed "s6$nn" "$nn: sort -u --parallel=1 -S 640K compounds.txt -o sorted640k.txt" \
    "$run/$nn/sort640k" sorted640k.txt \
    sort -u --parallel=1 -S 640K compounds.txt -o sorted640k.txt
  sort_rows+=("ts$nn" "sd$nn" "s6$nn")
done
print_table "${sort_rows[@]}"
say ""
say "termsift wall per million words:"
for n in $sizes; do
  nn=$(count_name "$n")
  if [ -n "${WALL[ts$nn]}" ]; then
    say "  $nn: $(fixed3 $(((WALL[ts$nn] * 1000000 + n / 2) / n))) s"
  fi
done
# The targets are checked on the --words corpus.
for k in ts sd s6; do
  WALL[$k]=${WALL[$k$name]}
  RSS[$k]=${RSS[$k$name]}
  STATUS[$k]=${STATUS[$k$name]}
  LABEL[$k]=${LABEL[$k$name]}
done
run_ts="$run/$name/termsift"
run_sd="$run/$name/sort"
run_s6="$run/$name/sort640k"
say ""
say "on $name words:"
say ""
say "termsift / sort -S 640K  wall: $(ratio "${WALL[ts]}" "${WALL[s6]}")  (target <= 0.30: $(verdict "${WALL[ts]}" "${WALL[s6]}" 300))"
say "termsift / sort default  wall: $(ratio "${WALL[ts]}" "${WALL[sd]}")  (target <= 0.45: $(verdict "${WALL[ts]}" "${WALL[sd]}" 450))"
if [ -n "${RSS[ts]}" ]; then
  say "termsift peak RSS: $(mib "${RSS[ts]}") MiB vs 5 MiB target: $(verdict "${RSS[ts]}" "$mem_target_kib" 1000)"
else
  say "termsift peak RSS: - (termsift did not run to the end)"
fi
say ""
peak_all=""
for n in $sizes; do
  r=${RSS[ts$(count_name "$n")]}
  if [ -n "$r" ] && { [ -z "$peak_all" ] || [ "$r" -gt "$peak_all" ]; }; then peak_all=$r; fi
done
if [ -n "$peak_all" ]; then
  say "termsift peak RSS over all sizes: $(mib "$peak_all") MiB vs 5 MiB target: $(verdict "$peak_all" "$mem_target_kib" 1000)"
fi
say "output lines: termsift $(lines_of "$run_ts/out.txt"), sort -u $(lines_of "$run_sd/sorted.txt"), sort -u -S 640K $(lines_of "$run_s6/sorted640k.txt")"
if [ -f "$run_ts/DEL_WORD.!!!" ]; then
  say "termsift reject log DEL_WORD.!!!: $(lines_of "$run_ts/DEL_WORD.!!!") lines"
fi
if [ -f "$run_sd/sorted.txt" ] && [ -f "$run_s6/sorted640k.txt" ]; then
  if cmp -s "$run_sd/sorted.txt" "$run_s6/sorted640k.txt"; then
    say "the two sort outputs are identical"
  else
    say "warning: the two sort outputs differ"
  fi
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
  section "UTF-8: $words words"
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
  cat "$u8" >/dev/null
  timed u8_ts "termsift compounds.utf8.txt out.txt" "$dir/termsift" out.txt \
    "$bin" compounds.utf8.txt out.txt
  [ $build_ok -eq 1 ] || STATUS[u8_ts]="termsift failed: not built (see $build_log)"
  timed u8_s6 "sort -u --parallel=1 -S 640K compounds.utf8.txt -o sorted640k.txt" \
    "$dir/sort640k" sorted640k.txt \
    sort -u --parallel=1 -S 640K compounds.utf8.txt -o sorted640k.txt
  print_table u8_ts u8_s6 ts
  say ""
  say "termsift UTF-8 / sort -S 640K UTF-8  wall: $(ratio "${WALL[u8_ts]}" "${WALL[u8_s6]}")  (target <= 0.6: $(verdict "${WALL[u8_ts]}" "${WALL[u8_s6]}" 600))"
  say "termsift UTF-8 / termsift Shift-JIS  wall: $(ratio "${WALL[u8_ts]}" "${WALL[ts]}")"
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
# beforehand, against sort -m -u on the same parts. Sets WALL[ns_ts$1] and
# WALL[ns_s$1].
ns_fanin() {
  local parts=$1 ns="$run/ns/$1" k rc why
  mkdir -p "$ns/tmp"
  ln -s "../../../compounds-$name.txt" "$ns/compounds.txt"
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
  if [ $prep_ok -eq 1 ]; then
    timed "ns_ts$parts" "termsift /NS of $parts sorted parts" \
      "$ns" merged.txt "$bin" /NS "$inputs" merged.txt
    timed "ns_s$parts" "sort -m -u of the same $parts parts" \
      "$ns" merged_sort.txt sort -m -u "${sorted[@]}" -o merged_sort.txt
  else
    rows+=("ns_ts$parts" "ns_s$parts")
    LABEL[ns_ts$parts]="termsift /NS of $parts sorted parts"
    LABEL[ns_s$parts]="sort -m -u of the same $parts parts"
    STATUS[ns_ts$parts]="termsift failed: no termsift-sorted inputs (see above)"
    STATUS[ns_s$parts]="not run: no termsift-sorted inputs"
  fi
  # Merging the sorted parts must give what sorting the whole corpus gave.
  if [ -f "$ns/merged.txt" ] && [ -f "$run_ts/out.txt" ] &&
     ! cmp -s "$ns/merged.txt" "$run_ts/out.txt"; then
    say "warning: termsift /NS of $parts parts differs from termsift's sort of the whole corpus"
  fi
  if [ -f "$ns/merged.txt" ] && [ -f "$ns/merged_sort.txt" ] &&
     ! cmp -s "$ns/merged.txt" "$ns/merged_sort.txt"; then
    say "note: termsift /NS and sort -m -u of $parts parts differ"
  fi
  [ $keep -eq 1 ] || rm -f "$ns"/sorted_*.txt "$ns"/merged*.txt
}

ns_fanins="2 4 8 32 128"
if [ $skip_ns -eq 1 ]; then
  say ""
  say "(/NS section skipped)"
else
  section "merge of sorted inputs (/NS): the $name corpus in $ns_fanins parts"
  ns_rows=()
  for f in $ns_fanins; do
    ns_fanin "$f"
    ns_rows+=("ns_ts$f" "ns_s$f")
  done
  print_table "${ns_rows[@]}"
  say ""
  for f in $ns_fanins; do
    say "$(printf '%3d inputs' "$f"): termsift /NS / sort -m -u  wall: $(ratio "${WALL[ns_ts$f]:-}" "${WALL[ns_s$f]:-}")  (target <= 0.7: $(verdict "${WALL[ns_ts$f]:-}" "${WALL[ns_s$f]:-}" 700))"
  done
fi

# ---------------------------------------------------------------- summary

section "summary: the targets"
printf '%-52s %10s %10s %8s\n' "figure" "measured" "target" "verdict"
printf '%-52s %10s %10s %8s\n' "------" "--------" "------" "-------"
summary_row() {  # label a b target_thousandths target_text
  printf '%-52s %10s %10s %8s\n' "$1" "$(ratio "$2" "$3")" "$5" "$(verdict "$2" "$3" "$4")"
}
summary_row "sort path $name / sort -u --parallel=1 -S 640K" "${WALL[ts]}" "${WALL[s6]}" 300 "<= 0.30"
summary_row "sort path $name / sort -u (default)" "${WALL[ts]}" "${WALL[sd]}" 450 "<= 0.45"
if [ -n "$peak_all" ]; then
  printf '%-52s %10s %10s %8s\n' "sort path peak memory, MiB (all sizes)" "$(mib "$peak_all")" "<= 5.0" \
    "$(verdict "$peak_all" "$mem_target_kib" 1000)"
fi
# Flat from the smallest to the largest corpus: seconds per million words.
first_n=${sizes%% *}
last_n=${sizes##* }
first_k=$(count_name "$first_n")
last_k=$(count_name "$last_n")
if [ -n "${WALL[ts$first_k]}" ] && [ -n "${WALL[ts$last_k]}" ]; then
  per_first=$(((WALL[ts$first_k] * 1000000 + first_n / 2) / first_n))
  per_last=$(((WALL[ts$last_k] * 1000000 + last_n / 2) / last_n))
  printf '%-52s %10s %10s %8s\n' "sort path s per 1M words, $last_k / $first_k" "$(ratio "$per_last" "$per_first")" "flat" "-"
fi
if [ -n "$worst_order" ] && [ -n "$base" ]; then
  summary_row "worst input order ($worst_order) / shuffled" "$worst_order_us" "$base" 3000 "<= 3.0"
fi
if [ $skip_ns -eq 0 ]; then
  for f in $ns_fanins; do
    summary_row "/NS $f inputs / sort -m -u" "${WALL[ns_ts$f]:-}" "${WALL[ns_s$f]:-}" 700 "<= 0.7"
  done
fi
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
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  dur_wall=$(median "${dur_walls[@]}")
  dur_sync=$(median "${dur_syncs[@]}")
  printf '%-52s %10s\n' "run wall ms (median of $repeats)" "$dur_wall"
  printf '%-52s %10s\n' "in fdatasync, fsync, sync_file_range, ms" "$dur_sync"
  printf '%-52s %10s %10s %8s\n' "share of the run" "$(ratio "$dur_sync" "$dur_wall")" "<= 0.10" \
    "$(verdict "$dur_sync" "$dur_wall" 100)"
fi
[ $keep -eq 1 ] && say "" && say "scratch outputs kept under $run"
exit 0
