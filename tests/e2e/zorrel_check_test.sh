#!/bin/sh
# zorrel check on copies of the inventory example's data folder: the copy as
# it is passes; each broken copy fails with exit code 1 and exactly one
# problem, "path:line: message", at the line of the fault.
#   zorrel_check_test.sh <zorrel> <example data folder> <fixture folder>
zorrel=$1
example=$2
fixtures=$(cd "$3" && pwd) || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
root=$work/root
data=$root/data
failures=0

fresh_copy() {
  rm -rf "$root" && mkdir "$root" && cp -R "$example" "$data"
}

fail() {
  echo "FAIL $case_name: $*"
  failures=$((failures + 1))
}

run_check() {
  "$zorrel" check "$root" >"$work/out" 2>"$work/err"
  rc=$?
}

edit_copy() {
  fresh_copy && (cd "$data" && eval "$1")
}

expect_clean() {
  run_check
  [ "$rc" -eq 0 ] || fail "exit code $rc, expected 0"
  [ "$(cat "$work/out")" = "$data: no problems found" ] || fail "stdout: $(cat "$work/out")"
  [ ! -s "$work/err" ] || { fail "stderr not empty:"; cat "$work/err"; }
}

# The example itself, and copies changed in ways the library accepts.
while IFS='|' read -r case_name edit; do
  [ -n "$case_name" ] || continue
  edit_copy "$edit" || { fail "the edit failed"; continue; }
  expect_clean
done <<'CASES'
example as it is|true
rows inside a List container|sed -i 's#^<Inventory>#&<StockList>#; s#^</Inventory>#</StockList>&#' defaults.xml
generated identifier reference|sed -i 's#QTY="120"#& STOCK_ID="Stock:STOCK_ID:1"#' defaults.xml
load by a select statement|sed -i 's#^Stock$#Stock select * from Stock where QTY > 0#' loadtablelist.txt
connection string after YES|echo 'F 2 x NULL NULL x backup ODBC SQLITE yes DRIVER=SQLite3;Database=/tmp/x.db' >> connparams.txt
save list|printf 'Stock\nProduct anything after a space\n' > savetableslist.txt
CASES

# Each case: name | edit, run in the data folder | file at fault | text on the
# faulty line | message (a trailing * matches any end: the XML parser's words).
while IFS='|' read -r case_name edit file marker message; do
  [ -n "$case_name" ] || continue
  edit_copy "$edit" || { fail "the edit failed"; continue; }
  line=$(grep -nF -- "$marker" "$data/$file" | head -n 1 | cut -d: -f1)
  [ -n "$line" ] || { fail "no line of $file holds $marker"; continue; }
  run_check
  [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
  [ ! -s "$work/out" ] || fail "stdout: $(cat "$work/out")"
  expected="$data/$file:$line: $message"
  first=$(head -n 1 "$work/err")
  case $expected in
    *'*') case $first in "${expected%\*}"*) ;; *) fail "got: $first" ;; esac ;;
    *) [ "$first" = "$expected" ] || fail "expected: $expected | got: $first" ;;
  esac
  [ "$(sed -n '2,$p' "$work/err")" = "1 problem found" ] || { fail "more than one problem:"; cat "$work/err"; }
