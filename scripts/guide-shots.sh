#!/usr/bin/env bash
# Makes every picture of the service guide, in English and in simplified Chinese, from the
# demonstration cabinet: docs/guide/images/en/NAME.png and docs/guide/images/zh_CN/NAME.png.
#
#   scripts/guide-shots.sh [ZYRTOOL [NAME...]]
#
# ZYRTOOL is the tool to photograph; without it (or with "") the release build build-bench/ is
# configured and its zyrtool built. NAMEs make only those pictures (main, port-find, ...). Each picture is one run of
#   zyrtool -platform offscreen --demo --settings-dir TMP --window VIEW[:BUTTON] --quit-after N --screenshot F
# with a fresh settings folder (Language=1 in [LocalPara] for Chinese) that holds the records of a
# visit: the simulated cabinet's event log and a short service journal, made first by the
# headless commands against cabinet-sim beside ZYRTOOL. The script fails when a
# view or a button it names is no longer there, when the picture is not of that view, or when a
# picture is missing. Each picture is reduced to a palette of colours (pngquant; the windows have
# few) and then optimised (optipng), so that a picture of a window stays a few tens of KiB.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

TOOL="${1:-}"
shift || true
ONLY=" $* "
if [ -z "$TOOL" ]; then
    ./scripts/deps.sh
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZYR_BENCH=ON -DZYR_TESTS=OFF >/dev/null
    cmake --build build-bench -j"$(nproc)" --target zyrtool cabinet-sim
    TOOL=build-bench/zyrtool
fi
[ -x "$TOOL" ] || { echo "guide-shots: $TOOL is not a program" >&2; exit 1; }
TOOL="$(cd "$(dirname "$TOOL")" && pwd)/$(basename "$TOOL")"
for tool in pngquant optipng; do
    command -v "$tool" >/dev/null || { echo "guide-shots: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

# NAME  VIEW[:BUTTON] (- for the main window; TabSheet2 its Module page)  SECONDS
SHOTS="
main              -                         5
modules           TabSheet2                 8
port-dialog       FrmCommInterface          3
port-find         FrmCommInterface:btnFind  18
status-decoder    frmInCode                 6
ups-para          frmUpsPara                5
zyr-config        frmZyrCfg                 5
alarm-mask        frmMask                   5
option-port       frmMdbCfg                 5
runtime           frmRunTime                5
event-records     frmUpsRec                 5
record-detail     frmRecDetail              5
journal           frmJournal                3
trend             frmTrend                  8
trace             frmTrack                  4
register-viewer   frmMdbView                4
module-buffer     frmViewMdbuff             4
guide             frmGuide                  3
"

work="$(mktemp -d)"
simpid=""
trap '[ -z "$simpid" ] || kill "$simpid" 2>/dev/null; rm -rf "$work"' EXIT
failed=0

# The windows of the records show what an engineer has after a visit: the demonstration
# cabinet's event log downloaded, and a journal of one setting restored and restored back.
# Every picture's settings folder starts with a copy of this data folder.
seed="$work/seed"
mkdir -p "$seed/data"
"$(dirname "$TOOL")/cabinet-sim" --pty "$seed/cabinet" --baud 19200 --no-pacing --no-drift >"$seed/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 100); do [ -L "$seed/cabinet" ] && break; sleep 0.1; done
seedrun() {
    (cd "$seed" && "$TOOL" --port "$seed/cabinet" --baud 19200 --fast --settings-dir "$seed" "$@") \
        >>"$seed/runs.out" 2>&1 || { echo "guide-shots: seeding with $* failed" >&2; cat "$seed/runs.out" >&2; exit 1; }
}
seedrun --download-log "$seed/data/record.mdb"
seedrun --backup "$seed/backup.json"
sed 's/"40015": [0-9][0-9]*/"40015": 36/' "$seed/backup.json" >"$seed/changed.json"
seedrun --restore "$seed/changed.json"
seedrun --restore "$seed/backup.json"
kill "$simpid"
wait "$simpid" 2>/dev/null || true
simpid=""

shoot() { # LANGUAGE-FOLDER LANGUAGE-INDEX NAME VIEW SECONDS
    local folder="$1" language="$2" name="$3" view="$4" seconds="$5"
    local out="$ROOT/docs/guide/images/$folder/$name.png"
    local settings="$work/$folder-$name"
    mkdir -p "$settings" "$(dirname "$out")"
    cp -r "$seed/data" "$settings/"
    printf '[LocalPara]\nLanguage=%s\n' "$language" >"$settings/UserParaIni.ini"
    local args=(-platform offscreen --demo --settings-dir "$settings" --quit-after "$seconds")
    [ "$view" = - ] || args+=(--window "$view")
    rm -f "$out"
    local status=0
    (cd "$settings" && timeout $((seconds + 60)) "$TOOL" "${args[@]}" --screenshot "$out") \
        >"$work/out" 2>"$work/err" || status=$?
    # The tool tells on standard error when the view, its button or the picture went wrong.
    if [ "$status" -ne 0 ] || grep -E "no view is named|is not shown|has no button|cannot write the picture" "$work/err" >&2 \
        || [ ! -s "$out" ]; then
        echo "guide-shots: FAILED $folder/$name ($view, status $status)" >&2
        cat "$work/err" >&2
        rm -f "$out"
        failed=1
        return
    fi
    # pngquant leaves a picture it cannot reduce well enough as it is (status 99).
    pngquant --quality 70-95 --speed 1 --strip --force --output "$out" "$out" || [ $? -eq 99 ]
    optipng -quiet -o2 -strip all "$out"
    echo "$folder/$name.png $(du -k "$out" | cut -f1) KiB"
}

while read -r name view seconds; do
    [ -n "$name" ] || continue
    [ "$ONLY" = "  " ] || [[ "$ONLY" == *" $name "* ]] || continue
    shoot en 0 "$name" "$view" "$seconds"
    shoot zh_CN 1 "$name" "$view" "$seconds"
done <<<"$SHOTS"

# Every picture a guide page names must have been made (a page naming a picture not in the list).
shopt -s nullglob
for page in docs/guide/*/*.md; do
    dir="$(dirname "$page")"
    for picture in $(grep -o '](\.\./images/[^)]*\.png)' "$page" | sed 's/^](//; s/)$//'); do
        [ -s "$dir/$picture" ] || { echo "guide-shots: $page names $picture, which is missing" >&2; failed=1; }
    done
done

[ "$failed" -eq 0 ] || exit 1
echo "guide-shots: $(du -ck docs/guide/images/*/*.png | tail -1 | cut -f1) KiB in docs/guide/images"
