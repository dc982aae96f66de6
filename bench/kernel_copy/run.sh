#!/bin/sh
# kro_copy against dd between two drives of the tape rig's virtual machine,
# in front of the kernel's st driver: the same block size, several runs of
# each in turn in one boot, and the ratio of the fastest runs (dd's time over
# kro_copy's: 1.00 means kro_copy is as fast; the target is 0.95 or more).
# Both make the same two system calls per block.
#
#   run.sh KRO_COPY RIG_DIR [BLOCK_SIZE BLOCKS RUNS]
#
# KRO_TAPE_VM in the environment names the rig instead of RIG_DIR.
set -u
kro_copy=$1
rig=${KRO_TAPE_VM:-$2}
bs=${3:-65536}    # kro_copy reads into a 64 KiB buffer
blocks=${4:-3000} # 188 MiB with 64 KiB blocks; the rig's tape holds 10000 objects
runs=${5:-11}

[ -x "$rig/run" ] || { echo "no tape rig at $rig (name one with KRO_TAPE_VM)"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kro-bench-vm.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/files"
cp "$kro_copy" "$work/files/kro_copy" || exit 2
here=$(cd "$(dirname "$0")" && pwd)
cp "$here/guest.sh" "$work/files/guest.sh"
echo "cd /job && bash ./guest.sh $bs $blocks $runs" >"$work/run.sh"

"$rig/run" --backend sdebug-fixed --sdebug delay=0 --drives 2 --mem 2048 \
    --files "$work/files" "$work/run.sh" >"$work/times" 2>"$work/rig.log" || {
    echo "the virtual machine's run failed:"
    cat "$work/times" "$work/rig.log"
    exit 1
}
awk -v bs="$bs" -v blocks="$blocks" '
    function median(side,    i, j, t, v, k) {
        k = n[side]
        for (i = 1; i <= k; i++) v[i] = t_[side, i]
        for (i = 2; i <= k; i++)
            for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    $1 == "dd" || $1 == "kro_copy" {
        n[$1]++
        t_[$1, n[$1]] = $2
        if (!($1 in best) || $2 < best[$1]) best[$1] = $2
        all[$1] = all[$1] sprintf(" %.0f", $2 * 1000)
    }
    END {
        if (!("dd" in best) || !("kro_copy" in best)) { print "no times came back"; exit 1 }
        mb = bs * blocks / 1048576
        printf "%d blocks of %d bytes (%.0f MiB), %d runs of each\n", blocks, bs, mb, n["dd"]
        printf "dd       ms:%s  fastest %.0f MiB/s\n", all["dd"], mb / best["dd"]
        printf "kro_copy ms:%s  fastest %.0f MiB/s\n", all["kro_copy"], mb / best["kro_copy"]
        ratio = best["dd"] / best["kro_copy"]
        printf "throughput ratio kro_copy / dd (fastest runs): %.3f (target 0.95 or more)\n", ratio
        printf "ratio of the medians: %.3f (the host'"'"'s load slows single runs of either side)\n", \
            median("dd") / median("kro_copy")
    }' "$work/times"
