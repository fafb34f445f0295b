#!/usr/bin/env bash
# Every #include "folder/..." in src/FOLDER names FOLDER itself or a folder
# below it. The table is the layer order of the README's Layout section: a
# folder's line lists what it may include besides itself.
set -euo pipefail
src=$1
declare -A below=(
  [core]=""
  [general]="core"
  [genetics]="core general"
  [polynomial]="core"
  [classic]="core general genetics polynomial"
  [evaluation]="core general"
  [direct]="core general"
  [fit]="core"
  [onset]="core fit"
  [analysis]="core general genetics polynomial classic evaluation direct fit onset"
  [simulation]="core fit onset"
  [api]="core general genetics polynomial classic evaluation direct fit onset analysis simulation exports"
  [exports]="core general genetics polynomial classic evaluation direct fit onset analysis"
  [io]=""
  [layout]=""
)
bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z ${below[$folder]+x} ]]; then
    echo "src/$folder: a folder without a layer (add it to the README's Layout and to this table)"
    bad=1
    continue
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -n 's/.*#include "\([a-z_]*\)\/.*/\1/p' <<<"$line")
    [[ -z $target || $target == "$folder" ]] && continue
    if [[ " ${below[$folder]} " != *" $target "* ]]; then
      echo "${file#"$src"/}: includes $target/, which is not below $folder"
      bad=1
    fi
  done < <(grep -H '#include "[a-z_]*/' "$dir"* || true)
done
exit $bad
