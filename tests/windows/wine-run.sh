#!/usr/bin/env bash
# Runs a Windows test program under Wine in a throwaway prefix:
#   wine-run.sh PROGRAM.exe [ARGS...]
#   wine-run.sh DRIVER.sh [ARGS...]   (a script that starts programs with wine)
# A fresh prefix takes long to boot, so one booted prefix per user is kept as a
# template (QV_WINE_TEMPLATE) and copied for each run; the copy is removed
# afterwards, with every registry key and file the test made in it.
set -euo pipefail
template="${QV_WINE_TEMPLATE:-${TMPDIR:-/tmp}/qv-wine-template-$(id -u)}"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

if [ ! -e "$template/.booted" ]; then
  mkdir -p "$(dirname "$template")"
  exec 9>"$template.lock"
  flock 9
  if [ ! -e "$template/.booted" ]; then
    rm -rf "$template"
    WINEPREFIX="$template" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$template" wineserver -w
    touch "$template/.booted"
  fi
  flock -u 9
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/qv-wine.XXXXXX")
cleanup() {
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
cp -a "$template/." "$prefix/"
export WINEPREFIX="$prefix"
status=0
case "$1" in
  *.sh) "$@" || status=$? ;;  # a driver that starts the program itself
  *)
    # A test program always writes before it ends; one that failed without a
    # word never started (Wine itself failed to bring it up, seen rarely when
    # prefixes start side by side) and gets one more start.
    output="$prefix.out"
    wine "$@" >"$output" 2>&1 || status=$?
    if [ "$status" -ne 0 ] && [ ! -s "$output" ]; then
      echo "wine-run: $1 ended with $status before writing anything; starting it once more"
      WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
      status=0
      wine "$@" >"$output" 2>&1 || status=$?
    fi
    cat "$output"
    rm -f "$output"
    ;;
esac
exit "$status"
