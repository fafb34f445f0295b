#!/usr/bin/env bash
# Tested families through the tool, whole processes timed by farm-bench:
# the co-segregation Bayes factor of 1,000 families against one evaluation
# of their likelihood, and every person's carrier probabilities of one
# 1,000- and one 100,000-person pedigree against one evaluation of it.
#   bench/genotypes_bench.sh PEDPOLY [RUNS]
set -euo pipefail
tool=$1
runs=${2:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
model=(--freq 0.8 --pen 0.05,0.5,0.9)

# Families that came through a carrier proband (the Bayes factor's case):
# those whose proband is 1/1 are left out until 1000 remain.
"$tool" simulate -n 2000 "${model[@]}" --tested 0.5 --seed 3 -o "$dir/all.csv"
awk -F, 'NR == FNR { if ($7 == 1 && $8 != "1/1" && !($1 in keep) && n < 1000) { keep[$1] = 1; n++ } next }
         FNR == 1 || ($1 in keep)' "$dir/all.csv" "$dir/all.csv" > "$dir/f1000.csv"
echo "== co-segregation Bayes factor, 1000 families (A) vs one evaluation (B) =="
farm-bench -n "$runs" --timeout 600 --vs "$tool eval $dir/f1000.csv ${model[*]} -q -o $dir/e.txt" -- \
  "$tool" cosegregation "$dir/f1000.csv" "${model[@]}" -q -o "$dir/c.txt"

for n in 1000 100000; do
  "$tool" simulate -n 1 --size "$n-$n" "${model[@]}" --tested 0.3 --seed 5 -o "$dir/p$n.csv"
  echo "== carrier probabilities of all persons, one pedigree of $n (A) vs one evaluation (B) =="
  farm-bench -n "$runs" --timeout 600 --vs "$tool eval $dir/p$n.csv ${model[*]} -q -o $dir/e.txt" -- \
    "$tool" carriers "$dir/p$n.csv" "${model[@]}" -q -o "$dir/c.csv"
done
