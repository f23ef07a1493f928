#!/usr/bin/env bash
# Makes the example database of examples/README.md in the folder DIR:
#   CUSTOMERS, ORDERS   two hashed files, each with its dictionary (.dict);
#                       the dictionary of CUSTOMERS describes its fields
#   overdue.keys        a select list: the keys of two orders, one a line
#   notes/, src/        small text trees, copied from examples/trees/
#
# Usage: examples/make-db.sh DIR
# The hashed files are made with the zvx named by $ZVX, or the zvx of a
# build beside this folder (build/bin/zvx of the test build, else
# build-run/bin/zvx of ./run.sh), or the zvx on PATH.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
zvx=${ZVX:-$here/../build/bin/zvx}
if [ -z "${ZVX:-}" ] && [ ! -x "$zvx" ]; then
  zvx=$here/../build-run/bin/zvx
fi
if [ ! -x "$zvx" ]; then
  zvx=$(command -v zvx) || { echo "$0: zvx not found: build first, or set ZVX" >&2; exit 1; }
fi

dir=$1
mkdir -p "$dir"
cd "$dir"
for name in CUSTOMERS CUSTOMERS.dict ORDERS ORDERS.dict; do
  if [ -e "$name" ]; then
    echo "$0: $dir/$name exists already" >&2
    exit 1
  fi
done

# put FILE KEY LINE...: one record, one attribute per line.
put() {
  local file=$1 key=$2
  shift 2
  printf '%s\n' "$@" | "$zvx" write "$file" "$key"
}

# Customers: name, street, city, phone, account notes.
"$zvx" create CUSTOMERS
put CUSTOMERS C1001 "Ada Smith" "12 Harbour Road" "London" "020 7946 0001" "Pays on time"
put CUSTOMERS C1002 "Brian O'Neill" "4 Mill Lane" "Leeds" "0113 496 0002" "Prefers email"
put CUSTOMERS C1003 "Smith & Daughters Ltd" "80 Market Street" "Manchester" "0161 496 0003" \
    "Trade account, 30 days"
put CUSTOMERS C1004 "Chen Wei" "7 Castle Street" "Edinburgh" "0131 496 0004" \
    "Ask for Mr Smith in accounts"
put CUSTOMERS C1005 "Dora Patel" "21 Quay Side" "London" "020 7946 0005" ""

# The dictionary of CUSTOMERS: one record per field, giving its type, its
# attribute number, its heading, its justification and its width.
put "DICT CUSTOMERS" NAME A 1 "Customer name" L 24
put "DICT CUSTOMERS" STREET A 2 "Street" L 20
put "DICT CUSTOMERS" CITY A 3 "City" L 12
put "DICT CUSTOMERS" PHONE A 4 "Phone number" L 14
put "DICT CUSTOMERS" NOTES A 5 "Account notes" T 30

# Orders: customer, date, status, then one line per item. Keys that begin
# with "$" hold control records, such as the text of a reminder letter.
"$zvx" create ORDERS
put ORDERS O5001 C1001 2024-11-02 paid "2 x Brass hinge"
put ORDERS O5002 C1003 2024-11-15 unpaid "40 x Brass hinge" "10 x Oak shelf"
put ORDERS O5003 C1002 2024-12-01 paid "1 x Oak shelf"
put ORDERS O5004 C1004 2024-12-03 unpaid "5 x Steel bracket"
put ORDERS O5005 C1003 2024-12-20 paid "12 x Steel bracket" "12 x Brass hinge"
put ORDERS '$LETTER.UNPAID' "Dear customer," \
    "our records show your order as unpaid. Please pay within 14 days."

# A select list: the unpaid orders.
printf '%s\n' O5002 O5004 >overdue.keys

cp -R "$here/trees/." .
