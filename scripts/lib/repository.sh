# Shell functions shared by the demo and the Windows end-to-end test: a local
# software repository served by nginx on loopback. Source it after setting
# `work` (a scratch folder removed by the caller); call stop_repository on exit.

# The repository: the self-extracting installer (a 7z archive holding the MSI
# and its cabinet) and the bare MSI, in a folder whose path has spaces.
# Sets repo, folder and payload.
make_repository() {
  repo="$work/repository"
  folder="$repo/swrepository/swuploads/Prerequisite for Adobe Reader 11"
  payload="$work/payload"
  mkdir -p "$folder" "$payload"
  # An Installer package starts with the compound-file signature.
  printf '\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1Reader 11 installer database\n' > "$payload/AcroRead.msi"
  head -c 200000 /dev/urandom > "$payload/Data1.cab"
  (cd "$payload" && 7za a -t7z -bd "$folder/AdbeRdr11000_en_US.exe" AcroRead.msi Data1.cab >/dev/null)
  cp "$payload/AcroRead.msi" "$folder/AdbeRdr11000_en_US.msi"
}

nginx_pid=""

start_nginx_on() {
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

# Serves $repo on a free loopback port; sets port.
serve_repository() {
  port=""
  local candidate
  for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    if start_nginx_on "$candidate"; then port=$candidate; return 0; fi
  done
  echo "could not start nginx"
  cat "$work/nginx/start.log"
  return 1
}

stop_repository() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill "$nginx_pid"
    wait "$nginx_pid" 2>/dev/null || true
  fi
}

# The agent's registry keys and Reader's source list, in the registry-export
# format: registry_settings INSTALL_FOLDER PACKAGE SOURCE [LAST_ACCESS]
# (texts as the .reg file holds them: backslashes doubled).
agent_key='HKEY_LOCAL_MACHINE\Software\Norhalt\Quorvane\QVAgent'
product_key='HKEY_LOCAL_MACHINE\SOFTWARE\Classes\Installer\Products\68AB67CA7DA73301B744BA0000000010\SourceList'
registry_settings() {
  local install=$1 package=$2 source=$3 last_access=${4:-127.0.0.1}
  cat <<REG
Windows Registry Editor Version 5.00

[$agent_key]
"QVAgentVersion"="6.2.1"
"MSPName"="Demo MSP"
"CustomerName"="Demo Customer"
"CustomerId"="12"
"QVProductCode"="QVSA"
"QVAgentInstallDir"="$install"
"EnableDistributionServer"="no"
"ProxyEnabled"="no"
"DataTransferRate_KBps"="0"

[$agent_key\\ServerInfo]
"QVServerName"="127.0.0.1"
"QVServerFlatName"="127.0.0.1"
"QVServerIPAddress"="127.0.0.1"
"QVLastAccessName"="$last_access"
"QVServerPort"="$port"
"QVServerProtocol"="http"

[$agent_key\\SystemDetails]
"QVAgentResourceID"="1001"

[$product_key]
"PackageName"="$package"

[$product_key\\Net]
"1"="$source"
REG
}

# Prints the Installer's network sources of a registry export as text
# (REG_EXPAND_SZ values are stored as UTF-16LE bytes). Reads the export on
# standard input, in UTF-8.
show_sources() {
  sed 's/\r$//' |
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
