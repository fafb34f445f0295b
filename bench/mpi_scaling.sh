#!/usr/bin/env bash
# Parallel efficiency of the distributed fit: pedpoly fit on simulated
# families of 4-30 people over mpirun -np 1, 2, 4, 8 (one thread a
# process), beside the same binary's fit as one plain process. Prints, per
# process count: the whole job's wall seconds, the CPU seconds of all its
# processes, the speed-up and efficiency against -np 1 (wall_1 / (np *
# wall_np)), the peak resident memory of its largest and smallest process,
# and whether the result has the bits of the single process.
#   bench/mpi_scaling.sh PEDPOLY [FAMILIES] [NP...] [-- FIT OPTIONS]
# Defaults: 100000 families, np 1 2 4 8, --freq 0.6. Needs Open MPI's
# mpirun (ranks from OMPI_COMM_WORLD_RANK) and GNU time (/usr/bin/time).
set -euo pipefail
tool=$1; shift
families=100000
nps=()
fit_args=()
if [ $# -gt 0 ] && [ "$1" != "--" ]; then families=$1; shift; fi
while [ $# -gt 0 ] && [ "$1" != "--" ]; do nps+=("$1"); shift; done
[ $# -gt 0 ] && shift
fit_args=("$@")
[ ${#nps[@]} -gt 0 ] || nps=(1 2 4 8)
[ ${#fit_args[@]} -gt 0 ] || fit_args=(--freq 0.6)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tool" simulate -n "$families" --freq 0.6 --pen 0.05,0.4,0.85 --seed 11 -o "$dir/s.fam"
now() { date +%s.%N; }

run() {  # label, np (0: no mpirun)
  local label=$1 np=$2 start end
  rm -f "$dir"/time.*
  start=$(now)
  if [ "$np" = 0 ]; then
    /usr/bin/time -f "%e %U %S %M" -o "$dir/time.0" \
      "$tool" fit "$dir/s.fam" "${fit_args[@]}" --threads 1 -q --format csv -o "$dir/$label.csv"
  else
    mpirun --oversubscribe --allow-run-as-root -np "$np" sh -c \
      'exec /usr/bin/time -f "%e %U %S %M" -o "$0/time.$OMPI_COMM_WORLD_RANK" "$@"' "$dir" \
      "$tool" fit "$dir/s.fam" "${fit_args[@]}" --threads 1 -q --format csv -o "$dir/$label.csv"
  fi
  end=$(now)
  python3 - "$dir" "$label" "$np" "$start" "$end" <<'PY'
import glob, sys
d, label, np, start, end = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
rows = [open(f).read().split()[-4:] for f in glob.glob(d + "/time.*")]
cpu = sum(float(u) + float(s) for _, u, s, _ in rows)
rss = [int(m) / 1024 for _, _, _, m in rows]
with open(d + "/" + label + ".row", "w") as out:
    out.write(f"{end - start:.2f} {cpu:.2f} {max(rss):.0f} {min(rss):.0f}\n")
PY
}

run single 0
for np in "${nps[@]}"; do run "np$np" "$np"; done
echo "== distributed fit: $families families, ${fit_args[*]}, one thread a process ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)) =="
printf '%-10s %8s %8s %9s %10s %12s %12s %s\n' processes wall_s cpu_s speedup efficiency max_rank_MB min_rank_MB bits
read -r w1 _ _ _ < "$dir/np${nps[0]}.row"
read -r ws cs ms _ < "$dir/single.row"
printf '%-10s %8s %8s %9s %10s %12s %12s %s\n' "single" "$ws" "$cs" "" "" "$ms" "$ms" "reference"
for np in "${nps[@]}"; do
  read -r w c mx mn < "$dir/np$np.row"
  same=$(cmp -s "$dir/single.csv" "$dir/np$np.csv" && echo same || echo DIFFERENT)
  python3 -c "import sys; w1, w, np = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]); print('%-10d %8.2f %8s %9.2f %10.2f %12s %12s %s' % (np, w, sys.argv[4], w1 / w, w1 / (np * w), sys.argv[5], sys.argv[6], sys.argv[7]))" \
    "$w1" "$w" "$np" "$c" "$mx" "$mn" "$same"
done
