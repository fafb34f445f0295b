#!/usr/bin/env bash
# The whole table of segregation hypotheses (pedpoly segregation) on
# families of 4-30 people simulated under a Mendelian gene, 2 threads: the
# tool's own fit seconds, the whole process's seconds and each run's
# reading, for p fixed and estimated, with and without the proband
# correction.
#   bench/segregation_bench.sh PEDPOLY [FAMILIES...]   (default 1000)
# Needs python3 to read the JSON.
set -euo pipefail
tool=$1; shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

printf '%-9s %-9s %-8s %8s %8s %8s  %s\n' families p correct build_s fit_s whole_s "converged / Mendelian (codominant) p-value"
for n in "${sizes[@]}"; do
  "$tool" simulate -n "$n" --freq 0.6 --pen 0.05,0.4,0.85 --seed 11 -o "$dir/s$n.fam"
  # CSV: the first affected member of each family its proband.
  awk 'BEGIN { print "famid,id,father,mother,sex,status,proband" }
       { if ($1 != last) { last = $1; seen = 0 }
         pr = ($6 == 2 && !seen) ? 1 : 0; if (pr) seen = 1
         printf "%s,%s,%s,%s,%s,%s,%d\n", $1, $2, ($3 == "0" ? "" : $3), ($4 == "0" ? "" : $4), $5, $6, pr }' \
    "$dir/s$n.fam" > "$dir/s$n.csv"
  for freq in 0.6 estimate; do
    for correct in none proband; do
      file="$dir/s$n.fam"
      extra=()
      if [ "$correct" = proband ]; then
        file="$dir/s$n.csv"
        extra+=(--ascertainment proband --skip-bad --max-skip 0.5)
      fi
      t0=$(date +%s.%N)
      "$tool" segregation "$file" --freq "$freq" --threads 2 -q --format json "${extra[@]}" -o "$dir/out.json" 2>/dev/null
      t1=$(date +%s.%N)
      python3 - "$dir/out.json" "$n" "$freq" "$correct" "$t0" "$t1" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
n, freq, correct, t0, t1 = sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]), float(sys.argv[6])
t = d["timing"]
rows = {m["name"]: m for m in d["models"]}
converged = sum(1 for m in d["models"] if m.get("fitted") and m.get("converged"))
p = rows["codominant"]["lrt"]["p"] if rows["codominant"].get("lrt") else float("nan")
print(f"{n:<9} {freq:<9} {correct:<8} {t['build_s']:8.2f} {t['fit_s']:8.2f} {t1 - t0:8.2f}  {converged}/8 / {p:.3g}")
PY
    done
  done
done
