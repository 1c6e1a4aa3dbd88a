#!/usr/bin/env bash
# WiFi transfer server against nginx on loopback, in the same run:
#   1 GB download (target: at least 0.5x nginx), 1 GB upload (target: peak RSS under 64 MB),
#   100 parallel clients listing /files (against nginx serving a file of the same size).
# Needs nginx (apt-get install nginx-light) and curl. Traffic stays on 127.0.0.1.
#   bench/http_transfer.sh [size in MiB, default 1024]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-1024}
command -v nginx >/dev/null || { echo "needs nginx (apt-get install nginx-light)"; exit 1; }
build=${MURMELO_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DMURMELO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_wifi_server >/dev/null

work=$(mktemp -d /tmp/murmelo-httpbench.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/docs" "$work/nginx" "$work/upload"
head -c $((mib << 20)) /dev/urandom >"$work/docs/big.bin"
for i in $(seq 200); do echo "take $i" >"$work/docs/take_$i.m4a"; done

nport=18480
cat >"$work/nginx/nginx.conf" <<CONF
user root; daemon off; worker_processes 1; pid $work/nginx/nginx.pid; error_log $work/nginx/error.log;
events { worker_connections 1024; }
http { access_log off; sendfile on; tcp_nopush on;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$nport; root $work/docs; } }
CONF
nginx -c "$work/nginx/nginx.conf" & pids+=($!)
"$build/bench/bench_wifi_server" "$work/docs" 0 >"$work/server.out" & spid=$!; pids+=($spid)
for _ in $(seq 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/ready/ {print $2}' "$work/server.out")
sleep 0.5

speed() { curl -s -o /dev/null -w '%{speed_download}' "$1"; }
echo "== download of $mib MiB (warm cache, best of 3)"
best() { local b=0 s; for _ in 1 2 3; do s=$(speed "$1"); (( ${s%.*} > ${b%.*} )) && b=$s; done; echo "$b"; }
ng=$(best "http://127.0.0.1:$nport/big.bin")
us=$(best "http://127.0.0.1:$port/files/big.bin")
awk -v n="$ng" -v u="$us" 'BEGIN { printf "nginx %.0f MB/s, murmelo %.0f MB/s, ratio %.2fx (target >= 0.5x)\n", n/1e6, u/1e6, u/n }'

echo "== upload of $mib MiB"
cp "$work/docs/big.bin" "$work/upload/up.bin"
base=$(awk '/VmRSS/ {print $2}' /proc/$spid/status)
t0=$(date +%s.%N)
curl -s -o /dev/null -F "newfile=@$work/upload/up.bin" "http://127.0.0.1:$port/files"
t1=$(date +%s.%N)
cmp -s "$work/upload/up.bin" "$work/docs/up.bin" && ok=identical || ok=DIFFERENT
hwm=$(awk '/VmHWM/ {print $2}' /proc/$spid/status)
awk -v a="$t0" -v b="$t1" -v m="$mib" -v h="$hwm" -v s="$base" -v ok="$ok" \
  'BEGIN { printf "%.0f MB/s, file %s, peak RSS %.1f MB (at start %.1f MB; target < 64 MB)\n", m*1.048576/(b-a), ok, h/1024, s/1024 }'
rm -f "$work/docs/up.bin"

echo "== 100 parallel clients, 20 requests each"
curl -s "http://127.0.0.1:$port/files" >"$work/docs/list.txt"
run() { local url=$1; local t0 t1; t0=$(date +%s.%N)
  local args=(); for _ in $(seq 20); do args+=(-o /dev/null "$url"); done
  local cp=(); for _ in $(seq 100); do curl -s -w '%{http_code}\n' "${args[@]}" & cp+=($!); done >"$work/codes"; wait "${cp[@]}"
  t1=$(date +%s.%N); echo "$(grep -vc '^200$' "$work/codes") $(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')"; }
read -r fails_us t_us < <(run "http://127.0.0.1:$port/files")
read -r fails_ng t_ng < <(run "http://127.0.0.1:$nport/list.txt")
awk -v a="$t_us" -v b="$t_ng" -v fu="$fails_us" -v fn="$fails_ng" 'BEGIN {
  printf "murmelo /files: 2000 requests in %.2f s (%d failed); nginx same-size file: %.2f s (%d failed); ratio %.2fx\n", a, fu, b, fn, b/a }'
