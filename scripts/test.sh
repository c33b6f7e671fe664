#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, and runs every test; builds
# Release with gcc (static libraries, build-release/) and with clang (shared
# libraries, build-shared/), runs the unit tests of each and checks that each
# installs into a library others can build on; cross-builds the Windows
# program in build-windows/ and runs its tests under Wine (QV_SKIP_WINDOWS=1
# leaves that out); then fuzzes every parser. Every build treats warnings as
# errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"

# Compiles are cached outside the clone, so that a later run on the same
# machine recompiles only what changed; paths inside the clone are hashed
# relative to it, so another clone of the tree hits the same entries.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zorrel-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
cached=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

build="$root/build-asan"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WERROR=ON -DQV_BUILD_BENCH=OFF \
  "${cached[@]}"
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600

# Release builds as users make them, with gcc and with clang, static and
# shared; each is installed and built on by programs outside the tree. The
# benchmarks are built (not run) with gcc.
release_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=ON "${cached[@]}" "$@"
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" -L unit --output-on-failure --parallel "$jobs" --timeout 600
}
unset ASAN_OPTIONS UBSAN_OPTIONS
release_build "$root/build-release" -DQV_BUILD_BENCH=ON
"$root/scripts/check-packaging.sh" "$root/build-release" --subproject
CC=clang CXX=clang++ release_build "$root/build-shared" -DBUILD_SHARED_LIBS=ON -DQV_BUILD_BENCH=OFF
"$root/scripts/check-packaging.sh" "$root/build-shared"

# The Windows program: its dependencies are built from Debian's sources into a
# cache outside the clone (slow the first time only), its tests run under Wine.
if [ "${QV_SKIP_WINDOWS:-0}" != 1 ]; then
  "$root/scripts/build-windows.sh" "$root/build-windows" -DQV_WERROR=ON "${cached[@]}"
  ctest --test-dir "$root/build-windows" -L windows --output-on-failure --parallel "$jobs" --timeout 600
fi

# Fuzz every parser of outside input for a bounded time from its seed corpus.
fuzz_build="$root/build-fuzz"
fuzz_seconds="${QV_FUZZ_SECONDS:-20}"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_BUILD_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_WERROR=ON "${cached[@]}"
cmake --build "$fuzz_build" --parallel "$jobs"
shopt -s nullglob
for fuzzer in "$fuzz_build"/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus=$(mktemp -d)
  if [ -d "$root/tests/fuzz/corpus/$name" ]; then cp -r "$root/tests/fuzz/corpus/$name/." "$corpus/"; fi
  echo "== $name for ${fuzz_seconds}s"
  log="$corpus.log"
  if ! (cd "$corpus" && "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" >"$log" 2>&1); then
    tail -n 60 "$log"
    echo "fuzzer $name found a failure"
    exit 1
  fi
  tail -n 3 "$log"
  rm -rf "$corpus" "$log"
done
echo "All tests passed."
