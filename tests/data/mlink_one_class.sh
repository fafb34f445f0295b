#!/usr/bin/env bash
# How the mlink figures in tests/cli/tool_io_test.cpp (FastlinkOneClassEqualsMlink)
# were obtained: FASTLINK's example pedigree with a one-class affection
# locus, evaluated by FASTLINK's own mlink (Debian package fastlink).
#   tests/data/mlink_one_class.sh "0.05 0.5 0.9"
# The data file keeps the affection locus (allele frequencies 0.9915,
# 0.0085) with one liability class, and a marker with a single allele
# (frequency 1, every genotype unknown) that contributes a factor 1: mlink
# needs two loci. The pedigree file keeps columns 1-9 and the status.
set -euo pipefail
pens=${1:-"1.0000 0.1400 0.0000"}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >datafile.dat <<DAT
2 0 0 5 << NO. OF LOCI, RISK LOCUS, SEXLINKED (IF 1) PROGRAM
0 0.0 0.0 0 << MUT LOCUS, MUT MALE, MUT FEM, HAP FREQ (IF 1)
1 2
1 2 << AFFECTION, NO. OF ALLELES
0.991500 0.008500 << GENE FREQUENCIES
1 << NO. OF LIABILITY CLASSES
$pens << PENETRANCES
3 1 << ALLELE NUMBERS, NO. OF ALLELES
1.000000 << GENE FREQUENCIES
0 0 << SEX DIFFERENCE, INTERFERENCE (IF 1 OR 2)
0.10000 << RECOMBINATION VALUES
1 0.10000 0.20000 << REC VARIED, INCREMENT, FINISHING VALUE
DAT
awk '{printf "%s %s %s %s %s %s %s %s %s  %s  0 0\n",$1,$2,$3,$4,$5,$6,$7,$8,$9,$12}' \
  "$here/fastlink_pedfile.dat" >pedfile.dat
unknown >/dev/null
mlink >/dev/null
grep -m1 -A6 "LN LIKE" outfile.dat
