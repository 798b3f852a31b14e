#!/usr/bin/env bash
# Installs what is missing, builds and starts Vellisk.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target vellisk
exec build/ui/vellisk
