#!/usr/bin/env bash
# Installs what building, testing and running Vellisk needs on Debian, skipping what is already there.
# Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake
    qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
    libqscintilla2-qt6-dev
    libgl-dev libxkbcommon-dev libxcb1-dev
    libbenchmark-dev
    xvfb xauth openbox
    desktop-file-utils dpkg-dev file
    appstream groff-base shared-mime-info
    fonts-dejavu-core
    parallel dash
    acl libcap2-bin
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
