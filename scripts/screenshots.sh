#!/usr/bin/env bash
# Takes the README's pictures of each page from the real window, under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target vellisk_screenshots
mkdir -p docs/screenshots
xvfb-run -a -s "-screen 0 1280x1024x24" build/tools/vellisk_screenshots docs/screenshots

# The smallest window, at twice the scale: the Output and Structure pages.
small=$(mktemp -d)
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1280x1024x24" build/tools/vellisk_screenshots "$small" 480x240
cp "$small/output.png" docs/screenshots/output-smallest-scale2.png
cp "$small/structure.png" docs/screenshots/structure-smallest-scale2.png
rm -r "$small"
ls -l docs/screenshots

# The window maximised on common screens, under a window manager, frame included.
for size in 800x600 1366x768 1920x1080; do
    xvfb-run -a -s "-screen 0 ${size}x24" bash -c \
        'openbox & wm=$!; sleep 1; build/tools/vellisk_screenshots docs/screenshots --screen; kill $wm'
done
ls -l docs/screenshots
