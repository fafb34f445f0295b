#!/bin/sh
# Builds the R package r/ into a temporary directory, runs R CMD check
# --no-manual on the tarball (it must end in "Status: OK": no ERROR, WARNING
# or NOTE), installs the tarball into a temporary library and runs its
# testthat tests there, closing with "N passed, N failed".
# Exits 77 (skipped) when R is not installed. Nothing is written into the
# package directory.
# Usage: check_package.sh <package directory>
set -eu
pkgdir=$(cd "${1:?usage: check_package.sh <package directory>}" && pwd)
if ! command -v R >/dev/null 2>&1 || ! command -v Rscript >/dev/null 2>&1; then
  echo "R not found: R package check skipped"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pedpoly-r-check.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# No network: the only repository is an empty local one.
mkdir -p "$tmp/repo/src/contrib"
: >"$tmp/repo/src/contrib/PACKAGES"
echo "options(repos = c(CRAN = \"file://$tmp/repo\"))" >"$tmp/Rprofile"
export R_PROFILE="$tmp/Rprofile" R_PROFILE_USER="$tmp/Rprofile"
export _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false
export _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false
export _R_CHECK_SYSTEM_CLOCK_=false
export MAKEFLAGS="-j${JOBS:-$(nproc 2>/dev/null || echo 2)}"
export R_LIBS_USER="$tmp/no-user-library"

cd "$tmp"
echo "== R CMD build (with the vignette)"
if ! R CMD build "$pkgdir" >build.log 2>&1; then
  cat build.log
  exit 1
fi
tarball=$(ls pedpoly_*.tar.gz)
echo "built $tarball"

echo "== R CMD check --no-manual $tarball"
R CMD check --no-manual --output="$tmp" "$tarball" >check.log 2>&1 || true
status_line=$(grep '^Status:' check.log | tail -n 1 || true)
check_ok=1
if [ "$status_line" = "Status: OK" ]; then
  echo "$status_line"
else
  check_ok=0
  echo "R CMD check did not report 'Status: OK' (got '${status_line:-nothing}'); its findings:"
  # Each check that is not OK, with its explanation.
  awk '/^\* / { show = ($0 ~ /(WARNING|NOTE|ERROR)$/) } show' check.log
  out=pedpoly.Rcheck/00install.out
  if grep -q '^\* checking whether package .* can be installed \.\.\. ERROR' check.log && [ -f "$out" ]; then
    echo "---- $out"
    tail -n 40 "$out"
  fi
  [ -f pedpoly.Rcheck/tests/testthat.Rout.fail ] && { echo "---- tests"; tail -n 40 pedpoly.Rcheck/tests/testthat.Rout.fail; }
fi

echo "== install into a temporary library and run the tests"
mkdir lib
if ! R CMD INSTALL --library="$tmp/lib" "$tarball" >install.log 2>&1; then
  cat install.log
  exit 1
fi
mkdir src
tar -xzf "$tarball" -C src
cat >run_tests.R <<'RSCRIPT'
args <- commandArgs(trailingOnly = TRUE)
library(testthat)
library(pedpoly, lib.loc = args[1])
res <- as.data.frame(test_dir(args[2], reporter = "summary", stop_on_failure = FALSE,
                              stop_on_warning = FALSE))
passed <- sum(res$passed)
failed <- sum(res$failed) + sum(res$error)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1L else 0L)
RSCRIPT
tests_ok=1
Rscript run_tests.R "$tmp/lib" "$tmp/src/pedpoly/tests/testthat" || tests_ok=0

if [ $check_ok -eq 0 ]; then
  echo "FAILED: R CMD check reported '${status_line:-no status}'"
  exit 1
fi
[ $tests_ok -eq 1 ] || { echo "FAILED: testthat tests"; exit 1; }
echo "R CMD check: Status: OK; tests passed"
