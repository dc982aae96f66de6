#!/bin/sh
# One real-kernel case on two fresh virtual drives, compared with the output
# recorded from the kernel's drivers (cases/NAME.out), after normalise.sed.
#
#   kernel_case.sh KRO_TEST KRO_COPY KRO_VDRIVE PROGRAM_DIR KERNEL_DIR NAME
set -u
here=$5
. "$here/common.sh"
name=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/kro-kernel-case.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM

bin_dir "$work/bin" "$1" "$2" "$4" || exit 2
on_vdrives "$work/bin" "$here/cases" "$3" "$work" "$name" >"$work/framed" 2>&1 || {
    cat "$work/framed"
    exit 1
}
mkdir "$work/split" && split_cases "$work/framed" "$work/split" vdrive || exit 2
expected=$here/cases/$name.out
if [ ! -f "$expected" ]; then
    echo "no output recorded from the kernel's drivers for $name: run the kernel.vm test with"
    echo "KRO_KERNEL_UPDATE=1 to record it. The virtual drives gave:"
    cat "$work/split/$name.vdrive"
    exit 1
fi
if ! cmp -s "$expected" "$work/split/$name.vdrive"; then
    echo "the virtual drives differ from the kernel's drivers (recorded, virtual):"
    diff -u "$expected" "$work/split/$name.vdrive"
    exit 1
fi
