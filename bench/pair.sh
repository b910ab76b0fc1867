#!/usr/bin/env bash
# Two termsift binaries on one sort, paired: A B, then B A, round after
# round, each run on the CPUs given, with the page cache synced before it
# and a fresh output name. Prints each binary's median wall time and peak
# RSS and the median and range of the per-round ratios B / A, and checks
# that both wrote the same bytes. See bench/README.md.
#
#   bash bench/pair.sh [--rounds N] CPUS OLD_BINARY NEW_BINARY INPUT [TERMSIFT_ARGS...]
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bash bench/pair.sh [--rounds N] CPUS OLD_BINARY NEW_BINARY INPUT [TERMSIFT_ARGS...]
  CPUS        the CPU list of taskset -c, e.g. 11-14 or 13,14
  OLD_BINARY  A, the binary the ratios divide by
  NEW_BINARY  B
  INPUT       the dictionary file to sort, or an input list of absolute
              names joined by + and - (a.txt+b.txt, with /NS a merge)
  TERMSIFT_ARGS  options put before INPUT (e.g. /NS)
  --rounds N  rounds, each a pair (default 10)
USAGE
}

rounds=10
if [ "${1:-}" = "--rounds" ]; then
  [ $# -ge 2 ] || { usage >&2; exit 2; }
  rounds=$2
  shift 2
fi
if [ $# -lt 4 ] || ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  usage >&2
  exit 2
fi
cpus=$1
old=$(readlink -f "$2")
new=$(readlink -f "$3")
input=$4
shift 4
if [ -e "$input" ]; then
  input=$(readlink -f "$input")
  # termsift reads + and - in an input's name as adding and subtracting
  # inputs; a bracketed name is one file.
  case "$input" in *[-+]*) input="[$input]" ;; esac
fi
for b in "$old" "$new"; do
  [ -x "$b" ] || { echo "pair.sh: not an executable: $b" >&2; exit 2; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The reject log goes to the working directory.
cd "$scratch"

# one_run NAME BINARY: runs BINARY once; appends "microseconds peak_KiB" to
# $scratch/NAME.times, and leaves the output as $scratch/NAME.out.
one_run() {
  local name=$1 bin=$2 start end out="$scratch/$1-$RANDOM.txt"
  shift 2
  sync
  start=$(date +%s%N)
  if ! /usr/bin/time -f %M -o "$scratch/rss" taskset -c "$cpus" "$bin" "$@" "$input" "$out" \
       >/dev/null 2>"$scratch/$name.err"; then
    echo "pair.sh: $bin failed:" >&2
    cat "$scratch/$name.err" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$scratch/rss")" >>"$scratch/$name.times"
  mv "$out" "$scratch/$name.out"
}

for ((i = 1; i <= rounds; i++)); do
  if ((i % 2)); then
    one_run a "$old" "$@"
    one_run b "$new" "$@"
  else
    one_run b "$new" "$@"
    one_run a "$old" "$@"
  fi
done

cmp -s "$scratch/a.out" "$scratch/b.out" || { echo "pair.sh: the outputs differ" >&2; exit 1; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
paste -d ' ' "$scratch/a.times" "$scratch/b.times" |
  awk '{printf "%.4f\n", $3 / $1}' >"$scratch/ratios"
printf 'on CPUs %s, %d rounds:\n' "$cpus" "$rounds"
printf '  A %s: median %.3f s, peak %.2f MiB\n' "$old" \
  "$(cut -d ' ' -f 1 "$scratch/a.times" | median | awk '{print $1 / 1e6}')" \
  "$(cut -d ' ' -f 2 "$scratch/a.times" | sort -n | tail -n 1 | awk '{print $1 / 1024}')"
printf '  B %s: median %.3f s, peak %.2f MiB\n' "$new" \
  "$(cut -d ' ' -f 1 "$scratch/b.times" | median | awk '{print $1 / 1e6}')" \
  "$(cut -d ' ' -f 2 "$scratch/b.times" | sort -n | tail -n 1 | awk '{print $1 / 1024}')"
printf '  B / A per round: median %.3f, range %.3f to %.3f\n' "$(median <"$scratch/ratios")" \
  "$(sort -g "$scratch/ratios" | head -n 1)" "$(sort -g "$scratch/ratios" | tail -n 1)"
