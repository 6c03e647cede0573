#!/usr/bin/env bash
# scripts/install-deps with fake package tools on the PATH: its exit status
# when nothing is missing, when a package is missing (with and without an
# existing invoke-rc.d policy file) and when the install fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bin"

# dpkg-query: every package is installed except the one named in $FAKE_MISSING.
cat >"$WORK/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
pkg=${!#}
if [[ $pkg == "${FAKE_MISSING:-}" ]]; then exit 1; fi
printf 'install ok installed'
FAKE
# apt-get: logs its arguments and whether the policy file existed meanwhile.
cat >"$WORK/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$* policy=$([[ -e $ORVANDEL_POLICY_RC ]] && echo yes || echo no)" >>"$FAKE_LOG"
if [[ $1 == install && -n ${FAKE_FAIL:-} ]]; then exit 100; fi
exit 0
FAKE
chmod +x "$WORK/bin/"*

failures=0
check() {  # name, expected status, env assignments...
  local name=$1 want=$2 got=0
  shift 2
  : >"$WORK/log"
  env PATH="$WORK/bin:$PATH" FAKE_LOG="$WORK/log" ORVANDEL_POLICY_RC="$WORK/policy-rc.d" "$@" \
    "$ROOT/scripts/install-deps" >"$WORK/out" 2>&1 || got=$?
  if ((got != want)); then
    echo "FAIL $name: exit $got, expected $want"; cat "$WORK/out"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

rm -f "$WORK/policy-rc.d"
check "nothing missing" 0
if [[ -s $WORK/log ]]; then echo "FAIL nothing missing: apt-get ran"; failures=$((failures + 1)); fi

check "a package missing, no policy file" 0 FAKE_MISSING=cmake
grep -q '^install .*cmake policy=yes$' "$WORK/log" || { echo "FAIL: install did not run under the policy file"; failures=$((failures + 1)); }
[[ ! -e $WORK/policy-rc.d ]] || { echo "FAIL: the policy file made for the install was left behind"; failures=$((failures + 1)); }

printf '#!/bin/sh\nexit 0\n' >"$WORK/policy-rc.d"
check "a package missing, policy file already there" 0 FAKE_MISSING=cmake
grep -q 'exit 0' "$WORK/policy-rc.d" || { echo "FAIL: the machine's own policy file was touched"; failures=$((failures + 1)); }

rm -f "$WORK/policy-rc.d"
check "the install fails" 1 FAKE_MISSING=cmake FAKE_FAIL=1
grep -q 'apt-get install failed' "$WORK/out" || { echo "FAIL: no message on a failed install"; failures=$((failures + 1)); }
[[ ! -e $WORK/policy-rc.d ]] || { echo "FAIL: policy file left after a failed install"; failures=$((failures + 1)); }

if ((failures)); then
  echo "install-deps.test: $failures failure(s)" >&2
  exit 1
fi
echo "install-deps.test: all passed"
exit 0
