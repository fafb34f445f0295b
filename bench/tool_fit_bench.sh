#!/usr/bin/env bash
# pedpoly simulate + pedpoly fit on many families of 4-30 people, 2 threads:
# build and fit seconds (the tool's own timing), points evaluated, ln L, for
# p fixed and estimated, one and two liability classes, with and without the
# ascertainment correction, and the whole process's seconds; with --vs, the
# same table for another pedpoly binary (before and after), then
# whole-process timings with farm-bench when it is installed.
#   bench/tool_fit_bench.sh PEDPOLY [FAMILIES...] [--vs OLD_PEDPOLY]
# Default families: 1000 100000. Needs python3 to read the JSON. QUICK=1:
# only p fixed or estimated alone, two classes alone, the correction alone.
set -euo pipefail
tool=$1; shift
sizes=() old=""
while [ $# -gt 0 ]; do
  case $1 in
    --vs) old=$2; shift 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 100000)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

for n in "${sizes[@]}"; do
  "$tool" simulate -n "$n" --freq 0.6 --pen 0.05,0.4,0.85 --seed 11 -o "$dir/s$n.fam"
  # CSV: odd families in class 2; the first affected member of each family its proband.
  awk 'BEGIN { print "famid,id,father,mother,sex,status,liability,proband" }
       { if ($1 != last) { k++; last = $1; seen = 0 }
         pr = ($6 == 2 && !seen) ? 1 : 0; if (pr) seen = 1
         printf "%s,%s,%s,%s,%s,%s,%d,%d\n", $1, $2, ($3 == "0" ? "" : $3), ($4 == "0" ? "" : $4), $5, $6, k % 2 + 1, pr }' \
    "$dir/s$n.fam" > "$dir/s$n.csv"
done

# One table of fits by the tool $1 (labelled $2): the tool's own build and
# fit seconds, the whole process's seconds, points, ln L.
table() {
  local bin=$1 label=$2
  echo "== $label: $bin =="
  printf '%-9s %-10s %-8s %-8s %9s %9s %9s %7s %16s %s\n' families p classes correct build_s fit_s whole_s points logL converged
  for n in "${sizes[@]}"; do
    for freq in 0.6 estimate; do
      for classes in 1 2; do
        for correct in none proband; do
          if [ -n "${QUICK:-}" ]; then
            changes=0
            [ "$freq" = estimate ] && changes=$((changes + 1))
            [ "$classes" = 2 ] && changes=$((changes + 1))
            [ "$correct" = proband ] && changes=$((changes + 1))
            [ $changes -le 1 ] || continue
          fi
          file="$dir/s$n.fam"
          extra=()
          if [ "$classes" = 2 ] || [ "$correct" = proband ]; then file="$dir/s$n.csv"; fi
          [ "$classes" = 1 ] && [ "$file" = "$dir/s$n.csv" ] && extra+=(--same 2=1)
          [ "$correct" = proband ] && extra+=(--ascertainment proband --skip-bad --max-skip 0.5)
          local t0 t1
          t0=$(date +%s.%N)
          "$bin" fit "$file" --freq "$freq" --threads 2 -q --format json "${extra[@]}" -o "$dir/out.json" 2>/dev/null
          t1=$(date +%s.%N)
          python3 - "$dir/out.json" "$n" "$freq" "$classes" "$correct" "$t0" "$t1" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
t = j["timing"]
print("%-9s %-10s %-8s %-8s %9.3f %9.3f %9.3f %7d %16.6f %s" % (sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5],
      t["build_s"], t["fit_s"], float(sys.argv[7]) - float(sys.argv[6]), j["points_evaluated"], j["log_likelihood"],
      j["converged"]))
PY
        done
      done
    done
  done
}

table "$tool" "this tool"
# Before and after side by side: the same fits by the other binary.
[ -z "$old" ] || { echo; table "$old" "against"; }

if [ -n "$old" ] && command -v farm-bench >/dev/null 2>&1; then
  n=${sizes[0]}
  echo
  echo "== whole process, $n families, p fixed, one class: this tool (A) against $old (B) =="
  farm-bench -n 5 --timeout 600 --vs "$old fit $dir/s$n.fam --freq 0.6 --threads 2 -q" -- \
    "$tool" fit "$dir/s$n.fam" --freq 0.6 --threads 2 -q
fi
