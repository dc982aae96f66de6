#!/bin/sh
# Exercises a virtual tape drive end to end with kro_test: writes test
# blocks into several tape files, verifies them block by block, dumps the
# tape as text and shows what the drive holds.
#
# Usage:
#   main-job.sh                      kro_test and kro_vdrive from PATH
#   main-job.sh BUILD_DIR            the programs of a build directory
#   main-job.sh KRO_TEST KRO_VDRIVE  the two programs by path
#
# Builds nothing. The drive lives in a temporary directory that is removed
# at the end. Exit status 0 when every command gave the expected result.
set -eu

case $# in
0)
    kro_test=$(command -v kro_test) || { echo "kro_test is not on PATH" >&2; exit 2; }
    kro_vdrive=$(command -v kro_vdrive) || { echo "kro_vdrive is not on PATH" >&2; exit 2; }
    ;;
1)
    kro_test=$1/interpreter/kro_test
    kro_vdrive=$1/tools/kro_vdrive
    ;;
2)
    kro_test=$1
    kro_vdrive=$2
    ;;
*)
    sed -n '6,9p' "$0" >&2
    exit 2
    ;;
esac
for program in "$kro_test" "$kro_vdrive"; do
    [ -x "$program" ] || { echo "cannot run $program" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kro-main-job.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
KRO_VDRIVE=$work/drives
export KRO_VDRIVE
unset KRO_TAPE
mkdir "$KRO_VDRIVE"

section() { printf '\n== %s\n' "$1"; }

section "virtual drive 0 in a temporary directory"
"$kro_vdrive" create "$KRO_VDRIVE" 0
"$kro_vdrive" list "$KRO_VDRIVE"

# Three tape files: fixed-size blocks, blocks of varying size, small blocks;
# then the double file mark that ends the recorded tape. The first
# unexpected result ends kro_test with exit status 1.
section "write and verify test blocks with kro_test"
status=0
"$kro_test" -f /dev/nst0 <<EOF || status=$?
kro_max_error 0
kro_echo "opening /dev/nst0"
kro_open
kro_rewind
kro_write_tblock -nblocks 8 -bsize 1024
kro_writefm
kro_write_tblock -nblocks 5 -bsize 4096 -delta 4096
kro_writefm
kro_write_tblock -nblocks 3 -bsize 100
kro_write2fm
kro_get_position
kro_rewind
kro_echo "verifying file 0"
kro_verify_tblock -nblocks 8
kro_verify_tblock -filemark
kro_echo "verifying file 1"
kro_verify_tblock -nblocks 5
kro_verify_tblock -filemark
kro_echo "verifying file 2"
kro_verify_tblock -nblocks 3
kro_verify_tblock -filemark
kro_rewind
kro_dump -filename $work/tape.dump -chars
kro_close
kro_echo "done"
EOF

lines=$(wc -l <"$work/tape.dump")
section "the tape as kro_test dumps it: $((lines)) lines, the first and last shown"
head -n 12 "$work/tape.dump"
echo "..."
tail -n 8 "$work/tape.dump"

section "the tape as the virtual drive holds it"
"$kro_vdrive" show "$KRO_VDRIVE" 0

section "result"
if [ "$status" -eq 0 ]; then
    echo "all commands gave the expected results"
else
    echo "kro_test reported unexpected results (exit status $status)"
fi
exit "$status"
