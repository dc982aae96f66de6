#!/bin/sh
# Runs kro_verify_modes on a fresh virtual drive of one drive model.
#
#   verify_modes.sh KRO_TEST KRO_VDRIVE_TOOL PERSONA
#
# Passes when kro_test ends with status 0, prints nothing on standard
# output and only "Verify ..." lines (at least one) on standard error.
set -u

kro_test=$1
vdrive_tool=$2
persona=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kro_modes.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM

KRO_VDRIVE=$work
export KRO_VDRIVE
"$vdrive_tool" create "$work" 0 --persona "$persona" >"$work/create.log" 2>&1 || {
    cat "$work/create.log"; echo "could not create the virtual drive"; exit 1; }

printf 'kro_open /dev/nst0\nkro_verify_modes\nkro_close\n' |
    "$kro_test" >"$work/stdout" 2>"$work/stderr"
status=$?

failed=0
if [ "$status" != 0 ]; then
    echo "exit status $status"
    failed=1
fi
if [ -s "$work/stdout" ]; then
    echo "standard output:"
    cat "$work/stdout"
    failed=1
fi
if grep -v '^Verify /dev/nst0 with density: ' "$work/stderr" >/dev/null ||
    ! grep '^Verify ' "$work/stderr" >/dev/null; then
    echo "standard error:"
    cat "$work/stderr"
    failed=1
fi
exit $failed
