#!/usr/bin/env bash
# Runs the examples of the README and of the manual page as a user types
# them, in a copy of the source tree's examples/, with the built program
# where the README's quick start puts it on PATH, and compares what they
# print with what the documents show.
#
# README.md: a ```sh block after a line <!-- doc-example --> is run; a
# block after <!-- doc-output --> is what the block before it prints, and
# one after <!-- doc-terminal-output --> the last lines its last command
# shows on a terminal (run again under script(1), on a pseudo-terminal).
# The manual page: in EXAMPLES, a line "$ COMMAND" of an .EX block is run,
# and the lines up to the next "$ " are what it prints.
# Usage: doc_examples_test.sh TERMSIFT SOURCE_DIR
set -euo pipefail
program=$1 source=$2
noun_list=/usr/share/mecab/dic/ipadic/Noun.csv
if [[ ! -r $noun_list ]]; then
  echo "skipped: an example reads $noun_list (the package mecab-ipadic)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Writes each example of document $2 (readme or manual) as $1/N.sh, with
# $1/N.out beside it when the document shows what it prints.
extract() {
  perl -CSD -e '
    use strict;
    my ($dir, $kind, $path) = @ARGV;
    open(my $in, "<", $path) or die "$path: $!";
    my @lines = <$in>;
    my $n = 0;
    sub put { my ($name, $text) = @_;
      open(my $f, ">", "$dir/$name") or die; print $f $text; close $f; }
    if ($kind eq "readme") {
      my $want = "";
      for (my $i = 0; $i < @lines; ++$i) {
        if ($lines[$i] =~ /^<!-- doc-(example|output|terminal-output) -->$/) {
          $want = $1;
          next;
        }
        next unless $want && $lines[$i] =~ /^```/;
        my $text = "";
        for (++$i; $lines[$i] !~ /^```$/; ++$i) { $text .= $lines[$i]; }
        if ($want eq "example") { put(++$n . ".sh", $text); }
        elsif ($want eq "output") { put($n . ".out", $text); }
        else { put($n . ".term", $text); }
        $want = "";
      }
    } else {
      my $section = "";
      my $in_example = 0;
      my $output = "";
      for my $line (@lines) {
        $section = $1 if $line =~ /^\.SH (.*)$/;
        next unless $section eq "EXAMPLES";
        if ($line =~ /^\.EX/) { $in_example = 1; next; }
        if ($line =~ /^\.EE/) { $in_example = 0; next; }
        next unless $in_example;
        $line =~ s/\\\[u([0-9A-F]{4})\]/chr(hex($1))/ge;
        $line =~ s/\\\(aq/\x27/g;
        $line =~ s/\\-/-/g;
        $line =~ s/\\&//g;
        $line =~ s/\\e/\\/g;
        if ($line =~ s/^\$ //) { put(++$n . ".sh", $line); }
        else { open(my $f, ">>", "$dir/$n.out") or die; print $f $line; close $f; }
      }
    }
    print "$n\n";
  ' "$1" "$2" "$3"
}

status=0
for kind in readme manual; do
  case $kind in
    readme) document=$source/README.md ;;
    manual) document=$source/doc/termsift.1 ;;
  esac
  steps=$scratch/$kind-steps tree=$scratch/$kind-tree
  mkdir -p "$steps" "$tree/build/release"
  cp -R "$source/examples" "$tree/"
  ln -s "$program" "$tree/build/release/termsift"
  count=$(extract "$steps" "$kind" "$document")
  if [[ $count -eq 0 ]]; then
    echo "$document: no examples found"
    status=1
    continue
  fi
  # One shell for all of a document's examples, as one user at one
  # terminal: a cd or an export of one example holds for the next. The
  # manual's examples expect the program on PATH already. (The subshell's
  # status is taken after it, since set -e holds in no subshell tested by
  # || or if.)
  set +e
  (
    set -e
    cd "$tree"
    export PATH="$tree/build/release:$PATH" LC_ALL=C.UTF-8
    unset TMP TMPDIR
    # Under set -e a command that fails stops its example, and the shell;
    # the trap runs while the example's output still goes to its file.
    exec 3>&1
    trap 'echo "$document: example $i failed:" >&3; cat "$steps/$i.sh" "$steps/$i.err" >&3' ERR
    for ((i = 1; i <= count; i++)); do
      source "$steps/$i.sh" > "$steps/$i.got" 2> "$steps/$i.err"
      if [[ -e $steps/$i.out ]] && ! diff -u "$steps/$i.out" "$steps/$i.got"; then
        echo "$document: example $i printed other than shown:"
        cat "$steps/$i.sh"
        exit 1
      fi
      if [[ -e $steps/$i.term ]] && ! command -v script >/dev/null; then
        echo "$document: example $i not compared on a terminal: script(1) is not installed" >&3
      elif [[ -e $steps/$i.term ]]; then
        SHELL=$BASH script -qec "$(tail -n 1 "$steps/$i.sh")" /dev/null </dev/null |
          tr -d '\r' | tail -n "$(wc -l <"$steps/$i.term")" >"$steps/$i.termgot"
        if ! diff -u "$steps/$i.term" "$steps/$i.termgot"; then
          echo "$document: example $i showed other than shown on a terminal:"
          cat "$steps/$i.sh"
          exit 1
        fi
      fi
    done
  )
  if [[ $? -eq 0 ]]; then
    echo "$document: $count examples run"
  else
    status=1
  fi
  set -e
done
exit $status
