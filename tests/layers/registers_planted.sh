#!/usr/bin/env bash
# Copies the real src/, plants register numbers in code of a few real files, and checks that the
# register check fails on the copy and names exactly those plantings, and not the numbers that
# are no register of the table (a comment, a caption, a time, a baud rate, a port, a number in
# the register table itself); it passes on the copy as it was.
set -euo pipefail
check=$1 source=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp -r "$source/src" "$tree"/
"$check" "$tree" >/dev/null || { echo "FAIL: the check refuses the unchanged copy"; "$check" "$tree"; exit 1; }

plant() { # file line -> the line the check should name
  printf '%s\n' "$2" >>"$tree/$1"
  echo "$1:$(wc -l <"$tree/$1"): $3: "
}
# Not registers, or not code: none of these may be named.
cat >>"$tree/src/model/uUpsInfo.cpp" <<'CODE'
// The cabinet answers a read of 30001 with ...
static const char* caption = "UPS parameters 40001-40035"; /* 53000 */
static const int joinMs = 30000, baud = 19200, fast = 38400, port = 50200, year = 2026;
static const double scale = 1.30001;
static const int wide = 300011, hexa = 0x40013;
CODE
printf 'constexpr int RegPlanted = 40013;\n' >>"$tree/src/model/uRegisters.h"
wants=$(plant src/comm/uFrmCom.cpp 'static const int planted1 = 40013;' 40013
        plant src/settings/uFrmUpsPara.cpp 'static const int planted2 = RegTextFirst + (53000 - 53000);' 53000
        plant src/model/uUpsInfo.cpp 'static const int planted3[] = {30043, 51051};' 30043
        plant src/cli/uHeadless.cpp 'static const int planted4 = 54119; // the last of the buffer' 54119
        plant src/app/UFrmMainLayout.cpp 'static const int planted5 = 31700;' 31700)
if out=$("$check" "$tree" 2>&1); then
  echo "FAIL: the check passed a copy with planted register numbers"; exit 1
fi
status=0
while IFS= read -r want; do
  grep -qF "$want" <<<"$out" || { echo "FAIL: not named: $want"; status=1; }
done <<<"$wants"
# planted2 spells 53000 twice and planted3 also 51051: seven numbers on five lines.
named=$(grep -c '^src/' <<<"$out" || true)
[ "$named" -eq 7 ] || { echo "FAIL: $named numbers named, 7 planted:"; echo "$out"; status=1; }
[ $status -eq 0 ] && echo "every planted register number named, nothing else"
exit $status
