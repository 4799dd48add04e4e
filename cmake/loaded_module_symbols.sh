#!/bin/sh
# loaded_module_symbols.sh MODULE NM OPTIONS DYNAMIC_LIST STAMP
#   Lists what a module loaded on first use takes from the executable:
#   OPTIONS gets a --require-defined line for every symbol the module leaves
#   undefined that none of its own shared libraries defines, so that the
#   executable's link pulls it in (or fails naming it); DYNAMIC_LIST gets
#   those and the module's own weak and unique objects (error codes, type
#   information, guarded statics), which the executable exports so that the
#   module binds to the executable's one copy of each. A list whose content
#   is unchanged keeps its time, so the executable relinks only when the
#   module's needs change.
set -eu
module=$1 nm=$2 options=$3 dynamic_list=$4 stamp=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Names defined by every shared library the module needs, as the loader finds them.
ldd "$module" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p' | while read -r library; do
  "$nm" -D --defined-only "$library" | awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }'
done | sort -u >"$work/provided"

# "  U name@VERSION" for undefined names, "address kind name" for defined ones.
"$nm" -D "$module" | awk '{ name = $NF; sub(/@.*/, "", name); kind = (NF == 2) ? $1 : $2; print kind, name }' >"$work/all"
awk '$1 == "U" || $1 == "w" || $1 == "v" { print $2 }' "$work/all" | sort -u | comm -23 - "$work/provided" >"$work/taken"
awk '$1 == "U" { print $2 }' "$work/all" | sort -u | comm -12 - "$work/taken" |
  sed 's/^/--require-defined=/' >"$work/options"
{
  echo "{"
  { cat "$work/taken"; awk '$1 == "u" || $1 == "V" { print $2 }' "$work/all"; } | sort -u | sed 's/.*/  &;/'
  echo "};"
} >"$work/list"

cmp -s "$work/options" "$options" 2>/dev/null || cp "$work/options" "$options"
cmp -s "$work/list" "$dynamic_list" 2>/dev/null || cp "$work/list" "$dynamic_list"
touch "$stamp"
