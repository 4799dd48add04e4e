#!/bin/bash
# probe fallback: with no desktop portal on a private session bus, Qt's own
# file dialog answers in a widgets application; without widgets no dialog
# can be shown and the window is told why.
set -euo pipefail
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
QT_QPA_PLATFORM=offscreen "$probe" --without-portal "$dir" > "$dir/out.txt" 2> "$dir/err.txt"
cat "$dir/out.txt"
diff -u - "$dir/out.txt" <<OUT
shown in $dir [Images (*.png *.jpg)]: '$dir/open Open.png'
shown in $dir [All Files (*)]: proposed frame 1.tiff, '$dir/save Save'
shown in $dir [All Files (*)]: '$dir'
cancelled
OUT
"$probe" --no-widgets "$dir" > "$dir/none.txt" 2> "$dir/err.txt"
cat "$dir/none.txt"
test "$(grep -c '^window 7 told: the desktop portal answered ' "$dir/none.txt")" = 4
test "$(grep -c '^cancelled$' "$dir/none.txt")" = 4
grep -q 'rudivedava: no file dialog: the desktop portal answered' "$dir/err.txt"
