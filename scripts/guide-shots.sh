#!/usr/bin/env bash
# Makes every picture of the service guide, in English and in simplified Chinese, from the
# demonstration cabinet: docs/guide/images/en/NAME.png and docs/guide/images/zh_CN/NAME.png.
#
#   scripts/guide-shots.sh [ZYRTOOL [NAME...]]
#
# ZYRTOOL is the tool to photograph; without it (or with "") the release build build-bench/ is
# configured and its zyrtool built. NAMEs make only those pictures (main, port-find, ...). Each picture is one run of
#   zyrtool -platform offscreen --demo --settings-dir TMP --window VIEW[:BUTTON] --quit-after N --screenshot F
# with a fresh settings folder (Language=1 in [LocalPara] for Chinese). The script fails when a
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

# NAME  VIEW[:BUTTON] (- for the main window)  SECONDS
SHOTS="
main              -                         5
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
trap 'rm -rf "$work"' EXIT
failed=0

shoot() { # LANGUAGE-FOLDER LANGUAGE-INDEX NAME VIEW SECONDS
    local folder="$1" language="$2" name="$3" view="$4" seconds="$5"
    local out="$ROOT/docs/guide/images/$folder/$name.png"
    local settings="$work/$folder-$name"
    mkdir -p "$settings" "$(dirname "$out")"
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
