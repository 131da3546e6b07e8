#!/usr/bin/env bash
# The shared-state check: names what keeps state at namespace scope or makes a function too long
# to read, and fails when there is more of it than the limits allow.
#   - mutable variables at namespace scope in src/ (clang-tidy's
#     cppcoreguidelines-avoid-non-const-global-variables; each variable once, however many
#     warnings it draws): at most 3;
#   - an extern variable declared in a header of src/ (const or not; functions are fine): none;
#   - a function over 120 lines in src/ or tools/ (clang-tidy's readability-function-size,
#     whitespace and comments included): none;
#   - a call of Cabinet() in src/: none.
# Prints each offender as "file:line name" and a summary line of the counts. One clang-tidy pass
# runs both checks over src/ and tools/, in parallel, from the test build's
# compile_commands.json (the build must have been configured; nothing is compiled).
#
# Usage: check-state.sh [--report] [--build DIR] [-j N] [--max-globals N] [--max-externs N]
#                       [--max-long-functions N] [--max-cabinet-calls N] [--function-lines N] [TREE]
#   --report  prints the same and exits 0 whatever the counts
#   TREE      the source tree (default: this script's tree); DIR defaults to TREE/build-test
set -uo pipefail

report=0
build=""
jobs=$(nproc 2>/dev/null || echo 2)
maxGlobals=3
maxExterns=0
maxLong=0
maxCabinet=0
functionLines=120
tree=""
while [ $# -gt 0 ]; do
  case "$1" in
    --report) report=1 ;;
    --build) build=$2; shift ;;
    -j) jobs=$2; shift ;;
    --max-globals) maxGlobals=$2; shift ;;
    --max-externs) maxExterns=$2; shift ;;
    --max-long-functions) maxLong=$2; shift ;;
    --max-cabinet-calls) maxCabinet=$2; shift ;;
    --function-lines) functionLines=$2; shift ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check-state: unknown option $1" >&2; exit 2 ;;
    *) tree=$1 ;;
  esac
  shift
done
tree=$(cd "${tree:-$(dirname "$0")/..}" && pwd) || exit 2
build=${build:-$tree/build-test}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-state: no $build/compile_commands.json: configure and build the test build first" >&2
  exit 2
fi
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
if [ -z "$tidy" ]; then
  echo "check-state: run-clang-tidy is missing (scripts/deps.sh installs clang-tidy)" >&2
  exit 2
fi

cd "$tree"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# The one clang-tidy pass. Headers of src/ and tools/ are looked at too (an inline function or
# variable lives there); what a header draws is named once below, not once per file that
# includes it.
treeRe=$(printf '%s' "$tree" | sed 's/[].[^$*+?(){}|\\]/\\&/g')
# Only the files that can hold an offender are parsed (scripts/state-candidates.py: a mutable
# variable needs storage in a writable data section of the file's object; a long function is a
# long brace block): a pass over every file would cost minutes of processor time.
here=$(cd "$(dirname "$0")" && pwd)
if ! files=$(python3 "$here/state-candidates.py" "$build" "$tree" $((functionLines * 4 / 5))); then
  echo "check-state: could not choose the files to look at" >&2
  exit 2
fi
mapfile -t candidates < <([ -n "$files" ] && sed 's/[].[^$*+?(){}|\\]/\\&/g; s/^/^/; s/$/$/' <<<"$files")
if [ "${#candidates[@]}" -gt 0 ]; then
  "$tidy" -quiet -j "$jobs" -p "$build" \
    -checks='-*,readability-function-size,cppcoreguidelines-avoid-non-const-global-variables' \
    -config="{CheckOptions: [{key: readability-function-size.LineThreshold, value: $functionLines}]}" \
    -header-filter="^$treeRe/(src|tools)/" \
    "${candidates[@]}" >"$out" 2>/dev/null
fi
# run-clang-tidy exits non-zero when a file has warnings; a file it could not parse says so.
if grep -q ' error: ' <(sed 's/\x1b\[[0-9;]*m//g' "$out"); then
  echo "check-state: clang-tidy could not read every file:" >&2
  sed 's/\x1b\[[0-9;]*m//g' "$out" | grep ' error: ' | sort -u | head -20 >&2
  exit 2
fi

diagnostics() { sed 's/\x1b\[[0-9;]*m//g' "$out" | sed -n "s|^$tree/||p"; }

