#!/bin/sh
# The inventory example with an ODBC driver that cannot be loaded: the start
# fails, and the log the failure message points at holds the cause.
#   inventory_failure.sh <inventory program> <example folder>
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
"$1" "$2" "$work" "$work/no-such-driver.so" >"$work/out" 2>"$work/err"
rc=$?
cat "$work/err"
[ "$rc" -eq 1 ] || { echo "expected exit code 1, got $rc"; exit 1; }
grep -q "see $work/inventory.log" "$work/err" || { echo "no pointer to the log"; exit 1; }
grep -q '\[ERROR\] ' "$work/inventory.log" || { echo "the log holds no error line:"; cat "$work/inventory.log"; exit 1; }
echo "log holds the cause:"
grep '\[ERROR\] ' "$work/inventory.log" | head -n 5
