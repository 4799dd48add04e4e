#!/bin/bash
# in_gige_netns.sh EXECUTABLE SCRIPT: works the window as run.sh does, from
# inside a private network namespace whose one link leads to Aravis's fake
# GigE Vision camera in a second namespace. The script finds the camera's
# address in RDV_GIGE_CAMERA, the namespace it runs in in RDV_GIGE_CAMERA_NS
# and the file holding its process id in RDV_GIGE_CAMERA_PID (a camera the
# script restarts writes its own). Exits 77 (skipped) without root, `ip` or
# the fake camera (scripts/setup.sh installs aravis-tools).
set -uo pipefail
exe=$1 script=$2
missing=()
[ "$(id -u)" = 0 ] || missing+=("root")
for tool in ip arv-fake-gv-camera-0.8 arv-camera-test-0.8; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: the GigE window test needs ${missing[*]}"
  exit 77
fi

tag=$$
a=rdv-arvw-$tag-a b=rdv-arvw-$tag-b
subnet=10.78.$((tag % 250))
pid_file=$(mktemp)
cleanup() {
  local pid
  pid=$(cat "$pid_file" 2>/dev/null)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  ip netns del "$a" 2>/dev/null
  ip netns del "$b" 2>/dev/null
  rm -f "$pid_file"
}
trap cleanup EXIT
va=rdvwa$((tag % 100000)) vb=rdvwb$((tag % 100000))
ip netns add "$a" && ip netns add "$b" &&
  ip link add "$va" netns "$a" type veth peer name "$vb" netns "$b" &&
  ip -n "$a" addr add "$subnet.1/24" dev "$va" && ip -n "$b" addr add "$subnet.2/24" dev "$vb" &&
  ip -n "$a" link set "$va" up && ip -n "$b" link set "$vb" up &&
  ip -n "$a" link set lo up && ip -n "$b" link set lo up || {
  echo "skipped: no private network namespace could be made"
  exit 77
}
ip netns exec "$b" arv-fake-gv-camera-0.8 -i "$subnet.2" >/dev/null 2>&1 &
echo $! >"$pid_file"

export RDV_GIGE_CAMERA=$subnet.2 RDV_GIGE_CAMERA_NS=$b RDV_GIGE_CAMERA_PID=$pid_file
ip netns exec "$a" "$(dirname "$0")/run.sh" "$exe" "$script"