# Mutable variables of src/, each once: a header's extern declaration of a variable that a file
# of src/ defines is the same variable.
globals=$(diagnostics |
  sed -nE "s/^(src\/[^:]+):([0-9]+):[0-9]+: warning: variable '([^']+)' .*\[cppcoreguidelines-avoid-non-const-global-variables\]$/\1:\2 \3/p" |
  sort -u |
  awk '{ split($1, at, ":"); file = at[1]; header = file ~ /\.h$/
         if (header) { inHeader[$2] = $0 } else { defined[$2] = 1; print } }
       END { for (name in inHeader) if (!(name in defined)) print inHeader[name] }' |
  sort -t: -k1,1 -k2,2n)

# Functions over the line limit, each once, with their length.
longFunctions=$(diagnostics | awk '
  match($0, /^[^:]+:[0-9]+:[0-9]+: warning: function .* exceeds recommended size\/complexity thresholds \[readability-function-size\]$/) {
    split($0, at, ":"); place = at[1] ":" at[2]
    name = $0; sub(/^[^'"'"']*'"'"'/, "", name); sub(/'"'"'.*$/, "", name); next }
  place != "" && / note: [0-9]+ lines including whitespace and comments/ {
    n = $0; sub(/^.* note: /, "", n); sub(/ lines.*$/, "", n)
    print place " " name " (" n " lines)"; place = "" }' |
  sort -u | sort -t: -k1,1 -k2,2n)

# Extern variables declared in headers of src/: an "extern" line that declares no function
# (a name followed by its parameter list); extern "C" and extern templates are no variables.
externs=$(grep -rnE '^[[:space:]]*extern[[:space:]]' src --include='*.h' |
  grep -vE 'extern[[:space:]]+("C"|template)' |
  while IFS= read -r hit; do
    file=${hit%%:*}; rest=${hit#*:}; line=${rest%%:*}; text=${rest#*:}
    decl=${text%%;*}; decl=${decl%%=*}; decl=${decl%%//*}
    decl=$(sed -E 's/\[[^]]*\]//g' <<<"$decl")
    if [[ $decl =~ \([[:space:]]*[*\&][[:space:]]*([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\) ]]; then
      name=${BASH_REMATCH[1]} # a pointer to a function is a variable
    elif [[ $decl == *"("* ]]; then
      continue
    else
      name=$(grep -oE '[A-Za-z_][A-Za-z0-9_]*[[:space:]]*$' <<<"$decl" | tr -d '[:space:]')
    fi
    echo "$file:$line $name"
  done)

# Calls of Cabinet(): a mention in a comment and the function's own declaration are none.
cabinetCalls=$(grep -rnE '(^|[^A-Za-z0-9_])Cabinet\(\)' src --include='*.h' --include='*.cpp' |
  while IFS= read -r hit; do
    file=${hit%%:*}; rest=${hit#*:}; line=${rest%%:*}; text=${rest#*:}
    code=${text%%//*}
    [[ $code =~ (^|[^A-Za-z0-9_])Cabinet\(\) ]] || continue
    [[ $code =~ ^[[:space:]]*(const[[:space:]]+)?TCabinetValues[[:space:]]*\&[[:space:]]*Cabinet\(\) ]] && continue
    echo "$file:$line Cabinet()"
  done)

count() { [ -z "$1" ] && echo 0 || wc -l <<<"$1"; }
nGlobals=$(count "$globals")
nExterns=$(count "$externs")
nLong=$(count "$longFunctions")
nCabinet=$(count "$cabinetCalls")

show() { # title list
  [ -n "$2" ] || return 0
  echo "$1:"
  sed 's/^/  /' <<<"$2"
}
show "mutable variables at namespace scope" "$globals"
show "extern variables in headers" "$externs"
show "functions over $functionLines lines" "$longFunctions"
show "calls of Cabinet()" "$cabinetCalls"

broken=0
for pair in "$nGlobals $maxGlobals" "$nExterns $maxExterns" "$nLong $maxLong" "$nCabinet $maxCabinet"; do
  set -- $pair
  [ "$1" -gt "$2" ] && broken=1
done
judge() { # count limit
  if [ "$1" -gt "$2" ]; then echo "$1 (at most $2)"; else echo "$1"; fi
}
echo "check-state: $(judge "$nGlobals" "$maxGlobals") mutable globals, $(judge "$nExterns" "$maxExterns") extern" \
     "variables in headers, $(judge "$nLong" "$maxLong") functions over $functionLines lines," \
     "$(judge "$nCabinet" "$maxCabinet") Cabinet() calls"
if [ "$broken" -ne 0 ]; then
  if [ "$report" -eq 1 ]; then
    echo "check-state: over the limits (report only)"
    exit 0
  fi
  echo "check-state: shared state over the limits" >&2
  exit 1
fi
echo "check-state: within the limits"
