#!/bin/sh
# The R package compiles the library's sources through r/src/core -> ../../src
# from the object list in r/src/Makevars. Fails when that list and
# src/*/*.cpp differ, naming what is missing or extra.
# Usage: check_makevars.sh <project root>
set -eu
root=${1:?usage: check_makevars.sh <project root>}
makevars="$root/r/src/Makevars"
[ -f "$makevars" ] || { echo "no $makevars"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$root/src" && ls */*.cpp) | sed 's/\.cpp$/.o/; s|^|core/|' | sort >"$tmp/sources"
# OBJECTS = ..., with backslash continuations joined.
awk '
  { line = $0 }
  collecting || line ~ /^[ \t]*OBJECTS[ \t]*=/ {
    collecting = 1
    cont = (line ~ /\\[ \t]*$/)
    sub(/\\[ \t]*$/, "", line)
    sub(/^[ \t]*OBJECTS[ \t]*=/, "", line)
    n = split(line, words, /[ \t]+/)
    for (i = 1; i <= n; i++) if (words[i] != "") print words[i]
    if (!cont) collecting = 0
  }' "$makevars" | grep '^core/' | sort >"$tmp/listed"

if [ ! -s "$tmp/listed" ]; then
  echo "r/src/Makevars lists no core/ objects in OBJECTS"
  exit 1
fi
status=0
sort -u "$tmp/listed" >"$tmp/listed_once"
missing=$(comm -23 "$tmp/sources" "$tmp/listed_once")
extra=$(comm -13 "$tmp/sources" "$tmp/listed_once")
if [ -n "$missing" ]; then
  echo "sources not in r/src/Makevars OBJECTS (add them):"
  echo "$missing" | sed 's/^/  /'
  status=1
fi
if [ -n "$extra" ]; then
  echo "objects in r/src/Makevars OBJECTS without a source in src/ (remove them):"
  echo "$extra" | sed 's/^/  /'
  status=1
fi
twice=$(uniq -d "$tmp/listed")
if [ -n "$twice" ]; then
  echo "objects listed twice in r/src/Makevars OBJECTS:"
  echo "$twice" | sed 's/^/  /'
  status=1
fi
[ $status -eq 0 ] && echo "r/src/Makevars lists all $(grep -c . "$tmp/sources") library sources"
exit $status
