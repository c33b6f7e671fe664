#!/usr/bin/env bash
# Installs, with apt-get, every package the build, the tests and the demo need.
# Idempotent: only missing packages are installed; nothing happens when all are present.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config bison flex clang libclang-rt-14-dev ccache
  # libraries
  libapr1-dev libxml2-dev libcurl4-openssl-dev libssl-dev unixodbc-dev unixodbc odbcinst
  # tests and benchmarks
  # the zorrel command-line tool
  libcli11-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  # real components started by the tests and the demo
  p7zip-full nginx tinyproxy curl openssl
  sqlite3 libsqliteodbc
  postgresql postgresql-15 odbc-postgresql
  mariadb-server mariadb-client odbc-mariadb
  # the database test fixtures run PostgreSQL as an unprivileged user
  util-linux passwd
  # Firebird's SQL text is checked with isql-fb on an embedded database
  firebird3.0-server firebird3.0-utils
  # the Windows cross-build (dependencies from Debian's sources) and its tests
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev patch wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Servers are started by the test fixtures on loopback; keep the packages' own
# services from starting (there may be no init system at all).
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  created_policy=1
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
if [ "$created_policy" -eq 1 ]; then $SUDO rm -f "$policy"; fi
