#!/bin/sh
# Runs an R script with Rscript; exits 77 (reported by ctest as skipped) when
# Rscript is not installed.
if ! command -v Rscript >/dev/null 2>&1; then
  echo "Rscript not found: R tests skipped"
  exit 77
fi
exec Rscript --vanilla "$@"
