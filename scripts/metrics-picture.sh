#!/usr/bin/env bash
# Draws the README's picture of a metrics demo: the simulated cabinets 1 and 2 on one
# pseudo-terminal, zyrtool --serve-metrics polling both, a Prometheus server from Debian's
# package scraping it every second for a few minutes; then the input voltage of phase A of both
# cabinets, as Prometheus's query API gives it over that time, plotted with gnuplot into
# docs/metrics-demo.png (gnuplot-nox; optipng makes it smaller when installed).
#
# Usage: scripts/metrics-picture.sh [--seconds S] [--build DIR] [--out FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh picture

seconds=180
build=
out=docs/metrics-demo.png
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "metrics-picture: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ -z "$build" ]; then
    build=build-bench
    [ -x "$build/zyrtool" ] || build=build
fi
for exe in "$build/zyrtool" "$build/cabinet-sim" "$(command -v prometheus || true)" "$(command -v gnuplot || true)"; do
    [ -n "$exe" ] && [ -x "$exe" ] || { echo "metrics-picture: needs $build/zyrtool, $build/cabinet-sim, prometheus and gnuplot (apt-get install gnuplot-nox)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
metrics=$(free_port)
web=$(free_port)

"$build/cabinet-sim" --pty "$work/line" --baud 19200 --addresses 1,2 >"$work/sim.err" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$work/line" ] && break; sleep 0.05; done
"$build/zyrtool" --settings-dir "$work" --port "$work/line" --baud 19200 --address 1,2 \
    --serve-metrics "127.0.0.1:$metrics" 2>"$work/tool.err" &
pids+=($!)
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: zyrtool
    static_configs:
      - targets: ["127.0.0.1:$metrics"]
EOF
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$web" >"$work/prometheus.log" 2>&1 &
pids+=($!)

start=$(date +%s)
echo "metrics-picture: running for $seconds s (Prometheus at http://127.0.0.1:$web/)"
sleep "$seconds"
end=$(date +%s)

query='zyr_input_voltage_volts{phase="A"}'
curl -sfG "http://127.0.0.1:$web/api/v1/query_range" --data-urlencode "query=$query" \
    --data-urlencode "start=$start" --data-urlencode "end=$end" --data-urlencode "step=1" >"$work/range.json"
python3 - "$work/range.json" "$work" "$start" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))["data"]["result"]
start = int(sys.argv[3])
for series in data:
    address = series["metric"]["address"]
    with open(f"{sys.argv[2]}/cabinet{address}.dat", "w") as f:
        for t, v in series["values"]:
            f.write(f"{float(t) - start:.0f} {v}\n")
EOF
[ -s "$work/cabinet1.dat" ] && [ -s "$work/cabinet2.dat" ] || { echo "metrics-picture: Prometheus has no samples of both cabinets" >&2; cat "$work/tool.err" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
gnuplot <<EOF
set terminal pngcairo noenhanced size 720,300 font "DejaVu Sans,9"
set output "$out"
set title "$(printf '%s' "$query" | sed 's/"/\\"/g') - zyrtool --address 1,2 --serve-metrics, Prometheus scraping every 1 s"
set xlabel "seconds"
set ylabel "volts"
set grid
set key bottom right
plot "$work/cabinet1.dat" using 1:2 with lines lw 2 title "address=\"1\"", \
     "$work/cabinet2.dat" using 1:2 with lines lw 2 title "address=\"2\""
EOF
# Smaller without a visible change, where optipng is installed.
if command -v optipng >/dev/null; then optipng -quiet -o5 "$out"; fi
echo "metrics-picture: $out ($(du -k "$out" | cut -f1) KiB)"
