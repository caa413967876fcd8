#!/usr/bin/env bash
# Installs the packages of the given groups of packages/debian.txt that are
# missing (as root, with apt-get), or names them and fails when not root.
#
#   packages/install.sh GROUP...      e.g. build, windows, fuzz
set -euo pipefail
list="$(dirname "$0")/debian.txt"
(($#)) || { echo "usage: $0 GROUP..." >&2; exit 2; }

wanted=()
for group in "$@"; do
  found=0
  while read -r g package _; do
    [ "$g" = "$group" ] || continue
    found=1
    wanted+=("$package")
  done < <(grep -v '^[[:space:]]*\(#\|$\)' "$list")
  ((found)) || { echo "$list: no group '$group'" >&2; exit 2; }
done

missing=()
for p in "${wanted[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
((${#missing[@]})) || exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "missing packages ($*); install them with:"
  echo "  sudo apt-get install --no-install-recommends ${missing[*]}"
  exit 1
fi
