#!/usr/bin/env bash
# Runs the Windows HTTP client test program under Wine against servers on
# this machine's loopback: the scripted fault server, nginx (files with Range
# support, and TLS with a certificate for another host name) and tinyproxy
# with BasicAuth. The servers (and a throwaway Wine prefix unless WINEPREFIX
# names one) live in a temporary folder that is removed at the end.
#
# Usage: run_http_client_winhttp_test.sh TEST.exe [gtest arguments...]
# The program's exit code is the script's.
set -euo pipefail

exe=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-winhttp-test.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -d "$work/wineprefix" ]; then
    WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

for program in wine nginx tinyproxy openssl python3; do
  command -v "$program" >/dev/null || { echo "run_http_client_winhttp_test: $program is missing" >&2; exit 1; }
done

# A port nothing listens on when asked.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until 127.0.0.1:$1 takes connections; fails after 10 s.
wait_for_port() {
  local tries
  for tries in $(seq 100); do
    if python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$1" \
         2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "run_http_client_winhttp_test: nothing answers on port $1 ($2)" >&2
  exit 1
}

# The scripted fault server.
python3 "$root/tests/support/fault_http_server.py" "$work/fault.port" &
pids+=($!)
for tries in $(seq 100); do [ -s "$work/fault.port" ] && break; sleep 0.1; done
fault_port=$(cat "$work/fault.port")
wait_for_port "$fault_port" "fault server"

# nginx with a patterned file, over http and over https with a certificate
# for a host name the test never uses.
certificate_host=repository.quorvane.test
mkdir -p "$work/nginx/www/files"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 256) % 256 for i in range(100000)))' \
  >"$work/nginx/www/files/data.bin"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$work/nginx/server.key" -out "$work/nginx/server.crt" -days 2 \
  -subj "/CN=$certificate_host" -addext "subjectAltName=DNS:$certificate_host" >"$work/openssl.log" 2>&1
web_port=$(free_port)
tls_port=$(free_port)
user_line=""
if [ "$(id -u)" -eq 0 ]; then user_line="user root;"; fi
cat >"$work/nginx/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log info;
events { worker_connections 64; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/client_body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$web_port;
    listen 127.0.0.1:$tls_port ssl;
    server_name $certificate_host;
    ssl_certificate $work/nginx/server.crt;
    ssl_certificate_key $work/nginx/server.key;
    root $work/nginx/www;
  }
}
EOF
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" >"$work/nginx/output.log" 2>&1 &
pids+=($!)
wait_for_port "$web_port" nginx
wait_for_port "$tls_port" "nginx (TLS)"

# tinyproxy with BasicAuth.
proxy_port=$(free_port)
proxy_user=qvproxy
proxy_password=Secret-42
cat >"$work/tinyproxy.conf" <<EOF
Port $proxy_port
Listen 127.0.0.1
Timeout 30
LogFile "$work/tinyproxy.log"
LogLevel Info
PidFile "$work/tinyproxy.pid"
MaxClients 16
Allow 127.0.0.1
BasicAuth $proxy_user $proxy_password
DisableViaHeader Yes
EOF
tinyproxy -d -c "$work/tinyproxy.conf" >"$work/tinyproxy.out" 2>&1 &
pids+=($!)
wait_for_port "$proxy_port" tinyproxy

export QV_TEST_FAULT_PORT=$fault_port
export QV_TEST_WEB_PORT=$web_port
export QV_TEST_TLS_PORT=$tls_port
export QV_TEST_WEB_FILE=/files/data.bin
export QV_TEST_WEB_FILE_SIZE=100000
export QV_TEST_PROXY_PORT=$proxy_port
export QV_TEST_PROXY_USER=$proxy_user
export QV_TEST_PROXY_PASSWORD=$proxy_password
export QV_TEST_REFUSED_PORT=$(free_port)
export QV_TEST_UNDER_WINE=1
# The Wine prefix tests/windows/wine-run.sh prepared, or else a throwaway
# one of our own (its first start takes a while).
export WINEPREFIX="${WINEPREFIX:-$work/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi

set +e
wine "$exe" "$@"
status=$?
set -e
exit "$status"
