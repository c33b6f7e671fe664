#!/usr/bin/env bash
# Builds reader-repair and runs it against a registry file in a temporary
# folder, then shows its exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" --target reader-repair

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Windows Registry Editor Version 5.00\r\n\r\n' > "$work/registry.reg"
export QV_REGISTRY_FILE="$work/registry.reg"

echo "== reader-repair (registry: $QV_REGISTRY_FILE)"
set +e
"$build/app/reader-repair"
code=$?
set -e
echo "== exit code: $code"
