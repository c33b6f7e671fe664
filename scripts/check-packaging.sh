#!/usr/bin/env bash
# Checks that a built tree gives a library others can install and build on.
#
#   scripts/check-packaging.sh BUILD_DIR [--subproject]
#
# Installs BUILD_DIR into a temporary prefix; builds the C header check and
# the inventory example against it, once through the CMake package and once
# through pkg-config, and runs both; for a shared build, checks that the
# libraries export their C interface and nothing of their own C++ but the
# platform core. With --subproject it also builds a project that takes the
# source tree in with add_subdirectory and has an inventory target of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
subproject=${2:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
jobs=$(nproc 2>/dev/null || echo 2)
shared=$(sed -n 's/^BUILD_SHARED_LIBS:BOOL=//p' "$build/CMakeCache.txt")
case "$shared" in ON | on | TRUE | true | 1) shared=1 ;; *) shared=0 ;; esac
kind=$([ "$shared" = 1 ] && echo shared || echo static)

fail() {
  echo "check-packaging ($kind): $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
libdir=$(dirname "$(find "$prefix" -name zorrel.pc -print -quit)")
libdir=${libdir%/pkgconfig}
[ -x "$prefix/bin/reader-repair" ] || fail "bin/reader-repair was not installed"
[ -f "$prefix/include/zorrel/version.h" ] || fail "zorrel/version.h was not installed"
if [ -e "$prefix/include/zorrel/store/table_internal.h" ]; then fail "a private header was installed"; fi
"$prefix/bin/reader-repair" --version | grep -qx "reader-repair [0-9]*\.[0-9]*\.[0-9]*" ||
  fail "reader-repair --version printed no version"

driver=""
for folder in /usr/lib/x86_64-linux-gnu/odbc /usr/lib/odbc /usr/local/lib/odbc; do
  if [ -f "$folder/libsqlite3odbc.so" ]; then driver="$folder/libsqlite3odbc.so"; fi
done
[ -n "$driver" ] || fail "the SQLite ODBC driver is not installed"

# Runs the two programs of a consumer build: the header check, then the
# inventory example on a fresh SQLite database.
run_programs() {
  local programs=$1 label=$2
  LD_LIBRARY_PATH="$libdir" "$programs/headers_check" || fail "$label: the header check failed"
  local inventory_work
  inventory_work=$(mktemp -d "$work/inventory.XXXX")
  LD_LIBRARY_PATH="$libdir" "$programs/inventory" "$root/examples/inventory" "$inventory_work" "$driver" \
    >"$inventory_work.out" 2>&1 || { cat "$inventory_work.out"; fail "$label: the inventory example failed"; }
  grep -q "^after restart: 4 rows$" "$inventory_work.out" ||
    { cat "$inventory_work.out"; fail "$label: the inventory example did not reload its rows"; }
  echo "check-packaging ($kind): $label builds and runs"
}

# The CMake package.
cmake -S "$root/tests/packaging/find_package" -B "$work/find_package" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DZORREL_SOURCE_DIR="$root" >"$work/find_package.log" 2>&1 ||
  { cat "$work/find_package.log"; fail "find_package(zorrel) failed"; }
cmake --build "$work/find_package" --parallel "$jobs" >>"$work/find_package.log" 2>&1 ||
  { cat "$work/find_package.log"; fail "the find_package consumer did not build"; }
run_programs "$work/find_package" "find_package(zorrel CONFIG)"

# pkg-config: zorrel for the data library, qvagent for the agent library.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
mkdir -p "$work/pkg_config"
# shellcheck disable=SC2046 # the flags are words
cc -o "$work/pkg_config/inventory" "$root/examples/inventory/inventory.c" $(pkg-config --cflags --libs zorrel) ||
  fail "the inventory example does not build with pkg-config zorrel"
# shellcheck disable=SC2046
cc -o "$work/pkg_config/headers_check" "$root/tests/c_api/c_headers_test.c" $(pkg-config --cflags --libs qvagent) ||
  fail "the header check does not build with pkg-config qvagent"
run_programs "$work/pkg_config" "pkg-config"

# A shared library exports its C interface, each name declared in the
# installed headers, and of its C++ only the platform core (shared by the
# two libraries) and instantiations of the standard library.
if [ "$shared" = 1 ]; then
  for library in "$libdir"/libzorrel.so "$libdir"/libqvagent.so; do
    soname=$(objdump -p "$library" | awk '$1 == "SONAME" {print $2}')
    [[ "$soname" =~ ^lib(zorrel|qvagent)\.so\.[0-9]+$ ]] || fail "$library has the SONAME '$soname'"
    while read -r symbol; do
      case "$symbol" in
        _Z*)
          name=$(echo "$symbol" | c++filt)
          name=${name#typeinfo name for }
          name=${name#typeinfo for }
          name=${name#vtable for }
          name=${name#guard variable for }
          case "$name" in plat::* | std::*) ;; *) fail "$library exports $name" ;; esac
          ;;
        *)
          grep -rqw -- "$symbol" "$prefix/include" || fail "$library exports $symbol, declared in no public header"
          ;;
      esac
    done < <(nm -D --defined-only "$library" | awk '{print $3}')
  done
  echo "check-packaging ($kind): the libraries export their C interface only"
fi

if [ "$subproject" = --subproject ]; then
  cmake -S "$root/tests/packaging/subproject" -B "$work/subproject" -DZORREL_SOURCE_DIR="$root" \
    >"$work/subproject.log" 2>&1 || { cat "$work/subproject.log"; fail "add_subdirectory(zorrel) failed"; }
  cmake --build "$work/subproject" --parallel "$jobs" >>"$work/subproject.log" 2>&1 ||
    { cat "$work/subproject.log"; fail "the add_subdirectory consumer did not build"; }
  run_programs "$work/subproject" "add_subdirectory(zorrel)"
fi
