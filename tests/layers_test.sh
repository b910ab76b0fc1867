#!/usr/bin/env bash
# Layers only look down: a file under src/LAYER/ includes headers of the
# layers listed after LAYER here, and none of those before it.
set -euo pipefail
src=$1
layers=(driver merge sort input job rejectlog coding platform base)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  for ((j = 0; j < i; j++)); do
    if hits=$(grep -rn "#include \"${layers[j]}/" "$src/${layers[i]}"); then
      echo "${layers[i]}/ looks up at ${layers[j]}/:"
      echo "$hits"
      status=1
    fi
  done
done
exit $status
