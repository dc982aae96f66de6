#!/bin/sh
# Builds the reply-decoder fuzz target with clang's libFuzzer and runs it
# briefly. Exits 77 (skipped) when clang or its fuzzer runtime is missing.
#   run_fuzz.sh CLANGXX SOURCE_DIR WORK_DIR SECONDS
set -eu
cxx=$1 src=$2 work=$3 seconds=$4

[ -n "$cxx" ] && command -v "$cxx" >/dev/null 2>&1 || { echo "no clang++: skipped"; exit 77; }
mkdir -p "$work/corpus"
probe="$work/probe.cpp"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' >"$probe"
if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$work/probe" >/dev/null 2>&1; then
    echo "clang++ without -fsanitize=fuzzer: skipped"
    exit 77
fi

"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/lib/include" -I"$src/lib" \
    "$src/tests/fuzz/fuzz_stats_decode.cpp" "$src/lib/stats/decode.cpp" \
    -o "$work/fuzz_stats_decode"

exec "$work/fuzz_stats_decode" -max_total_time="$seconds" -max_len=1100 -print_final_stats=1 \
    "$work/corpus"
