# bash completion for termsift: its options, and file names for the input
# specification and the output. Installed as
# share/bash-completion/completions/termsift, where bash-completion loads
# it the first time termsift is completed.

_termsift() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options='/C /NC /U /E /ND /NK /NS /NX /TC'
  COMPREPLY=()
  # Options are read in either case; they are offered in the case typed.
  [[ $cur == *[a-z]* ]] && options=${options,,}
  case $cur in
    --*)
      mapfile -t COMPREPLY < <(compgen -W '--help --version' -- "$cur")
      return
      ;;
    -*)
      mapfile -t COMPREPLY < <(compgen -W "${options//\//-} --help --version" -- "$cur")
      return
      ;;
  esac
  # A word that begins with / and holds no other / is an option to the
  # program, so the options come first; a path goes on below.
  if [[ $cur == /* && $cur != /*/* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  fi
  # The input specification joins names with + and -: the name after the
  # last of them is the one being typed, and a file whose name holds + or -
  # is written in brackets.
  local head=
  if [[ $cur == *[+-]* ]]; then
    head=${cur%[+-]*}
    head=${cur:0:${#head}+1}
  fi
  local name
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      name+=/
    elif [[ $name == *[+-]* ]]; then
      name="[$name]"
    fi
    COMPREPLY+=("$head$name")
  done < <(compgen -f -- "${cur:${#head}}")
  # A directory is completed further, without a space after it.
  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
    compopt -o nospace 2>/dev/null || true
  fi
  return 0
}
complete -F _termsift termsift
