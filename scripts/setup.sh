#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine, and nothing twice.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev libsqlite3-dev libsodium-dev libzip-dev zlib1g-dev libssl-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libcpp-httplib-dev libstb-dev libpoppler-cpp-dev
  libpoppler-glib-dev libexpat1-dev
  libidn2-dev gnome-keyring libsecret-tools dbus
  xvfb xauth chromium minisign openssl python3 python3-aiosmtpd curl sqlite3 zip unzip
  # The PDF tests read PDFs with pdftotext, pdffonts and pdfinfo, and prove with an installed Lato
  # (it has weights the embedded files lack) that no system font reaches a PDF.
  poppler-utils fonts-lato
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm build and test the page. One found on PATH is used as it is (it may come from
# elsewhere than Debian, npm included); Debian's packages fill in whichever is missing.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tools (Vite 8 with Rolldown, Vitest 4, jsdom 27) and the PDF helper need Node.js 20.19
# or newer, the minimum package.json's "engines" states; Debian 12's own Node.js is 18. On such a
# machine a Node.js 20 build comes from the npm registry into tools/node (pinned by its own lock
# file), and every script puts it first on PATH (node_path.sh).
node_is_new_enough() {
  node -e 'const [major, minor] = process.versions.node.split(".").map(Number);
           process.exit(major > 20 || (major === 20 && minor >= 19) ? 0 : 1)'
}
source scripts/node_path.sh
if ! node_is_new_enough; then
  echo "setup: Node.js $(node -p process.versions.node) is older than 20.19; fetching Node.js 20 into tools/node"
  npm ci --prefix tools/node --no-audit --no-fund
  source scripts/node_path.sh
  if ! node_is_new_enough; then
    echo "setup: could not put a Node.js 20.19 or newer first on PATH" >&2
    exit 1
  fi
fi

# The page, its test tools, the Typst addon of the PDF helper and the embedded font files come from
# the committed lock file.
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi
