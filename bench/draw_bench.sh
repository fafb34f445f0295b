#!/usr/bin/env bash
# pedpoly draw on one connected pedigree of N people (each couple has three
# children, each child marries a founder from outside, generation after
# generation): whole-process seconds and peak memory, for N = 10^3, 10^4,
# 10^5; with --vs, the same for another pedpoly binary beside it.
#   bench/draw_bench.sh PEDPOLY [--vs OLD_PEDPOLY] [N...]
set -euo pipefail
tool=$1; shift
old="" sizes=()
while [ $# -gt 0 ]; do
  case $1 in
    --vs) old=$2; shift 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%-10s %-8s %10s %10s %12s\n' people binary wall_s user_s peak_MB
for n in "${sizes[@]}"; do
  awk -v N="$n" 'BEGIN {
    id = 2; print "T 1 0 0 1 2"; print "T 2 0 0 2 1"; nq = 1; qf[1] = 1; qm[1] = 2; head = 1
    while (id < N && head <= nq) {
      f = qf[head]; m = qm[head]; head++
      for (c = 0; c < 3 && id < N; c++) {
        child = ++id; sex = (c % 2) + 1; print "T", child, f, m, sex, (child % 3 == 0 ? 2 : 1)
        if (id >= N) break
        mate = ++id; print "T", mate, 0, 0, 3 - sex, (mate % 5 == 0 ? 2 : 1)
        nq++; if (sex == 1) { qf[nq] = child; qm[nq] = mate } else { qf[nq] = mate; qm[nq] = child }
      } } }' > "$dir/t.fam"
  for bin in "$tool" $old; do
    label=new; [ "$bin" = "$tool" ] || label=old
    /usr/bin/time -f "%e %U %M" -o "$dir/time" "$bin" draw "$dir/t.fam" -o "$dir/t.svg"
    read -r wall user kb < "$dir/time"
    printf '%-10s %-8s %10s %10s %12s\n' "$n" "$label" "$wall" "$user" "$((kb / 1024))"
  done
done
