#!/usr/bin/env bash
# An age-of-onset fit against a fixed-penetrance fit of the same families:
# pedpoly simulate --onset weibull (families of 4-30 people, Weibull onset by
# genotype, ages last seen uniform in 20-90), then on 2 threads the Weibull
# fit (dominant, shared shape; and free with a sex covariate), the
# incidence-table fit, and the fixed-penetrance fit of the same statuses
# (ages ignored); the tool's build and fit seconds, the whole process, points
# and ln L, and peak resident memory (GNU time, when installed).
#   bench/onset_fit_bench.sh PEDPOLY [FAMILIES...]      (default 1000 100000)
set -euo pipefail
tool=$1; shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 100000)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/incidence.csv" <<'TABLE'
from,rate_per_100000
0,0
20,30
30,120
40,300
50,450
60,600
70,700
TABLE
timer=()
if [ -x /usr/bin/time ]; then timer=(/usr/bin/time -f "%M" -o "$dir/rss"); fi

printf '%-9s %-28s %9s %9s %9s %7s %9s %16s %s\n' families fit build_s fit_s whole_s points rss_MB logL converged
for n in "${sizes[@]}"; do
  "$tool" simulate -n "$n" --freq 0.9 --onset weibull --seed 7 \
    --param scale0=140,scale1=65,scale2=50,shape=3.5,beta.sexfemale=0.4 -o "$dir/s$n.csv"
  run() {
    local label=$1; shift
    local t0 t1
    t0=$(date +%s.%N)
    "${timer[@]}" "$tool" fit "$dir/s$n.csv" --freq 0.9 --threads 2 -q --format json "$@" -o "$dir/out.json" 2>"$dir/err" ||
      { echo "$label failed:"; cat "$dir/err"; return; }
    t1=$(date +%s.%N)
    local rss=0
    [ -f "$dir/rss" ] && rss=$(cat "$dir/rss")
    python3 - "$dir/out.json" "$n" "$label" "$t0" "$t1" "$rss" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
t = j["timing"]
print("%-9s %-28s %9.3f %9.3f %9.3f %7d %9.1f %16.6f %s" % (sys.argv[2], sys.argv[3], t["build_s"], t["fit_s"],
      float(sys.argv[5]) - float(sys.argv[4]), j["points_evaluated"], int(sys.argv[6]) / 1024.0,
      j["log_likelihood"], j["converged"]))
PY
  }
  run "penetrances (ages ignored)"
  run "weibull dominant" --onset weibull --model dominant
  run "weibull free, sex" --onset weibull --covariates sex
  run "incidence table" --onset incidence --incidence "$dir/incidence.csv"
done
