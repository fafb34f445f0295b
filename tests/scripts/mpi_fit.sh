#!/usr/bin/env bash
# A fit spread over MPI processes gives the estimates, ln L and standard
# errors of one process, bit for bit (CSV prints every number with 17
# digits), at 1, 2, 3 and 4 processes, with p fixed and estimated, one class
# and two; a run with more processes than blocks of families finishes with
# the same bits; processes that read different input stop with a message
# naming the rank.
# Usage: mpi_fit.sh PEDPOLY HAS_MPI; exits 77 (skipped) without MPI.
set -euo pipefail
tool=$1
if [ "$2" != "1" ] || ! command -v mpirun >/dev/null 2>&1; then
  echo "skipped: the tool is built without MPI (-DPEDPOLY_MPI=ON) or mpirun is missing"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mpi() { local np=$1; shift; timeout 120 mpirun --oversubscribe --allow-run-as-root -np "$np" "$@"; }
# 700 families: 11 blocks of 64, so the shares differ in size.
"$tool" simulate -n 700 --freq 0.6 --pen 0.05,0.4,0.8 --seed 5 -o "$dir/s.fam"
# Two classes: odd families in class 2 (CSV liability column).
awk 'BEGIN { print "famid,id,father,mother,sex,status,liability" }
     { if ($1 != last) { n++; last = $1 }
       printf "%s,%s,%s,%s,%s,%s,%d\n", $1, $2, ($3 == "0" ? "" : $3), ($4 == "0" ? "" : $4), $5, $6, n % 2 + 1 }' \
  "$dir/s.fam" > "$dir/s.csv"
"$tool" simulate -n 1 --freq 0.3 --pen 0.05,0.4,0.8 --seed 2 -o "$dir/one.fam"
"$tool" simulate -n 300 --freq 0.3 --pen 0.05,0.4,0.8 --seed 3 -o "$dir/f300.fam"
status=0
same_bits() {  # name, processes..., --, fit arguments
  local name=$1; shift
  local counts=()
  while [ "$1" != "--" ]; do counts+=("$1"); shift; done
  shift
  "$tool" fit "$@" --format csv -q --threads 2 -o "$dir/one.csv"
  for np in "${counts[@]}"; do
    if ! mpi "$np" "$tool" fit "$@" --format csv -q --threads 1 -o "$dir/many.csv"; then
      echo "FAILED: $name at $np processes"; status=1; continue
    fi
    if cmp -s "$dir/one.csv" "$dir/many.csv"; then
      echo "same bits: $name at $np processes"
    else
      echo "DIFFERENT: $name at $np processes"; diff "$dir/one.csv" "$dir/many.csv" || true; status=1
    fi
  done
}
same_bits "one class, p fixed" 1 2 3 4 -- "$dir/s.fam" --freq 0.6
same_bits "one class, p estimated" 1 2 3 4 -- "$dir/s.fam" --freq estimate
same_bits "two classes, dominant and free" 2 3 -- "$dir/s.csv" --freq 0.6 --model dominant,2=free
# More processes than blocks: the processes without a block take part.
same_bits "one family on two processes" 2 -- "$dir/one.fam" --freq 0.3
same_bits "300 families (5 blocks) on six processes" 6 -- "$dir/f300.fam" --freq 0.3

# A stale copy on one node: the same name, other bytes on rank 1.
mkdir -p "$dir/rank0" "$dir/rank1"
cp "$dir/f300.fam" "$dir/rank0/in.fam"
head -n 2000 "$dir/f300.fam" > "$dir/rank1/in.fam"
set +e
mpi 2 sh -c 'cd "$0/rank$OMPI_COMM_WORLD_RANK" && exec "$1" fit in.fam --freq 0.3 -q' "$dir" "$tool" \
  > "$dir/out.txt" 2> "$dir/err.txt"
rc=$?
set -e
if [ $rc -ne 0 ] && grep -q "do not read the same input: 'in.fam'.* on rank 1" "$dir/err.txt" &&
   ! grep -q "log-likelihood" "$dir/out.txt"; then
  echo "different input on rank 1: stopped (exit $rc)"
else
  echo "DIFFERENT INPUT NOT STOPPED (exit $rc)"; cat "$dir/out.txt" "$dir/err.txt"; status=1
fi
# Standard input reaches rank 0 only.
set +e
mpi 2 "$tool" fit - --freq 0.3 -q < "$dir/f300.fam" > "$dir/out.txt" 2> "$dir/err.txt"
rc=$?
set -e
if [ $rc -ne 0 ] && grep -q "standard input" "$dir/err.txt"; then
  echo "standard input refused under MPI (exit $rc)"
else
  echo "STANDARD INPUT NOT REFUSED (exit $rc)"; cat "$dir/err.txt"; status=1
fi
# A pedigree beyond the peel's budget in rank 1's share (a closed
# population: 12 generations of 30, every child of two random parents of
# the generation before): reported as one process reports it, and with
# --skip-bad left out with the single process's bits.
awk 'BEGIN { s = 12345; for (g = 0; g < 12; g++) for (k = 0; k < 30; k++) {
         id = g * 30 + k + 1; f = 0; m = 0
         if (g > 0) { s = (s * 1103515245 + 12345) % 2147483648; f = (g - 1) * 30 + 2 * (int(s / 65536) % 15) + 1
                      s = (s * 1103515245 + 12345) % 2147483648; m = (g - 1) * 30 + 2 * (int(s / 65536) % 15) + 2 }
         print "P", id, f, m, (id % 2 == 1 ? 1 : 2), (k % 3 == 0 ? 2 : 1) } }' > "$dir/closed.fam"
cat "$dir/f300.fam" "$dir/closed.fam" > "$dir/with_closed.fam"
set +e
"$tool" fit "$dir/with_closed.fam" --freq 0.3 -q --method direct > /dev/null 2> "$dir/err_one.txt"
mpi 2 "$tool" fit "$dir/with_closed.fam" --freq 0.3 -q --method direct > "$dir/out.txt" 2> "$dir/err.txt"
rc=$?
set -e
grep '^pedpoly' "$dir/err.txt" > "$dir/err_two.txt" || true
if [ $rc -ne 0 ] && [ $rc -ne 124 ] && grep -q "its peel would need about" "$dir/err.txt" &&
   cmp -s "$dir/err_one.txt" "$dir/err_two.txt"; then
  echo "a pedigree refused in rank 1's share: reported as by one process (exit $rc)"
else
  echo "REFUSAL IN A SHARE NOT REPORTED AS BY ONE PROCESS (exit $rc)"; diff "$dir/err_one.txt" "$dir/err_two.txt"; status=1
fi
same_bits "the refused pedigree left out (--skip-bad)" 2 3 -- "$dir/with_closed.fam" --freq 0.3 --method direct --skip-bad
exit $status
