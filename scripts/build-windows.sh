#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64: reader-repair.exe, the test
# programs and 7za.exe, into BUILD_DIR (default build-windows/); further
# arguments go to CMake (e.g. -DQV_WERROR=ON).
#
# The dependencies (libxml2, APR, 7-Zip, GoogleTest) are built from Debian's
# source packages into a cache outside the clone, ${QV_WINDOWS_DEPS} (default
# ~/.cache/quorvane-windows-deps), and rebuilt only when their recipe below
# changes. Nothing is fetched from anywhere but Debian's archive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build-windows}"
shift || true
cache="${QV_WINDOWS_DEPS:-$HOME/.cache/quorvane-windows-deps}"
prefix="$cache/prefix"
jobs=$(nproc 2>/dev/null || echo 2)
triplet=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
patches="$root/scripts/windows-patches"

"$root/scripts/setup-deps.sh"
mkdir -p "$cache/src" "$cache/logs" "$prefix/include" "$prefix/lib" "$prefix/bin"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Runs a build step with its output in the cache's log; the log's tail is shown
# when the step fails.
quietly() {
  local log="$cache/logs/$1.log"; shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log"
    echo "build-windows: failed, see $log" >&2
    return 1
  fi
}

# apt-get source needs deb-src entries; derive them from the deb entries.
ensure_deb_src() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
       /etc/apt/sources.list.d/*.sources; then
    return
  fi
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed -n 's/^Types:[[:space:]]*deb$/Types: deb-src/; p' "$f" | grep -q '^Types: deb-src' || continue
    sed 's/^Types:[[:space:]]*deb$/Types: deb-src/' "$f" | $SUDO tee "/etc/apt/sources.list.d/quorvane-deb-src-$(basename "$f")" >/dev/null
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    grep -E '^deb[[:space:]]' "$f" | sed 's/^deb[[:space:]]/deb-src /' \
      | $SUDO tee -a /etc/apt/sources.list.d/quorvane-deb-src.list >/dev/null || true
  done
  $SUDO apt-get update -qq
}

# Unpacks Debian's source of package $1 under $cache/src/$1 (once) and prints
# the folder.
debian_source() {
  local pkg=$1 dir="$cache/src/$1"
  if [ ! -e "$dir/.unpacked" ]; then
    ensure_deb_src
    rm -rf "$dir"; mkdir -p "$dir"
    (cd "$dir" && quietly "source-$pkg" apt-get source -qq "$pkg")
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n 1
}

# A dependency is rebuilt when its stamp does not hold its recipe number.
built() { [ "$(cat "$prefix/.stamp-$1" 2>/dev/null)" = "$2" ]; }
stamp() { echo "$2" >"$prefix/.stamp-$1"; }

cmake_dep() {
  local name=$1 src=$2; shift 2
  local b="$cache/build-$name"
  rm -rf "$b"
  quietly "$name" cmake -S "$src" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# libxml2: static, without the parts the library does not use.
libxml2_recipe=1
if ! built libxml2 $libxml2_recipe; then
  echo "build-windows: libxml2"
  src=$(debian_source libxml2)
  cmake_dep libxml2 "$src" -DBUILD_SHARED_LIBS=OFF \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_PYTHON=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF
  quietly libxml2 cmake --build "$cache/build-libxml2" --parallel "$jobs" --target install
  stamp libxml2 $libxml2_recipe
fi

# APR, pools only as on POSIX: the static library, with two small fixes for
# mingw-w64 (scripts/windows-patches).
apr_recipe=1
if ! built apr $apr_recipe; then
  echo "build-windows: APR"
  src=$(debian_source apr)
  if [ ! -e "$src/.qv-patched" ]; then
    for p in "$patches"/apr-*.patch; do quietly apr patch -d "$src" -p1 -i "$p"; done
    touch "$src/.qv-patched"
  fi
  cmake_dep apr "$src" -DAPR_HAVE_IPV6=OFF -DMIN_WINDOWS_VER=Windows7 -DINSTALL_PDB=OFF \
    -DCMAKE_C_FLAGS=-DUSE_ATOMICS_GENERIC
  quietly apr cmake --build "$cache/build-apr" --parallel "$jobs" --target apr-1
  mkdir -p "$prefix/include/apr-1"
  cp "$src"/include/apr_*.h "$cache/build-apr"/apr.h "$prefix/include/apr-1/"
  cp "$cache/build-apr"/include/apr_*.h "$prefix/include/apr-1/" 2>/dev/null || true
  cp "$cache/build-apr/libapr-1.a" "$prefix/lib/"
  stamp apr $apr_recipe
fi

# 7-Zip's console archiver, 7za.exe, with its own makefile.
sevenzip_recipe=1
if ! built 7zip $sevenzip_recipe; then
  echo "build-windows: 7za.exe (the longest step)"
  src=$(debian_source 7zip)
  alone="$src/CPP/7zip/Bundles/Alone"
  quietly 7zip make -C "$alone" -f makefile.gcc -j"$jobs" IS_MINGW=1 MSYSTEM=1 IS_X64=1 \
    CC=$triplet-gcc-posix CXX=$triplet-g++-posix RC=$triplet-windres
  cp "$alone/_o/7za.exe" "$prefix/bin/7za.exe"
  stamp 7zip $sevenzip_recipe
fi

# GoogleTest from the sources Debian's googletest package installs.
googletest_recipe=1
if ! built googletest $googletest_recipe; then
  echo "build-windows: GoogleTest"
  cmake_dep googletest /usr/src/googletest -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
  quietly googletest cmake --build "$cache/build-googletest" --parallel "$jobs" --target install
  stamp googletest $googletest_recipe
fi

echo "build-windows: reader-repair.exe and the tests"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DQV_BUILD_BENCH=OFF \
  -DQV_WINDOWS_7ZA="$prefix/bin/7za.exe" "$@"
cmake --build "$build" --parallel "$jobs"
mkdir -p "$build/tools"
cp "$prefix/bin/7za.exe" "$build/tools/7za.exe"
echo "build-windows: $build/app/reader-repair.exe and $build/tools/7za.exe"
