#!/bin/bash
# in_offline_netns.sh EXECUTABLE SCRIPT: works the window as run.sh does,
# from inside a private network namespace that has its loopback only, as an
# offline computer has: discovery cannot send its probes and says so. The
# script finds RDV_OFFLINE=1. Exits 77 (skipped) without root or `ip`.
set -uo pipefail
exe=$1 script=$2
missing=()
[ "$(id -u)" = 0 ] || missing+=("root")
command -v ip >/dev/null || missing+=("ip")
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: the offline window test needs ${missing[*]}"
  exit 77
fi

ns=rdv-offline-$$
trap 'ip netns del "$ns" 2>/dev/null' EXIT
ip netns add "$ns" && ip -n "$ns" link set lo up || {
  echo "skipped: no private network namespace could be made"
  exit 77
}
RDV_OFFLINE=1 ip netns exec "$ns" "$(dirname "$0")/run.sh" "$exe" "$script"
