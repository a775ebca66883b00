#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not installed yet.
# Runs apt-get update only when something is missing; needs root (or sudo).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
while read -r name; do
  name=${name%%#*}; name=${name//[[:space:]]/}
  [ -z "$name" ] && continue
  if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$name")
  fi
done < "$here/packages.txt"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The downloaded packages are installed now; kept, they take over a gigabyte the build needs.
  $sudo apt-get clean
fi
# Node.js and npm run the tests' outside clients (the MCP SDK, a WebVTT parser). A machine may
# carry its own Node.js with npm inside; Debian's packages only where either command is missing.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Installing: nodejs npm"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
# A decimal-comma locale, so the tests can show that files never depend on LC_NUMERIC.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || echo "note: no de_DE.UTF-8 locale; the locale tests compile their own"
fi
