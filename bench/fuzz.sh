#!/usr/bin/env bash
# Fuzzes the HTTP request parser and the multipart scanner with libFuzzer under ASan and
# UBSan, seeded from real requests. Not part of the test run.
#   bench/fuzz.sh [seconds per harness, default 120]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-120}
CXX=${CXX:-clang++-14}
command -v "$CXX" >/dev/null || { echo "needs clang (apt-get install clang-14)"; exit 1; }
out=${FUZZ_DIR:-/tmp/murmelo-fuzz}
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$here/src" $(pkg-config --cflags Qt6Core Qt6Network))
libs=($(pkg-config --libs Qt6Core Qt6Network))
net=$here/src/platform/net

"$CXX" "${flags[@]}" "$here/bench/fuzz/fuzz_request_parser.cpp" "$net/RequestParser.cpp" "$net/HttpMessage.cpp" \
  "${libs[@]}" -o "$out/fuzz_request_parser"
"$CXX" "${flags[@]}" "$here/bench/fuzz/fuzz_multipart.cpp" "$net/MultipartScanner.cpp" "$net/ByteRanges.cpp" \
  "${libs[@]}" -o "$out/fuzz_multipart"

mkdir -p "$out/seeds_request" "$out/seeds_multipart"
printf '\x05GET /files HTTP/1.1\r\nHost: 192.168.1.20:8080\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\n\r\n' >"$out/seeds_request/get"
printf '\x07GET /files/rec.m4a HTTP/1.1\r\nHost: h\r\nRange: bytes=0-99,200-\r\n\r\nGET / HTTP/1.0\r\n\r\n' >"$out/seeds_request/range"
printf '\x03POST /files/a%%20b HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 14\r\n\r\n_method=delete' >"$out/seeds_request/delete"
printf '\x0bPOST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\nTrailer: 1\r\n\r\n' >"$out/seeds_request/chunked"
printf '\x09\x00multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxk\n------WebKitFormBoundary7MA4YWxk\r\nContent-Disposition: form-data; name="newfile"; filename="It\\"s.m4a"\r\nContent-Type: audio/mp4\r\n\r\nDATA\r\n--DATA\r\n------WebKitFormBoundary7MA4YWxk--\r\n' >"$out/seeds_multipart/upload"
printf '\x02\x01bytes=0-9,-5,20-\nC:\\x' >"$out/seeds_multipart/range"

status=0
for h in request_parser multipart; do
  echo "== fuzz_$h for ${secs}s"
  mkdir -p "$out/corpus_$h"
  if ! "$out/fuzz_$h" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 \
       "$out/corpus_$h" "$out/seeds_${h%_parser}" 2>"$out/fuzz_$h.log"; then
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss|ERROR|crash-" "$out/fuzz_$h.log" || true
done
[ $status -eq 0 ] && echo "no crashes" || echo "CRASHES: see $out"
exit $status
