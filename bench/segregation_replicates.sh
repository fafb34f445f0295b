#!/usr/bin/env bash
# Replicates of the segregation table on families simulated with a known
# truth: how often each hypothesis is rejected at 0.05 against the general
# model, and the general model's mean tau, for Mendelian transmission, for
# every parent passing allele 2 at 1/2 (not Mendelian), and for no major
# gene.
#   bench/segregation_replicates.sh PEDPOLY [REPLICATES] [FAMILIES]   (default 100, 200)
# Needs python3 to read the JSON.
set -euo pipefail
tool=$1
reps=${2:-100}
n=${3:-200}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

run() {
  local label=$1; shift
  : > "$dir/all.jsonl"
  for seed in $(seq 1 "$reps"); do
    "$tool" simulate -n "$n" --freq 0.7 --seed "$seed" --size 4-12 "$@" -o "$dir/f.fam"
    "$tool" segregation "$dir/f.fam" --freq 0.7 --threads 2 -q --format json -o "$dir/t.json" 2>/dev/null
    python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))' "$dir/t.json" >> "$dir/all.jsonl"
  done
  python3 - "$dir/all.jsonl" "$label" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
names = [m["name"] for m in rows[0]["models"]]
print(f"== {sys.argv[2]}: {len(rows)} replicates")
for i, name in enumerate(names):
    ps = [r["models"][i]["lrt"]["p"] for r in rows if r["models"][i].get("lrt")]
    conv = sum(1 for r in rows if r["models"][i].get("converged"))
    if ps:
        print(f"  {name:<14} rejected at 0.05 in {sum(p < 0.05 for p in ps) / len(ps):6.1%}   converged {conv}/{len(rows)}")
    else:
        print(f"  {name:<14} (the general model)              converged {conv}/{len(rows)}")
best = {}
for r in rows:
    w = min(r["models"], key=lambda m: m["aic"])["name"]
    best[w] = best.get(w, 0) + 1
print("  best by AIC: " + ", ".join(f"{k} {v}" for k, v in sorted(best.items(), key=lambda kv: -kv[1])))
g = [r["models"][-1]["estimates"] for r in rows]
for t in ("tau0", "tau1", "tau2"):
    v = [e[t]["estimate"] for e in g]
    print(f"  general {t}: mean {sum(v) / len(v):.3f}")
PY
}

run "Mendelian (pen 0.05, 0.5, 0.9)" --pen 0.05,0.5,0.9
run "every parent passes allele 2 at 1/2" --pen 0.05,0.5,0.9 --tau 0.5,0.5,0.5
run "no major gene (pen 0.3 throughout)" --pen 0.3,0.3,0.3
