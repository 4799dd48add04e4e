#!/bin/bash
# probe portal: file dialogs through a stand-in portal on a private session bus.
set -euo pipefail
probe=$1 portal=$2
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
echo '{}' > "$dir/values.json"
/usr/bin/python3 "$portal" "$dir/values.json" > "$dir/portal.txt" &
pid=$!
# Until the portal owns its name (or has died): a loaded machine starts it slowly.
until grep -q ready "$dir/portal.txt" 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.1; done
"$probe" > "$dir/out.txt"
cat "$dir/out.txt"
diff -u - "$dir/out.txt" <<'OUT'
'/data/caps/OpenFile chosen *.png,*.jpg'
'/tmp/SaveFile frame 1.tiff '
'/tmp/OpenFile folder '
cancelled
OUT
