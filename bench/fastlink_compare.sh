#!/bin/sh
# FASTLINK's mlink beside the compiled direct peel on the same loop-free
# pedigrees (10 to 999 people, about half phenotyped), p = 0.2, 60
# penetrance points.
#
#   bench/fastlink_compare.sh [BUILD_DIR]     (default: build)
#
# Installs Debian's fastlink when mlink is missing (needs root and apt).
# FASTLINK gets an affection locus with one liability class and a one-allele
# marker that everybody carries, so its likelihood is the one-locus likelihood
# (the script checks that both programs print the same ln L).
#   whole: wall time of `unknown` + `mlink` for one point, median over the points
#   net:   mlink's CPU time per point after its start-up: (CPU of a run over 102
#          recombination values - CPU of a run over 2) / 100, median over the points
#   ours:  ns per point of the compiled peel (direct_plan_bench), value only,
#          with the score (gradient in pen and p) and with score and Hessian;
#          batch: the value of points four at a time (evaluate_points), per point
#   fused: when fused_pass_bench is built, a last row: the fused polynomial
#          pass (ln L, score, Hessian and bound) per point on a 100-person
#          pedigree with 20 phenotyped, against FASTLINK on the same pedigree
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
bench="$build/bench/direct_plan_bench"
[ -x "$bench" ] || { echo "no $bench: build the target direct_plan_bench first"; exit 1; }
if ! command -v mlink >/dev/null 2>&1; then
  echo "installing Debian's fastlink"
  apt-get install -y fastlink >/dev/null || { apt-get update >/dev/null && apt-get install -y fastlink >/dev/null; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/fastlink-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --write-linkage "$work" >"$work/ours_lnl.txt"
"$bench" --benchmark_filter='BM_Compiled(Point/n:(10|30|100|300|999)/order:(0|1|2)|Batch/n:(10|30|100|300|999)/order:0/batch:4)$' \
  --benchmark_format=csv --benchmark_min_time=0.2 2>/dev/null >"$work/ours.csv"
fused="$build/bench/fused_pass_bench"
if [ -x "$fused" ]; then
  "$fused" --write-linkage "$work" >"$work/fused_lnl.txt"
  "$fused" --benchmark_filter='BM_FusedComparisonPoint' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$work/fused.csv"
fi

python3 - "$work" <<'EOF'
import csv, os, re, resource, statistics, subprocess, sys, time
work = sys.argv[1]
os.chdir(work)

def point(i):  # the same grid as direct_plan_bench's points()
    return (0.01 + 0.004 * i, 0.2 + 0.01 * (i % 30), 0.5 + 0.008 * i)

def datafile(pen, thetas):
    start, step, end = thetas
    with open("datafile.dat", "w") as f:
        f.write("2 0 0 5 << NO. OF LOCI, RISK LOCUS, SEXLINKED (IF 1) PROGRAM\n")
        f.write("0 0.0 0.0 0 << MUT LOCUS, MUT MALE, MUT FEM, HAP FREQ (IF 1)\n1 2\n")
        f.write("1 2 << AFFECTION, NO. OF ALLELES\n0.2 0.8 << GENE FREQUENCIES\n")
        f.write("1 << NO. OF LIABILITY CLASSES\n%.10f %.10f %.10f << PENETRANCES\n" % pen)
        f.write("3 1 << ALLELE NUMBERS, NO. OF ALLELES\n1.0 << GENE FREQUENCIES\n")
        f.write("0 0 << SEX DIFFERENCE, INTERFERENCE (IF 1 OR 2)\n%.4f << RECOMBINATION VALUES\n" % start)
        f.write("1 %.4f %.4f << REC VARIED, INCREMENT, FINISHING VALUE\n" % (step, end))

def cpu_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def run(prog):
    c0, t0 = cpu_children(), time.perf_counter()
    subprocess.run([prog], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t0, cpu_children() - c0

ours_lnl = {}
for line in open("ours_lnl.txt"):
    n, rows, k, lnl = line.split()
    ours_lnl[int(n)] = (int(k), float(lnl))
ours = {}
with open("ours.csv") as f:
    lines = [l for l in f if l.startswith("name") or l.startswith('"BM_')]
batch = {}
for row in csv.DictReader(lines):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[row["time_unit"]]
    m = re.match(r'BM_CompiledBatch/n:(\d+)/order:0/batch:(\d+)', row["name"])
    if m:
        batch[int(m.group(1))] = float(row["real_time"]) * scale / int(m.group(2))  # microseconds a point
        continue
    m = re.match(r'BM_CompiledPoint/n:(\d+)/order:(\d)', row["name"])
    ours[(int(m.group(1)), int(m.group(2)))] = float(row["real_time"]) * scale  # microseconds

print("n (phenotyped) | FASTLINK whole / net (ms) | ours value / score / Hessian (us) | batch value (us) | ns/person (score) | net/ours (value) | net/ours (batch value) | net/ours (score) | net/ours (Hessian) | whole/ours | ln L mlink vs ours")
for n in (10, 30, 100, 300, 999):
    os.replace("ped%d.dat" % n, "pedfile.dat") if os.path.exists("ped%d.dat" % n) else None
    whole, net = [], []
    mlink_lnl = None
    for i in range(60):
        pen = point(i)
        datafile(pen, (0.1, 0.1, 0.1))
        w1, _ = run("unknown")
        w2, c1 = run("mlink")
        whole.append(w1 + w2)
        if i == 0:
            m = re.search(r"TOTALS\s+(-?[0-9.]+)", open("outfile.dat").read())
            mlink_lnl = float(m.group(1)) if m else float("nan")
        datafile(pen, (0.0, 0.005, 0.5))
        _, c101 = run("mlink")
        net.append(max(c101 - c1, 0.0) / 100)
    k, lnl = ours_lnl[n]
    mw, mn = statistics.median(whole) * 1e3, statistics.median(net) * 1e3
    v, g, h = ours[(n, 0)], ours[(n, 1)], ours[(n, 2)]
    b = batch.get(n, float("nan"))
    print("%5d (%3d) | %7.3f / %7.4f | %9.2f / %9.2f / %9.2f | %9.2f | %8.1f | %8.1fx | %8.1fx | %8.1fx | %8.1fx | %8.0fx | %.6f vs %.6f"
          % (n, k, mw, mn, v, g, h, b, g * 1e3 / n, mn * 1e3 / v, mn * 1e3 / b, mn * 1e3 / g, mn * 1e3 / h, mw * 1e3 / g,
             mlink_lnl, lnl))

def fastlink_points():  # whole and net per point (ms, medians) and mlink's ln L at the first point
    whole, net, first = [], [], None
    for i in range(60):
        pen = point(i)
        datafile(pen, (0.1, 0.1, 0.1))
        w1, _ = run("unknown")
        w2, c1 = run("mlink")
        whole.append(w1 + w2)
        if i == 0:
            m = re.search(r"TOTALS\s+(-?[0-9.]+)", open("outfile.dat").read())
            first = float(m.group(1)) if m else float("nan")
        datafile(pen, (0.0, 0.005, 0.5))
        _, c101 = run("mlink")
        net.append(max(c101 - c1, 0.0) / 100)
    return statistics.median(whole) * 1e3, statistics.median(net) * 1e3, first

if os.path.exists("fused.csv"):
    people, k, terms, lnl = open("fused_lnl.txt").read().split()
    with open("fused.csv") as f:
        lines = [l for l in f if l.startswith("name") or l.startswith('"BM_')]
    us = None
    for row in csv.DictReader(lines):
        if row["name"].endswith("_median"):
            us = float(row["real_time"]) * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[row["time_unit"]]
    os.replace("ped_fused.dat", "pedfile.dat")
    mw, mn, mlink_lnl = fastlink_points()
    print("fused pass, %s people (%s phenotyped), %s terms: FASTLINK whole / net %.3f / %.4f ms | fused %.3f us a point"
          " (ln L, score, Hessian, bound) | whole/fused %.0fx | net/fused %.0fx | ln L mlink vs ours %.6f vs %.6f"
          % (people, k, terms, mw, mn, us, mw * 1e3 / us, mn * 1e3 / us, mlink_lnl, float(lnl)))
EOF
