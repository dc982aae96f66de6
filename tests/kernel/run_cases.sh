#!/bin/sh
# Runs real-kernel cases one after the other and prints each one's output
# between marker lines. The same script runs on virtual drives (KRO_VDRIVE
# set) and inside the virtual machine in front of the kernel's st and sg
# drivers.
#
#   run_cases.sh BIN_DIR CASE_DIR NAME...
#
# BIN_DIR holds kro_test, kro_copy and the case programs (kernel_*). Each
# case starts with blank tapes in drives 0 and 1, at their beginning
# (kernel_reset). NAME.kt is fed to kro_test; NAME.sh runs with sh, with
# KRO_BIN naming BIN_DIR. Each case's output is framed as
#   @@@ case NAME
#   ...standard output...
#   @@@ stderr
#   ...standard error...
#   @@@ status N
# and the run ends with "@@@ done".
set -u

bin=$(cd "$1" && pwd) || exit 2
cases=$(cd "$2" && pwd) || exit 2
shift 2
KRO_BIN=$bin
export KRO_BIN
unset KRO_TAPE

work=$(mktemp -d "${TMPDIR:-/tmp}/kro-kernel.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM

for name in "$@"; do
    echo "@@@ case $name"
    if ! "$bin/kernel_reset" /dev/nst0 /dev/nst1 >"$work/reset" 2>&1; then
        echo "@@@ reset failed"
        cat "$work/reset"
    fi
    if [ -f "$cases/$name.kt" ]; then
        (cd "$work" && "$bin/kro_test" <"$cases/$name.kt" >"$work/out" 2>"$work/err")
    else
        (cd "$work" && sh "$cases/$name.sh" >"$work/out" 2>"$work/err")
    fi
    status=$?
    cat "$work/out"
    echo "@@@ stderr"
    cat "$work/err"
    echo "@@@ status $status"
done
echo "@@@ done"
