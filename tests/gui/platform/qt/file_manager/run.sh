#!/bin/bash
# run.sh PROBE FAKE: the probe against a stand-in file manager service on
# three private session buses: one that starts the service when asked, one
# where it runs and refuses, one without any.
set -euo pipefail
probe=$1 fake=$2
dir=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$dir"' EXIT

# A private bus NAME that starts the services described in SERVICES.
start_bus() {
  local name=$1 services=$2
  mkdir -p "$services"
  cat > "$dir/$name.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/$name.socket</listen>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/$name.conf" --nofork --print-address=3 3>"$dir/$name.address" &
  pids+=($!)
  until [ -s "$dir/$name.address" ]; do sleep 0.05; done
}
address() { head -1 "$dir/$1.address"; }

mkdir -p "$dir/line 3"
file="$dir/line 3/shot é.png"
touch "$file"

# Started by the bus on the first call, as a desktop's file manager that
# is not running yet.
mkdir -p "$dir/services"
cat > "$dir/services/org.freedesktop.FileManager1.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.FileManager1
Exec=/usr/bin/python3 $fake $dir/record
SERVICE
start_bus startable "$dir/services"
said=$(DBUS_SESSION_BUS_ADDRESS=$(address startable) "$probe" "$file" "$dir/record")
echo "started on demand: $said"
[ "$said" = shown ]
expected=$(printf 'ShowItems\nfile://%s/line%%203/shot%%20%%C3%%A9.png\nstartup=\n' "$dir")
diff <(echo "$expected") "$dir/record"

# Running, and refusing.
start_bus refusing "$dir/no-services"
DBUS_SESSION_BUS_ADDRESS=$(address refusing) /usr/bin/python3 "$fake" "$dir/refused" refuse > "$dir/fake.txt" &
pids+=($!)
until grep -q ready "$dir/fake.txt" 2>/dev/null || ! kill -0 "${pids[-1]}" 2>/dev/null; do sleep 0.1; done
said=$(DBUS_SESSION_BUS_ADDRESS=$(address refusing) "$probe" "$file" "$dir/refused")
echo "refusing: $said"
[ "$said" = "failed=the folder cannot be shown" ]

# No file manager on the bus at all.
start_bus empty "$dir/no-services"
said=$(DBUS_SESSION_BUS_ADDRESS=$(address empty) "$probe" "$file" "$dir/never")
echo "without one: $said"
[ "$said" = absent ]
