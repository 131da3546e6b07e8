#!/usr/bin/env bash
# Plants every kind of shared state the state check counts, and some that look alike but are
# not, in a small tree with its own compile database; checks that the check names exactly the
# planted offenders, fails on them, passes them in report mode and when the limits allow them.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/room" "$tree/tools/sim" "$tree/build"

# A function of n lines as the check counts them: from its opening brace to its closing one.
longFunction() { # name lines
  echo "int $1(int v)"
  echo "{"
  for ((i = 0; i < $2 - 2; ++i)); do echo "    v += $i;"; done
  echo "    return v;"
  echo "}"
}

cat >"$tree/src/room/a.h" <<'EOF'
#pragma once
struct TCabinetValues { int x; };
TCabinetValues& Cabinet(); // Cabinet() declared, not called
extern int counterA;
extern const char* const FileName;
extern int Twice(int v);
extern "C" int plainC(void);
extern void (*hook)(int);
inline int headerCounter = 0;
inline constexpr const char* Fine = "fine";
EOF
{
  echo '#include "a.h"'
  echo 'int counterA = 0;'
  echo 'static int counterB;'
  echo 'namespace { double counterC; }'
  echo 'const int notCounted = 1;'
  echo 'constexpr int alsoNot = 2;'
  echo 'const char* const FileName = "x";'
  echo 'void (*hook)(int) = nullptr;'
  echo 'int Twice(int v) { return 2 * v + counterB + int(counterC); }'
  echo 'int Read() { return Cabinet().x; } // Cabinet() in a comment'
  longFunction TooLong 121
  longFunction JustRight 120
} >"$tree/src/room/a.cpp"
printf '#include "a.h"\nint Other() { static int kept = 0; return ++kept + headerCounter; }\n' >"$tree/src/room/b.cpp"
{
  echo 'int simCounter = 0;'
  longFunction SimTooLong 130
} >"$tree/tools/sim/sim.cpp"

{
  echo "["
  sep=""
  for f in src/room/a.cpp src/room/b.cpp tools/sim/sim.cpp; do
    printf '%s{"directory": "%s/build", "file": "%s/%s", "command": "clang++ -std=c++17 -I%s/src/room -c %s/%s"}\n' \
      "$sep" "$tree" "$tree" "$f" "$tree" "$tree" "$f"
    sep=","
  done
  echo "]"
} >"$tree/build/compile_commands.json"

wants="src/room/a.cpp:2 counterA
src/room/a.cpp:3 counterB
src/room/a.cpp:4 counterC
src/room/a.cpp:8 hook
src/room/a.h:9 headerCounter
src/room/a.h:4 counterA
src/room/a.h:5 FileName
src/room/a.h:8 hook
src/room/a.cpp:11 TooLong (121 lines)
tools/sim/sim.cpp:2 SimTooLong (130 lines)
src/room/a.cpp:10 Cabinet()"
status=0
if out=$("$check" --build "$tree/build" -j 1 "$tree" 2>&1); then
  echo "FAIL: the check passed a tree with planted offenders:"; echo "$out"; exit 1
fi
while IFS= read -r want; do
  grep -qxF "  $want" <<<"$out" || { echo "FAIL: not named: $want"; status=1; }
done <<<"$wants"
named=$(grep -c '^  ' <<<"$out" || true)
[ "$named" -eq 11 ] || { echo "FAIL: $named offenders named, 11 planted"; status=1; }
summary="check-state: 5 (at most 3) mutable globals, 3 (at most 0) extern variables in headers, 2 (at most 0) functions over 120 lines, 1 (at most 0) Cabinet() calls"
grep -qxF "$summary" <<<"$out" || { echo "FAIL: summary is not: $summary"; status=1; }
[ $status -eq 0 ] || { echo "$out"; exit 1; }

"$check" --report --build "$tree/build" -j 1 "$tree" >/dev/null || { echo "FAIL: report mode failed"; exit 1; }
"$check" --build "$tree/build" -j 1 --max-globals 5 --max-externs 3 --max-long-functions 2 --max-cabinet-calls 1 \
  "$tree" >/dev/null || { echo "FAIL: the check refused what its limits allow"; exit 1; }
echo "every planted offender named, nothing else; the limits and the report mode hold"
