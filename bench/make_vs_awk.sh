#!/usr/bin/env bash
# vellisk make against an awk one-liner that writes the same bytes: a million names from a list, two body
# lines. Runs both in turn, compares their bytes, and prints the times, the ratio and vellisk's peak
# memory against the script's size plus the names' size.
#   bench/make_vs_awk.sh [path/to/vellisk] [runs]
set -euo pipefail
vellisk=${1:-build/ui/vellisk}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "/srv/gis/data/folder%03d/table_%07d.tab\n", i % 1000, i }' \
    > "$work/list"
cat > "$work/two.vellisk" <<'RECIPE'
{"format": "vellisk-recipe", "version": 1, "outputName": "out.txt", "lineBreaks": "LF",
 "body": ["Open Table \"%$!\" Interactive", "Export \"$\" Into \"%$.MIF\" Type \"MIF\""]}
RECIPE
oneliner='{ p = $0; sub(/[^\/]*$/, "", p); f = substr($0, length(p) + 1); e = ""; n = f
  if (match(f, /\.[^.]*$/)) { e = substr(f, RSTART); n = substr(f, 1, RSTART - 1) }
  printf "Open Table \"%s%s%s\" Interactive\nExport \"%s\" Into \"%s%s.MIF\" Type \"MIF\"\n", p, n, e, n, p, n }'

seconds() { /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null; cat "$work/time"; }
for run in $(seq "$runs"); do
    read -r made peak < <(seconds "$vellisk" make "$work/two.vellisk" --files-from="$work/list" -o "$work/made")
    read -r awked _ < <(seconds sh -c "awk '$oneliner' '$work/list' > '$work/awked'")
    cmp -s "$work/made" "$work/awked" || { echo "the bytes differ" >&2; exit 1; }
    sizes=$(( ($(stat -c %s "$work/made") + $(stat -c %s "$work/list")) / 1024 ))
    echo "run $run: vellisk make ${made} s, awk ${awked} s, ratio $(echo "scale=2; $made / $awked" | bc)," \
         "peak ${peak} KiB = $(echo "scale=2; $peak / $sizes" | bc) x (script + names)"
done
