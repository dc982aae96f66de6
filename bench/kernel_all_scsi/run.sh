#!/bin/sh
# The all-SCSI route against the tape driver's route with 1 MiB blocks on a
# drive of the tape rig's virtual machine, in front of the kernel's st and
# sg drivers: bench_all_scsi's ratio lines, once as the sg driver comes
# (direct I/O not allowed: it moves each block through pages of its own)
# and once with its allow_dio parameter set (the block goes straight
# between the drive and the program's buffer, as st does by default).
#
#   run.sh BENCH_ALL_SCSI RIG_DIR
#
# KRO_TAPE_VM in the environment names the rig instead of RIG_DIR.
set -u
bench=$1
rig=${KRO_TAPE_VM:-$2}

[ -x "$rig/run" ] || { echo "no tape rig at $rig (name one with KRO_TAPE_VM)"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kro-bench-vm.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/files"
cp "$bench" "$work/files/bench_all_scsi" || exit 2
cat >"$work/run.sh" <<'GUEST'
cd /job || exit 1
for allow in 0 1; do
    echo "$allow" >/sys/module/sg/parameters/allow_dio || exit 1
    echo "sg allow_dio=$allow:"
    KRO_BENCH_TAPE=/dev/nst0 ./bench_all_scsi --benchmark_filter='k1M' 2>&1 |
        sed "s/$(printf '\033')\[[0-9;]*m//g" | grep -E 'median|throughput' || exit 1
done
GUEST

"$rig/run" --backend sdebug-fixed --sdebug delay=0 --mem 2048 \
    --files "$work/files" "$work/run.sh" 2>"$work/rig.log" || {
    echo "the virtual machine's run failed:"
    cat "$work/rig.log"
    exit 1
}
