#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev sqlite3 nlohmann-json3-dev libssl-dev libargon2-dev
  libgtest-dev libgmock-dev libbenchmark-dev time
  libxlsxwriter-dev liblitehtml-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core poppler-utils unzip
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev webkit2gtk-driver xvfb xauth python3-selenium python3-xlib
  dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
