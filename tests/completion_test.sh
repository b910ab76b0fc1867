#!/usr/bin/env bash
# The bash completion offers the options, in the case typed, and file
# names for each name of the input specification, bracketing a name that
# holds + or -.
# Usage: completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch a.txt ab.txt b-list.txt
mkdir words
# shellcheck source=/dev/null
source "$completion"
[[ $(complete -p termsift) == "complete -F _termsift termsift" ]] || {
  echo "termsift is not completed by _termsift"
  exit 1
}
status=0
check() {
  local typed=$1 expected=$2
  COMP_WORDS=(termsift "$typed")
  COMP_CWORD=1
  _termsift
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [[ $got != "$expected " ]]; then
    echo "completing '$typed': got '$got', expected '$expected '"
    status=1
  fi
}
check --v "--version"
check -N "-NC -ND -NK -NS -NX"
check -n "-nc -nd -nk -ns -nx"
check /N "/NC /ND /NK /NS /NX"
check /T "/TC"
check a "a.txt ab.txt"
check w "words/"
check "a.txt+a" "a.txt+a.txt a.txt+ab.txt"
check "a.txt-b" "a.txt-[b-list.txt]"
check b "[b-list.txt]"
check "$scratch/ab" "$scratch/ab.txt"
exit $status
