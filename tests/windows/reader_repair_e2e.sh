#!/usr/bin/env bash
# The Windows program's whole job under Wine:
#   reader_repair_e2e.sh READER-REPAIR.EXE 7ZA.EXE
# Run by wine-run.sh, which gives it a throwaway WINEPREFIX. nginx on loopback
# serves the repository (its path has spaces); the agent's keys and Reader's
# source list are imported into the Wine registry with regedit, and read back
# with regedit /E after each run.
set -euo pipefail
program=$1
archiver=$2
: "${WINEPREFIX:?run through wine-run.sh}"

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
# shellcheck source=scripts/lib/repository.sh
source "$root/scripts/lib/repository.sh"
cleanup() {
  stop_repository
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

make_repository
serve_repository

# The agent, installed in C:\QV Agent\ with its archiver in bin\.
drive_c="$WINEPREFIX/drive_c"
install_dos='C:\QV Agent\'
install_unix="$drive_c/QV Agent"
mkdir -p "$install_unix/bin" "$drive_c/old source"
cp "$archiver" "$install_unix/bin/7za.exe"

# Replaces the agent's keys and Reader's source list: package name $1, last
# access name $2.
import_settings() {
  {
    printf 'Windows Registry Editor Version 5.00\n\n[-%s]\n\n[-%s]\n\n' "$agent_key" "$product_key"
    registry_settings "${install_dos//\\/\\\\}" "$1" 'C:\\old source' "$2" | tail -n +2
  } > "$work/settings.reg"
  wine regedit /S "$work/settings.reg"
}

# Prints a key's export without the header, one value per line, so that runs
# compare line by line.
export_key() {
  rm -f "$work/export.reg"
  wine regedit /E "$work/export.reg" "$1"
  iconv -f UTF-16LE -t UTF-8 "$work/export.reg" | sed 's/\r$//; 1s/^\xEF\xBB\xBF//' |
    awk '{ line = $0; if (held != "") sub(/^[ \t]+/, "", line) }
         /\\$/ { sub(/\\$/, "", line); held = held line; next }
         { print held line; held = "" }' | grep -v '^Windows Registry Editor' | grep -v '^$'
}

run_repair() {
  rm -rf "$install_unix/patches"
  : > "$work/nginx/access.log"
  set +e
  (cd "$work" && timeout 300 wine "$program" > "$work/out.txt" 2> "$work/err.txt")
  code=$?
  set -e
}

# The console's bytes after the adapter lines the program prints first
# (index, interface, address, mask), as they were written: CR LF line ends.
console_tail() {
  python3 -c 'import re, sys
data = open(sys.argv[1], "rb").read()
sys.stdout.buffer.write(re.sub(rb"\A(?:[0-9]+ +[0-9]+ +[0-9.]+ +[0-9.]+\r?\n)*", b"", data))' "$work/out.txt"
}

# 1. The installer package is missing: fetched, unpacked with 7za.exe and
#    source "1" names the patches folder as REG_EXPAND_SZ. The last-access
#    address is dead: the run falls over to the IP address and rewrites it.
import_settings "AcroRead.msi" "dead.invalid"
run_repair
[ "$code" -eq 0 ] || fail "installer case: exit code $code: $(cat "$work/err.txt")"
for f in AcroRead.msi Data1.cab; do
  cmp -s "$install_unix/patches/$f" "$payload/$f" || fail "installer case: patches\\$f differs or is missing"
done
expected_source=$(printf '%s' 'C:\QV Agent\patches\' | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v |
  tr -s ' \n' ',' | sed 's/^,//; s/,$//')
net=$(export_key "$product_key\\Net")
echo "$net" | grep -qxF "\"1\"=hex(2):$expected_source,00,00" ||
  fail "installer case: source 1 is not the patches folder as REG_EXPAND_SZ: $net"
server=$(export_key "$agent_key\\ServerInfo")
echo "$server" | grep -qxF '"QVLastAccessName"="127.0.0.1"' ||
  fail "installer case: the last-access name was not rewritten: $server"

# 2. The bare MSI is missing from the source: downloaded into the patches
#    folder, and source "1" names that folder.
import_settings "AdbeRdr11000_en_US.msi" "127.0.0.1"
run_repair
[ "$code" -eq 0 ] || fail "MSI case: exit code $code: $(cat "$work/err.txt")"
cmp -s "$install_unix/patches/AdbeRdr11000_en_US.msi" "$folder/AdbeRdr11000_en_US.msi" ||
  fail "MSI case: patches\\AdbeRdr11000_en_US.msi differs or is missing"
net=$(export_key "$product_key\\Net")
echo "$net" | grep -qxF "\"1\"=hex(2):$expected_source,00,00" ||
  fail "MSI case: source 1 is not the patches folder as REG_EXPAND_SZ: $net"

# 3. The repository lacks the MSI: the two console lines, byte for byte, and
#    no registry value changed.
mv "$folder/AdbeRdr11000_en_US.msi" "$work/moved.msi"
import_settings "AdbeRdr11000_en_US.msi" "127.0.0.1"
before=$(export_key "$agent_key"; export_key "$product_key")
run_repair
[ "$code" -eq 0 ] || fail "404 case: exit code $code"
printf 'Error in downloading the exe from the server. ErrorCode :404\r\nFile Path %s' \
  '/swrepository/swuploads/Prerequisite for Adobe Reader 11/AdbeRdr11000_en_US.msi' > "$work/expected.txt"
console_tail > "$work/tail.txt"
cmp -s "$work/tail.txt" "$work/expected.txt" || fail "404 case: console was: $(od -c "$work/out.txt" | tail -n 12)"
after=$(export_key "$agent_key"; export_key "$product_key")
[ "$before" = "$after" ] || fail "404 case: the registry changed: $(diff <(echo "$before") <(echo "$after"))"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "reader-repair under Wine: all checks passed"
