#!/usr/bin/env bash
# The utility's whole job on this machine: a local repository server, an agent
# whose Reader 11 installation source is missing, and reader-repair fixing it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"

build="${QV_DEMO_BUILD:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" --target reader-repair >/dev/null

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The software repository: the self-extracting installer (a 7z archive holding
# the MSI and its cabinet) and the bare MSI.
repo="$work/repository"
folder="$repo/swrepository/swuploads/Prerequisite for Adobe Reader 11"
mkdir -p "$folder" "$work/payload"
printf 'Reader 11 installer database\n' > "$work/payload/AcroRead.msi"
head -c 200000 /dev/urandom > "$work/payload/Data1.cab"
(cd "$work/payload" && 7za a -t7z -bd "$folder/AdbeRdr11000_en_US.exe" AcroRead.msi Data1.cab >/dev/null)
cp "$work/payload/AcroRead.msi" "$folder/AdbeRdr11000_en_US.msi"

# nginx on a free loopback port.
start_nginx() {
  local port=$1
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $repo; }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>>"$work/nginx/start.log" &
  nginx_pid=$!
  for _ in $(seq 50); do
    if curl -s -o /dev/null "http://127.0.0.1:$port/"; then return 0; fi
    kill -0 "$nginx_pid" 2>/dev/null || break  # the port was taken
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  return 1
}
port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  if start_nginx "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "could not start nginx"; cat "$work/nginx/start.log"; exit 1; }

# The agent: installed in $work/agent/ with the archiver in bin/, and a Reader
# source list that names a folder without AcroRead.msi.
agent="$work/agent/"
mkdir -p "$agent/bin" "$work/old-source"
ln -s "$(command -v 7za)" "$agent/bin/7za"
registry="$work/registry.reg"
agent_key='HKEY_LOCAL_MACHINE\Software\Norhalt\Quorvane\QVAgent'
product_key='HKEY_LOCAL_MACHINE\SOFTWARE\Classes\Installer\Products\68AB67CA7DA73301B744BA0000000010\SourceList'
cat > "$registry" <<REG
Windows Registry Editor Version 5.00

[$agent_key]
"QVAgentVersion"="6.2.1"
"MSPName"="Demo MSP"
"CustomerName"="Demo Customer"
"CustomerId"="12"
"QVProductCode"="QVSA"
"QVAgentInstallDir"="$agent"
"EnableDistributionServer"="no"
"ProxyEnabled"="no"
"DataTransferRate_KBps"="0"

[$agent_key\\ServerInfo]
"QVServerName"="127.0.0.1"
"QVServerFlatName"="127.0.0.1"
"QVServerIPAddress"="127.0.0.1"
"QVLastAccessName"="127.0.0.1"
"QVServerPort"="$port"
"QVServerProtocol"="http"

[$agent_key\\SystemDetails]
"QVAgentResourceID"="1001"

[$product_key]
"PackageName"="AcroRead.msi"

[$product_key\\Net]
"1"="$work/old-source"
REG

# Prints the Installer's network sources as text (REG_EXPAND_SZ values are
# stored as UTF-16LE bytes).
show_sources() {
  sed 's/\r$//' "$registry" |
    awk '{ line = $0; if (held != "") sub(/^[ \t]+/, "", line) }
         /\\$/ { sub(/\\$/, "", line); held = held line; next }
         { print held line; held = "" }' |
    awk '/^\[/{inside = ($0 ~ /SourceList\\Net\]/)} inside && /^"/' | while IFS= read -r line; do
    name=${line%%=*}
    value=${line#*=}
    if [[ $value == hex\(2\):* ]]; then
      text=""
      IFS=',' read -ra bytes <<< "${value#hex(2):}"
      for ((i = 0; i + 1 < ${#bytes[@]}; i += 2)); do
        [ "${bytes[i]}${bytes[i+1]}" = "0000" ] && break
        text+=$(printf "\\x${bytes[i]}")
      done
      echo "  $name = $text   (REG_EXPAND_SZ)"
    else
      echo "  $name = $value"
    fi
  done
}

echo "== Reader source list before:"
show_sources
echo "== reader-repair (registry $registry, repository http://127.0.0.1:$port/)"
set +e
QV_REGISTRY_FILE="$registry" QV_KEY_CONTAINER_DIR="$work/keys" "$build/app/reader-repair"
code=$?
set -e
echo "== exit code: $code"
echo "== Reader source list after:"
show_sources
echo "== patches folder $agent""patches/:"
ls -l "$agent/patches" 2>/dev/null | tail -n +2 | awk '{print "  " $5 "\t" $9}'
if cmp -s "$agent/patches/AcroRead.msi" "$work/payload/AcroRead.msi" && cmp -s "$agent/patches/Data1.cab" "$work/payload/Data1.cab"; then
  echo "== Shown: the missing AcroRead.msi was downloaded, unpacked into the patches folder identical to the originals, and the source list now points there."
else
  echo "== Shown: the repair did not complete (see the lines above)."
fi