done <<'CASES'
unknown data type|sed -i 's#"QTY"><data-type>NOR_SQL_INT<#"QTY"><data-type>NOR_SQL_INTEGR<#' inventory.xml|inventory.xml|NOR_SQL_INTEGR|table Stock, column QTY: unknown data type "NOR_SQL_INTEGR"
foreign key to a missing table|sed -i 's#reference-table-name="Warehouse"#reference-table-name="Depot"#' inventory.xml|inventory.xml|"Depot"|table Stock: foreign key to table "Depot", which is not in the dictionary
foreign key from a missing column|sed -i 's#<fk-local-column>PRODUCT_ID<#<fk-local-column>PRODUCT<#' inventory.xml|inventory.xml|>PRODUCT<|table Stock: foreign-key column "PRODUCT" is not a column of the table
foreign key to a missing column|sed -i 's#<fk-reference-column>PRODUCT_ID<#<fk-reference-column>PRODUCT<#' inventory.xml|inventory.xml|>PRODUCT<|table Stock: foreign key to column "PRODUCT", which table Product does not have
primary key on a missing column|sed -i 's#<primary-key-column>STOCK_ID<#<primary-key-column>STOCK<#' inventory.xml|inventory.xml|>STOCK<|table Stock: primary-key column "STOCK" is not a column of the table
default of the wrong type|sed -i 's#"QTY"><data-type>NOR_SQL_INT</data-type>#&<default-value>abc</default-value>#' inventory.xml|inventory.xml|>abc<|table Stock, column QTY: default "abc" is not an integer
dictionary file missing|echo extra.xml >> datadictionary.txt|datadictionary.txt|extra.xml|"extra.xml" cannot be read
dictionary not well-formed|printf '<data-dictionary>\n  <table name="Extra"></tabel>\n</data-dictionary>\n' > extra.xml && echo extra.xml >> datadictionary.txt|extra.xml|</tabel>|not well-formed XML: *
connparams number not a number|sed -i '1s# 1 # one #' connparams.txt|connparams.txt|one|number "one" is not a decimal number
connparams line too short|echo 'F 2 x NULL NULL x backup ODBC SQLITE' >> connparams.txt|connparams.txt|backup|9 words; a connection has ten: first field, number, DSN, user, password, an unused word, connection name, provider, database type, YES or NO
connparams unknown database type|echo 'F 2 x NULL NULL x backup ODBC ORACLE NO' >> connparams.txt|connparams.txt|backup|database type "ORACLE" is unknown (MYSQL, PGSQL, FIREBIRD or SQLITE)
connparams flag neither YES nor NO|echo 'F 2 x NULL NULL x backup ODBC SQLITE MAYBE' >> connparams.txt|connparams.txt|backup|flag "MAYBE" is neither YES nor NO
connparams YES without connection string|echo 'F 2 x NULL NULL x backup ODBC SQLITE YES' >> connparams.txt|connparams.txt|backup|YES without a connection string after it
map line with an odd word count|echo 'Warehouse main Stock' >> dsn_table_map.txt|dsn_table_map.txt|Warehouse main Stock|3 words; each line pairs a table name with a connection name
map names a missing table|echo 'Depot main' >> dsn_table_map.txt|dsn_table_map.txt|Depot|table "Depot" is not in the dictionary
map names a missing connection|sed -i 's#^Stock main#Stock backup#' dsn_table_map.txt|dsn_table_map.txt|Stock backup|connection "backup" is not defined in connparams.txt
table without a map entry|sed -i '/^Product /d' dsn_table_map.txt|inventory.xml|<table name="Product">|table Product has no connection in dsn_table_map.txt
load list names a missing table|echo Stok >> loadtablelist.txt|loadtablelist.txt|Stok|table "Stok" is not in the dictionary
load list line too long|printf 'Stock select * from Stock where QTY > 0%250s\n' '' >> loadtablelist.txt|loadtablelist.txt|where QTY|the line is 289 characters long; the library reads 254 at a time and takes the rest for another entry
load list statement not recognised|echo 'Stock Select * from Stock' >> loadtablelist.txt|loadtablelist.txt|Select|the text after the table name is no select statement (it has neither "select" nor "SELECT"); the library ignores it and loads the whole table
save list names a missing table|printf 'Stock\nStok extra\n' > savetableslist.txt|savetableslist.txt|Stok|table "Stok" is not in the dictionary
default data file missing|echo more.xml >> defaultdata.txt|defaultdata.txt|more.xml|"more.xml" cannot be read
default data not well-formed|sed -i 's#PRODUCT_ID="10" NAME#PRODUCT_ID=10 NAME#' defaults.xml|defaults.xml|PRODUCT_ID=10|not well-formed XML: *
default data element names no table|sed -i 's#<Product PRODUCT_ID="11"#<Produce PRODUCT_ID="11"#' defaults.xml|defaults.xml|Produce|element Produce is no table of the dictionary and no "List" container
default data value of the wrong type|sed -i 's#QTY="4"#QTY="4x"#' defaults.xml|defaults.xml|"4x"|table Stock, column QTY: "4x" is not an integer
default data attribute names no column|sed -i 's#NAME="Nut"#NAEM="Nut"#' defaults.xml|defaults.xml|NAEM|table Product: attribute NAEM names no column; it is ignored
CASES

# Every problem is reported, not only the first, and counted.
case_name="two problems in two files"
edit_copy "sed -i 's#\"QTY\"><data-type>NOR_SQL_INT<#\"QTY\"><data-type>NOR_SQL_INTEGR<#' inventory.xml && echo 'Depot main' >> dsn_table_map.txt"
run_check
[ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
[ "$(grep -c "^$data/" "$work/err")" -eq 2 ] && [ "$(tail -n 1 "$work/err")" = "2 problems found" ] ||
  { fail "stderr:"; cat "$work/err"; }

# Defaults at the edges of every data type, against a golden list.
case_name="defaults at the edges of each type"
edit_copy "cp '$fixtures/edges.xml' . && echo edges.xml >> datadictionary.txt && echo 'Edges main' >> dsn_table_map.txt"
run_check
[ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
sed "s#@DATA@#$data#" "$fixtures/edges.expected" >"$work/expected"
cmp -s "$work/expected" "$work/err" || { fail "stderr differs from edges.expected:"; diff "$work/expected" "$work/err"; }

case_name="not a library root"
"$zorrel" check "$work/nowhere" >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "exit code $rc, expected 2"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
