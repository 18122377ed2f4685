#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine, and nothing twice.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev libsqlite3-dev libsodium-dev libzip-dev libssl-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libcpp-httplib-dev libstb-dev libpoppler-cpp-dev libpoppler-glib-dev zlib1g-dev
  xvfb xauth chromium minisign openssl python3 python3-aiosmtpd curl
  # The PDF tests read PDFs with pdftotext, pdffonts and pdfinfo, and prove with an installed Lato
  # (it has weights the embedded files lack) that no system font reaches a PDF.
  poppler-utils fonts-lato
)
# The PDF engine's helper runs on Node; Debian's own when none is installed.
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page, its test tools, the Typst addon of the PDF helper and the embedded font files come from
# the committed lock file.
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi
