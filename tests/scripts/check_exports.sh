#!/usr/bin/env bash
# The shared library exports exactly the functions the public header declares.
set -euo pipefail
lib=$1
shift
headers=("$@")
want=$(cat "${headers[@]}" | grep -oE 'PEDPOLY_API [^(]*\(' | grep -v '#' | grep -vE '__attribute__|__declspec' | sed -E 's/.*[ *]([A-Za-z_0-9]+)\($/\1/' | sort -u)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRr]$/ {print $3}' | sort -u)
if [ "$want" != "$have" ]; then
  echo "exported symbols differ from the header:"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
echo "$(echo "$have" | wc -l) exports, all declared in the public headers"
