#!/usr/bin/env bash
# scripts/install-deps with stand-ins for dpkg-query, id and apt-get: as a
# user it prints the one apt-get line for the missing packages and fails;
# as root it installs exactly those; with nothing missing it does nothing.
set -euo pipefail
script=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
# Every package is installed except those listed in $MISSING.
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
pkg=${!#}
for m in $MISSING; do [ "$m" = "$pkg" ] && exit 1; done
printf 'install ok installed'
STUB
cat >"$stubs/id" <<'STUB'
#!/usr/bin/env bash
echo "$FAKE_UID"
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$APT_LOG"
STUB
chmod +x "$stubs"/*
export PATH="$stubs:$PATH" APT_LOG="$stubs/apt.log"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Nothing missing: silent success, no apt-get.
out=$(MISSING="" FAKE_UID=1000 "$script" 2>&1) || fail "nothing missing should succeed: $out"
[ -z "$out" ] || fail "nothing missing should print nothing: $out"

# As a user: the apt-get line, exit 1, nothing installed.
if out=$(MISSING="libcli11-dev nlohmann-json3-dev" FAKE_UID=1000 "$script" --tool 2>&1); then fail "a user cannot install"; fi
grep -q "apt-get install -y libcli11-dev nlohmann-json3-dev" <<<"$out" || fail "no apt-get line: $out"
[ ! -e "$APT_LOG" ] || fail "apt-get ran for a user"

# --tool does not ask for the test packages.
out=$(MISSING="libgtest-dev libnlopt-dev" FAKE_UID=1000 "$script" --tool 2>&1) || fail "--tool needs no gtest or NLopt: $out"

# As root: update, then install exactly the missing ones.
MISSING="nlohmann-json3-dev r-base-core" FAKE_UID=0 "$script" >/dev/null 2>&1 || fail "root install failed"
grep -q "^apt-get update" "$APT_LOG" || fail "no apt-get update"
grep -q "install -y -qq --no-install-recommends nlohmann-json3-dev r-base-core$" "$APT_LOG" || fail "wrong install: $(cat "$APT_LOG")"
echo "install-deps: 1 passed, 0 failed"
