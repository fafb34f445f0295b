#!/usr/bin/env bash
# How the mlink figures in tests/cli/tool_io_test.cpp
# (FastlinkBinaryFactorsEqualMlink) were obtained, and that FASTLINK reads
# the two files as pedpoly does: binary_factors_datafile.dat puts a
# binary-factor locus (type 2; 3 alleles, 3 factors, one an allele) before
# the one-class affection locus; binary_factors_pedfile.dat is FASTLINK's
# example pedigree with three factor columns, all 0 (unknown, so the locus
# contributes a factor 1 at any recombination fraction), before the status.
# unknown accepts the files and mlink's ln L is the affection locus's alone.
#   tests/data/mlink_binary_factors.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$here/binary_factors_datafile.dat" datafile.dat
cp "$here/binary_factors_pedfile.dat" pedfile.dat
unknown >/dev/null
mlink >/dev/null
grep -m1 -A6 "LN LIKE" outfile.dat
