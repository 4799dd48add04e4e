#!/bin/bash
# in_gige_netns.sh EXECUTABLE SCRIPT: works the window as run.sh does, from
# inside a private network namespace whose one link leads to Aravis's fake
# GigE Vision camera in a second namespace. The script finds the camera's
# address in RDV_GIGE_CAMERA, the namespace it runs in in RDV_GIGE_CAMERA_NS
# and the file holding its process id in RDV_GIGE_CAMERA_PID (a camera the
# script restarts writes its own). Exits 77 (skipped) without root, `ip` or
# the fake camera (scripts/setup.sh installs aravis-tools).
# RDV_GIGE_FAKE=virtual puts the program's own virtual GigE Vision camera
# (`simulate run --preset gige`) there instead.
set -uo pipefail
exe=$1 script=$2
fake=${RDV_GIGE_FAKE:-aravis}
tools=(ip)
[ "$fake" = aravis ] && tools+=(arv-fake-gv-camera-0.8 arv-camera-test-0.8)
missing=()
[ "$(id -u)" = 0 ] || missing+=("root")
for tool in "${tools[@]}"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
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
  ip -n "$a" addr add "$subnet.1/24" broadcast "$subnet.255" dev "$va" &&
  ip -n "$b" addr add "$subnet.2/24" broadcast "$subnet.255" dev "$vb" &&
  ip -n "$a" link set "$va" up && ip -n "$b" link set "$vb" up &&
  ip -n "$a" link set lo up && ip -n "$b" link set lo up &&
  # A second address on the host's loopback, as desktops often have: the
  # network report lists the adapter once with both.
  ip -n "$a" addr add 127.0.0.2/8 dev lo || {
  echo "skipped: no private network namespace could be made"
  exit 77
}
if [ "$fake" = virtual ]; then
  camera_log=$(mktemp)
  ip netns exec "$b" "$exe" simulate run --preset gige --bind "$subnet.2" --advertise "$subnet.2" >"$camera_log" 2>&1 &
  echo $! >"$pid_file"
  # The window connects at start: the camera answers first.
  for _ in $(seq 100); do grep -q "is ready" "$camera_log" && break; sleep 0.1; done
  grep -q "is ready" "$camera_log" || { echo "the virtual GigE camera did not start:"; cat "$camera_log"; exit 1; }
  rm -f "$camera_log"
else
  ip netns exec "$b" arv-fake-gv-camera-0.8 -i "$subnet.2" >/dev/null 2>&1 &
  echo $! >"$pid_file"
fi

export RDV_GIGE_CAMERA=$subnet.2 RDV_GIGE_CAMERA_NS=$b RDV_GIGE_CAMERA_PID=$pid_file
ip netns exec "$a" "$(dirname "$0")/run.sh" "$exe" "$script"
