#!/bin/bash
# probe portal: runs the probe against a stand-in portal on a private session
# bus; the settings change while it runs, and it must see both states.
set -euo pipefail
probe=$1 portal=$2
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
cat > "$dir/values.json" <<'JSON'
{"org.gnome.desktop.interface enable-animations": false,
 "org.freedesktop.appearance contrast": 1,
 "org.gnome.desktop.interface overlay-scrolling": true,
 "org.gnome.desktop.wm.preferences action-double-click-titlebar": "minimize"}
JSON
/usr/bin/python3 "$portal" "$dir/values.json" > "$dir/portal.txt" &
pid=$!
# Until the portal owns its name (or has died): a loaded machine starts it slowly.
until grep -q ready "$dir/portal.txt" 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.1; done
coproc P { "$probe"; }
read -r first <&"${P[0]}"
echo "$first"
[ "$first" = "reduce_motion=1 reduce_transparency=0 increase_contrast=1 legacy_scrollers=0" ]
read -r title <&"${P[0]}"
echo "$title"
[ "$title" = "title=Minimize" ]
cat > "$dir/values.json" <<'JSON'
{"org.gnome.desktop.interface enable-animations": true,
 "org.gnome.desktop.a11y.interface high-contrast": false,
 "org.gnome.desktop.interface overlay-scrolling": false}
JSON
# The probe refreshes until it sees what the portal now says, then prints it.
echo "reduce_motion=0 reduce_transparency=0 increase_contrast=0 legacy_scrollers=1" >&"${P[1]}"
read -r second <&"${P[0]}"
echo "$second"
[ "$second" = "reduce_motion=0 reduce_transparency=0 increase_contrast=0 legacy_scrollers=1" ]
