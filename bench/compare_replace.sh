#!/usr/bin/env bash
# Replace over a 1,000,000-line file: the engine (replace_lines) against perl and sed, in one hyperfine
# run. Build first (scripts/test.sh); installs hyperfine when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v hyperfine >/dev/null || { [ "$(id -u)" -eq 0 ] && apt-get install -y -qq hyperfine || sudo apt-get install -y -qq hyperfine; }

lines=$(mktemp --suffix=.txt)
trap 'rm -f "$lines"' EXIT
awk 'BEGIN { split("Abc abc ABC xyz", c, " ");
             for (i = 0; i < 1000000; i++)
                 printf "Export \"sheet_%d\" Into \"/srv/gis/%s/out.MIF\" Type \"MIF\"\n", i, c[i % 4 + 1] }' > "$lines"

# The three give the same output.
cmp <(build/bench/replace_lines "$lines" abc xyz 2>/dev/null) <(perl -pe 's/abc/xyz/gi' "$lines")
cmp <(build/bench/replace_lines "$lines" abc xyz 2>/dev/null) <(sed 's/abc/xyz/gI' "$lines")

hyperfine --warmup 2 --runs 10 --output=null \
    "build/bench/replace_lines $lines abc xyz" \
    "perl -pe 's/abc/xyz/gi' $lines" \
    "sed 's/abc/xyz/gI' $lines"
