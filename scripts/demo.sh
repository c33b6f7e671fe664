#!/usr/bin/env bash
# The utility's whole job on this machine: a local repository server, an agent
# whose Reader 11 installation source is missing, and reader-repair fixing it.
#   scripts/demo.sh             the Linux program, its registry in a file
#   scripts/demo.sh --windows   the Windows program under Wine, on Wine's registry
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=0
if [ "${1:-}" = "--windows" ]; then windows=1; fi
"$root/scripts/setup-deps.sh"

if [ "$windows" -eq 1 ]; then
  build="${QV_DEMO_BUILD:-$root/build-windows}"
  # Builds, then runs this script again inside a throwaway Wine prefix.
  if [ -z "${QV_DEMO_IN_WINE:-}" ]; then
    "$root/scripts/build-windows.sh" "$build" >/dev/null
    QV_DEMO_IN_WINE=1 QV_DEMO_BUILD="$build" exec "$root/tests/windows/wine-run.sh" "$0" --windows
  fi
else
  build="${QV_DEMO_BUILD:-$root/build}"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" --target reader-repair >/dev/null
fi

work=$(mktemp -d)
# shellcheck source=scripts/lib/repository.sh
source "$root/scripts/lib/repository.sh"
cleanup() {
  stop_repository
  rm -rf "$work"
}
trap cleanup EXIT
make_repository
serve_repository

if [ "$windows" -eq 1 ]; then
  # The agent in C:\QV Agent\ with its archiver in bin\, its settings in the
  # registry of the Wine prefix.
  agent_dos='C:\QV Agent\'
  agent="$WINEPREFIX/drive_c/QV Agent/"
  mkdir -p "$agent/bin" "$WINEPREFIX/drive_c/old source"
  cp "$build/tools/7za.exe" "$agent/bin/7za.exe"
  registry_settings "${agent_dos//\\/\\\\}" "AcroRead.msi" 'C:\\old source' > "$work/settings.reg"
  wine regedit /S "$work/settings.reg"
  sources() {
    rm -f "$work/export.reg"
    wine regedit /E "$work/export.reg" "$product_key\\Net"
    iconv -f UTF-16LE -t UTF-8 "$work/export.reg" | sed '1s/^\xEF\xBB\xBF//' | show_sources
  }
  program=(wine "$build/app/reader-repair.exe")
  where="the Wine registry of $WINEPREFIX"
else
  # The agent in $work/agent/ with the archiver in bin/; the registry a file.
  agent="$work/agent/"
  mkdir -p "$agent/bin" "$work/old-source"
  ln -s "$(command -v 7za)" "$agent/bin/7za"
  registry="$work/registry.reg"
  registry_settings "$agent" "AcroRead.msi" "$work/old-source" > "$registry"
  sources() { show_sources < "$registry"; }
  export QV_REGISTRY_FILE="$registry" QV_KEY_CONTAINER_DIR="$work/keys"
  program=("$build/app/reader-repair")
  where="registry $registry"
fi

echo "== Reader source list before:"
sources
echo "== reader-repair ($where, repository http://127.0.0.1:$port/)"
set +e
"${program[@]}"
code=$?
set -e
echo "== exit code: $code"
echo "== Reader source list after:"
sources
echo "== patches folder $agent""patches/:"
ls -l "$agent/patches" 2>/dev/null | tail -n +2 | awk '{print "  " $5 "\t" $9}'
if cmp -s "$agent/patches/AcroRead.msi" "$payload/AcroRead.msi" && cmp -s "$agent/patches/Data1.cab" "$payload/Data1.cab"; then
  echo "== Shown: the missing AcroRead.msi was downloaded, unpacked into the patches folder identical to the originals, and the source list now points there."
else
  echo "== Shown: the repair did not complete (see the lines above)."
fi
