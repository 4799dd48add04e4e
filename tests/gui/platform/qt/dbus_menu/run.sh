#!/bin/bash
# probe registrar: the global menu read by a stand-in registrar on a private
# session bus, then, with no registrar on the bus, not exported at all.
set -euo pipefail
probe=$1 registrar=$2
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
"$probe" --alone > "$dir/alone.txt"
cat "$dir/alone.txt"
diff -u - "$dir/alone.txt" <<'OUT'
window 3 not exported
window 9 not exported
object absent
OUT
/usr/bin/python3 "$registrar" > "$dir/registrar.txt" &
pid=$!
# Until the registrar owns its name (or has died): a loaded machine starts it slowly.
until grep -q ready "$dir/registrar.txt" 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.1; done
"$probe" > "$dir/probe.txt"
wait $pid
cat "$dir/probe.txt" "$dir/registrar.txt"
diff -u - "$dir/probe.txt" <<'OUT'
window 3 exported
window 9 not exported
object at /MenuBar/3
clicked 7
clicked 4
OUT
diff -u - "$dir/registrar.txt" <<'OUT'
ready
registered window 0x4a00007 at /MenuBar/3
version 3
layout revision 1
0 children-display=submenu
  1 children-display=submenu enabled=True label=_File
    2 enabled=True label=Capture and Save shortcut=[['Control', 's']]
    3 type=separator
    4 enabled=True label=Quit shortcut=[['Control', 'q']]
  5 children-display=submenu enabled=True label=_View
    6 enabled=False label=Undo
    7 enabled=True label=Show Histogram toggle-state=0 toggle-type=checkmark
unknown id: No menu entry has the id 99; read the layout again
updated 2 enabled=False label=Capture and Save shortcut=[['Control', 's']]
updated 6 enabled=True label=Undo Edit ExposureTime
updated 7 enabled=True label=Show Histogram toggle-state=1 toggle-type=checkmark
layout revision 1
0 children-display=submenu
  1 children-display=submenu enabled=True label=_File
    2 enabled=False label=Capture and Save shortcut=[['Control', 's']]
    3 type=separator
    4 enabled=True label=Quit shortcut=[['Control', 'q']]
  5 children-display=submenu enabled=True label=_View
    6 enabled=True label=Undo Edit ExposureTime
    7 enabled=True label=Show Histogram toggle-state=1 toggle-type=checkmark
group ([(6, {'label': 'Undo Edit ExposureTime'}), (7, {'label': 'Show Histogram'})],)
OUT
