#!/usr/bin/env bash
# A fit spread over 3 MPI processes gives the estimates, ln L and standard
# errors of one process, bit for bit (CSV prints every number with 17 digits),
# with p fixed and estimated, one class and two.
# Usage: mpi_fit.sh PEDPOLY HAS_MPI; exits 77 (skipped) without MPI.
set -euo pipefail
tool=$1
if [ "$2" != "1" ] || ! command -v mpirun >/dev/null 2>&1; then
  echo "skipped: the tool is built without MPI (-DPEDPOLY_MPI=ON) or mpirun is missing"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# 700 families: 11 blocks of 64, so the 3 shares differ in size.
"$tool" simulate -n 700 --freq 0.6 --pen 0.05,0.4,0.8 --seed 5 -o "$dir/s.fam"
# Two classes: odd families in class 2 (CSV liability column).
awk 'BEGIN { print "famid,id,father,mother,sex,status,liability" }
     { if ($1 != last) { n++; last = $1 }
       printf "%s,%s,%s,%s,%s,%s,%d\n", $1, $2, ($3 == "0" ? "" : $3), ($4 == "0" ? "" : $4), $5, $6, n % 2 + 1 }' \
  "$dir/s.fam" > "$dir/s.csv"
status=0
run_case() {
  local name=$1; shift
  "$tool" fit "$@" --format csv -q --threads 2 -o "$dir/one.csv"
  mpirun --oversubscribe --allow-run-as-root -np 3 "$tool" fit "$@" --format csv -q --threads 1 -o "$dir/three.csv"
  if cmp -s "$dir/one.csv" "$dir/three.csv"; then
    echo "same bits: $name"
  else
    echo "DIFFERENT: $name"; diff "$dir/one.csv" "$dir/three.csv" || true; status=1
  fi
}
run_case "one class, p fixed" "$dir/s.fam" --freq 0.6
run_case "one class, p estimated" "$dir/s.fam" --freq estimate
run_case "two classes, dominant and free" "$dir/s.csv" --freq 0.6 --model dominant,2=free
exit $status
