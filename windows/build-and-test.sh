#!/usr/bin/env bash
# `make windows`: cross-builds jupo_lightprofile.dll and the library's tests
# with mingw-w64 into the build folder (default build-windows/), checks that
# the DLL exports exactly its seven entries, and runs the tests under wine.
#
#   windows/build-and-test.sh [build folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-windows}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
objdump=x86_64-w64-mingw32-objdump
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# Packages: the cross compiler, wine, and GoogleTest's sources.
packages=(cmake make googletest g++-mingw-w64-x86-64-posix wine64)
missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "missing packages for the Windows build; install them with:"
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}"
    exit 1
  fi
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root/windows" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
fi
cmake --build "$build" -j "$jobs"

# What a renderer can find in the DLL: the seven entries and nothing else.
expected="jupo_lprofile
jupo_lprofile_version
lprofile_lightshader
lprofile_lightshader_exit
lprofile_lightshader_init
lprofile_lightshader_version
miSetModuleHandle"
exports="$("$objdump" -p "$build/jupo_lightprofile.dll" |
  awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next } NF == 0 { table = 0 } table { print $NF }' |
  LC_ALL=C sort)"
if [ "$exports" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  echo "jupo_lightprofile.dll exports differ from its seven entries:" >&2
  diff <(LC_ALL=C sort <<<"$expected") <(printf '%s\n' "$exports") >&2 || true
  exit 1
fi
echo "jupo_lightprofile.dll exports exactly its seven entries"

# A wine prefix of our own, removed afterwards with the wine server it started.
scratch="$(mktemp -d)"
export HOME="$scratch" WINEPREFIX="$scratch/wine" WINEDEBUG=-all
# No prompts to install wine's .NET and HTML engines, which no test needs.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# Made first and quietly: its set-up messages are not the tests'.
echo "making a wine prefix in $WINEPREFIX"
"$wine" wineboot.exe -i >/dev/null 2>&1 || { echo "wine cannot make a prefix" >&2; exit 1; }

# From the build folder: the programs find the DLLs next to them, and the
# Unix paths compiled into the tests resolve on wine's Z: drive.
cd "$build"
tests=(test_*.exe)
[ -e "${tests[0]}" ] || { echo "no test programs in $build" >&2; exit 1; }
failed=()
for program in "${tests[@]}"; do
  echo "== $program (wine)"
  "$wine" "./$program" --gtest_brief=1 || failed+=("$program")
done
if ((${#failed[@]})); then
  echo "failed under wine: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#tests[@]} Windows test programs passed under wine"
