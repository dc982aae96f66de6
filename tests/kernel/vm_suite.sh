#!/bin/sh
# Every real-kernel case in one boot of the tape rig's virtual machine, in
# front of the kernel's st and sg drivers over an emulated drive; each
# output, normalised, must equal the recorded one (cases/NAME.out) and the
# virtual drives' output of the same case.
#
#   vm_suite.sh KRO_TEST KRO_COPY KRO_VDRIVE PROGRAM_DIR KERNEL_DIR RIG_DIR OUT_DIR
#
# KRO_TAPE_VM in the environment names the rig instead of RIG_DIR. The
# outputs are left in OUT_DIR (kernel/, vdrive/, and the rig's log). With
# KRO_KERNEL_UPDATE set the records are rewritten from the machine's run
# (review the change before committing). Exit status 77 (skipped) with one
# loud line when the machine cannot be booted.
set -u
here=$5
. "$here/common.sh"
rig=${KRO_TAPE_VM:-$6}
out=$7

did_not_run() {
    echo "*** THE REAL-KERNEL TESTS DID NOT RUN: $* ***"
    exit 77
}

[ -x "$rig/run" ] ||
    did_not_run "no tape rig at $rig (name one with KRO_TAPE_VM or KRO_TAPE_VM_DIR)"

# Runs the rig. It boots with KVM whenever /dev/kvm is writable, and on
# hosts whose KVM cannot run the guest's kernel (an emulation failure at
# boot) the machine stalls until the rig's time-out. The suite therefore
# boots under software emulation, for which the rig's timings are given:
# in a private mount namespace a read-only file covers /dev/kvm.
# KRO_TAPE_VM_KVM=1 lets the rig use KVM.
rig_run() {
    if [ -z "${KRO_TAPE_VM_KVM:-}" ] && [ -e /dev/kvm ] && [ "$(id -u)" = 0 ] &&
        command -v unshare >/dev/null 2>&1; then
        : >"$work/no-kvm"
        unshare -m sh -c 'mount --bind "$1" /dev/kvm && mount -o remount,bind,ro /dev/kvm &&
                          shift && exec "$@"' rig_run "$work/no-kvm" "$rig/run" "$@"
    else
        "$rig/run" "$@"
    fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kro-kernel-vm.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
rm -rf "$out"
mkdir -p "$out/kernel" "$out/vdrive" || exit 2

files=$work/files
bin_dir "$files/bin" "$1" "$2" "$4" || exit 2
cp -R "$here/cases" "$files/cases" && cp "$here/run_cases.sh" "$files/" || exit 2
names=$(case_names "$here/cases")
# shellcheck disable=SC2086 # one word per case
echo "cd /job && sh ./run_cases.sh ./bin ./cases" $names >"$work/guest.sh"

# The Python cases need the interpreter and its standard library in the
# machine (bin/python/guest names them).
guest_adds=
if [ -f "$files/bin/python/guest" ]; then
    for path in $(cat "$files/bin/python/guest"); do
        guest_adds="$guest_adds --add $path"
    done
fi

# One boot for all cases, two drives.
# shellcheck disable=SC2086 # one word per option
rig_run --backend sdebug-fixed --sdebug delay=0 --drives 2 --files "$files" $guest_adds \
    "$work/guest.sh" >"$out/kernel.framed" 2>"$out/rig.log"
rc=$?
grep -q '^@@@ done$' "$out/kernel.framed" ||
    did_not_run "the virtual machine did not run the cases (rig exit status $rc, see $out/rig.log)"
split_cases "$out/kernel.framed" "$out/kernel" kernel || exit 2

# shellcheck disable=SC2086
on_vdrives "$files/bin" "$here/cases" "$3" "$work" $names >"$out/vdrive.framed" 2>&1
split_cases "$out/vdrive.framed" "$out/vdrive" vdrive || exit 2

failed=0
for name in $names; do
    kernel=$out/kernel/$name.kernel
    vdrive=$out/vdrive/$name.vdrive
    record=$here/cases/$name.out
    if [ -n "${KRO_KERNEL_UPDATE:-}" ]; then
        cp "$kernel" "$record"
    elif ! cmp -s "$record" "$kernel"; then
        echo "$name: the kernel's drivers differ from the record (recorded, kernel):"
        diff -u "$record" "$kernel"
        failed=1
    fi
    if ! cmp -s "$kernel" "$vdrive"; then
        echo "$name: the virtual drives differ from the kernel's drivers (kernel, virtual):"
        diff -u "$kernel" "$vdrive"
        failed=1
    fi
done
[ "$failed" = 0 ] && echo "all cases behave alike on the kernel's drivers and the virtual drives"
exit $failed
