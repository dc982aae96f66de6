#!/bin/sh
# kro as an administrator meets it, on virtual tape drives: what a drive
# is (kro info), writing and verifying test blocks (kro_test), how the
# drive is doing once it raises a TapeAlert flag (kro health), and a copy
# of the tape onto a second drive (kro_copy), verified block for block.
#
# Usage:
#   main-job.sh [--dump]                                  the programs from PATH
#   main-job.sh [--dump] BUILD_DIR                        the programs of a build directory
#   main-job.sh [--dump] KRO KRO_TEST KRO_VDRIVE KRO_COPY the four programs by path
#
# --dump also shows the whole tape as kro_test dumps it, and as the
# virtual drive holds it. Builds nothing. The drives live in a temporary
# directory that is removed at the end. Exit status 0 when every command
# gave the expected result.
set -eu

dump=0
if [ "${1:-}" = "--dump" ]; then
    dump=1
    shift
fi
case $# in
0)
    for program in kro kro_test kro_vdrive kro_copy; do
        command -v "$program" >/dev/null || { echo "$program is not on PATH" >&2; exit 2; }
    done
    kro=$(command -v kro) kro_test=$(command -v kro_test)
    kro_vdrive=$(command -v kro_vdrive) kro_copy=$(command -v kro_copy)
    ;;
1)
    kro=$1/tools/kro/kro
    kro_test=$1/interpreter/kro_test
    kro_vdrive=$1/tools/kro_vdrive
    kro_copy=$1/tools/kro_copy
    ;;
4)
    kro=$1 kro_test=$2 kro_vdrive=$3 kro_copy=$4
    ;;
*)
    sed -n '8,12p' "$0" >&2
    exit 2
    ;;
esac
for program in "$kro" "$kro_test" "$kro_vdrive" "$kro_copy"; do
    [ -x "$program" ] || { echo "cannot run $program" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kro-main-job.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
KRO_VDRIVE=$work/drives
export KRO_VDRIVE
unset KRO_TAPE
mkdir "$KRO_VDRIVE"

failed=""
section() { printf '\n== %s\n' "$1"; }
# show NAME PROGRAM ARGS...: prints the command line as an administrator
# types it, then runs the program.
show() {
    name=$1 program=$2
    shift 2
    printf '$ %s %s\n' "$name" "$*" | sed "s|$KRO_VDRIVE|\$KRO_VDRIVE|g"
    "$program" "$@"
}

section "two virtual LTO-9 drives in a temporary directory (\$KRO_VDRIVE)"
show kro_vdrive "$kro_vdrive" create "$KRO_VDRIVE" 0 --persona lto9
show kro_vdrive "$kro_vdrive" create "$KRO_VDRIVE" 1 --persona lto9

section "what is it?"
show kro "$kro" info /dev/nst0 || failed="$failed; kro info"

# Three tape files: fixed-size blocks, blocks of varying size, small blocks;
# then the double file mark that ends the recorded tape, and every block
# and file mark read back and compared. The first unexpected result ends
# kro_test with exit status 1.
section "write three files of test blocks and verify them with kro_test"
verify='kro_rewind
kro_verify_tblock -nblocks 8
kro_verify_tblock -filemark
kro_verify_tblock -nblocks 5
kro_verify_tblock -filemark
kro_verify_tblock -nblocks 3
kro_verify_tblock -filemark
kro_rewind'
if "$kro_test" -f /dev/nst0 >"$work/write.log" 2>&1 <<EOF; then
kro_max_error 0
kro_open
kro_rewind
kro_write_tblock -nblocks 8 -bsize 1024
kro_writefm
kro_write_tblock -nblocks 5 -bsize 4096 -delta 4096
kro_writefm
kro_write_tblock -nblocks 3 -bsize 100
kro_write2fm
kro_rewind
kro_dump -filename $work/tape.dump -chars
$verify
kro_close
EOF
    echo "16 blocks in 3 files written to /dev/nst0; every block and file mark read back intact"
else
    cat "$work/write.log"
    failed="$failed; kro_test writing and verifying"
fi

section "the drive asks for cleaning: TapeAlert flag 20 is raised"
show kro_vdrive "$kro_vdrive" set "$KRO_VDRIVE" 0 tapealert=20
show kro "$kro" health /dev/nst0 || failed="$failed; kro health"

section "copy the tape onto drive 1 with kro_copy, and verify the copy"
show kro_copy "$kro_copy" -i /dev/nst0 -o /dev/nst1 || true
if printf 'kro_max_error 0\nkro_open\n%s\nkro_close\n' "$verify" |
    "$kro_test" -f /dev/nst1 >"$work/verify.log" 2>&1; then
    echo "the copy on /dev/nst1 holds every block and file mark of /dev/nst0"
else
    cat "$work/verify.log"
    failed="$failed; verifying the copy"
fi

if [ "$dump" = 1 ]; then
    section "the tape as kro_test dumps it ($(wc -l <"$work/tape.dump") lines)"
    cat "$work/tape.dump"
    section "the tape as the virtual drive holds it"
    "$kro_vdrive" show "$KRO_VDRIVE" 0
fi

section "result"
if [ -z "$failed" ]; then
    echo "all commands gave the expected results"
else
    echo "unexpected results:${failed#;}"
    exit 1
fi
