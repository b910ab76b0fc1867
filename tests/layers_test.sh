#!/usr/bin/env bash
# Layers only look down: a file under src/LAYER/ includes headers of the
# layers listed after LAYER here, and none of those before it. The layer
# table of the contributors' guide lists the same layers in this order.
# Usage: layers_test.sh SRC_DIR GUIDE
set -euo pipefail
src=$1 guide=$2
layers=(driver merge sort input job rejectlog coding platform ui base)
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
table=$(sed -n 's/^| `\([a-z]*\)\/` |.*/\1/p' "$guide" | tr '\n' ' ')
if [[ $table != "${layers[*]} " ]]; then
  echo "the layer table of $guide lists: $table"
  echo "the layers are, in order: ${layers[*]}"
  status=1
fi
exit $status
