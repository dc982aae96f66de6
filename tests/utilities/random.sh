#!/bin/sh
# kro_random: its command line, and the scripts of ten seeds run by sh
# against a fresh virtual drive each, with kro_test on the search path;
# every script must end without an error counted or reported.
#
#   random.sh KRO_RANDOM KRO_TEST KRO_VDRIVE_TOOL
set -u
random=$1
kro_test=$2
vdrive_tool=$3
failed=0

work=$(mktemp -d "${TMPDIR:-/tmp}/kro_random.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM

fail() {
    echo "$*"
    failed=1
}

# The command line.
out=$("$random" -h) || fail "-h: exit status $?"
case $out in "Usage: kro_random -f <filename>"*) ;; *) fail "-h: $out" ;; esac
out=$("$random" 2>&1) && fail "without -f: success"
[ "$out" = "Usage: kro_random -f <filename>" ] || fail "without -f: $out"
out=$("$random" -q -f "$work/x.sh" 2>/dev/null) && fail "-q: success"
[ "$out" = "Usage: kro_random -f <filename>" ] || fail "-q: $out"
out=$("$random" -f "$work/x.sh" extra 2>&1) && fail "an extra argument: success"
[ "$out" = "Usage: kro_random -f <filename>" ] || fail "an extra argument: $out"
for count in 0 1000001 1000000000; do
    out=$("$random" -f "$work/x.sh" -b $count 2>/dev/null) && fail "-b $count: success"
    [ "$out" = "Usage: kro_random -f <filename>" ] || fail "-b $count: $out"
done
"$random" -f "$work/x.sh" -b 1000000 || fail "-b 1000000: exit status $?"
for size in 9 16777216 1e6; do
    out=$("$random" -f "$work/x.sh" -m $size 2>/dev/null) && fail "-m $size: success"
    [ "$out" = "Usage: kro_random -f <filename>" ] || fail "-m $size: $out"
done
out=$("$random" -f "$work/none/x.sh" 2>&1) && fail "unwritable file: success"
[ "$out" = "$work/none/x.sh: No such file or directory" ] || fail "unwritable file: $out"

# A seed gives the same script again (apart from the date it was made).
"$random" -s 7 -f "$work/a.sh" && "$random" -s 7 -f "$work/b.sh" ||
    fail "seeded runs failed"
grep -v '^# File created on' "$work/a.sh" >"$work/a.txt"
grep -v '^# File created on' "$work/b.sh" >"$work/b.txt"
cmp -s "$work/a.txt" "$work/b.txt" || fail "seed 7 gave two different scripts"

# The scripts, with files of fewer than 40 blocks to keep the run short.
PATH=$(dirname "$kro_test"):$PATH
export PATH
for seed in 1 2 3 4 5 6 7 8 9 10; do
    drives=$work/drives$seed
    mkdir "$drives"
    "$vdrive_tool" create "$drives" 0 >/dev/null 2>&1 || { fail "seed $seed: no drive"; continue; }
    "$random" -s "$seed" -b 40 -f "$work/script$seed.sh" || { fail "seed $seed: no script"; continue; }
    KRO_VDRIVE=$drives sh "$work/script$seed.sh" /dev/nst0 >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" != 0 ] || [ -s "$work/out" ] || [ -s "$work/err" ]; then
        fail "seed $seed: exit status $status"
        cat "$work/out" "$work/err"
    fi
done

# Blocks of up to 1 MiB, written and verified whole.
mkdir "$work/drives_big"
"$vdrive_tool" create "$work/drives_big" 0 >/dev/null 2>&1 || fail "large blocks: no drive"
"$random" -s 3 -b 6 -m 1048576 -f "$work/big.sh" || fail "large blocks: no script"
grep -q -- '-delta 1048567' "$work/big.sh" || fail "large blocks: sizes not up to 1 MiB"
KRO_VDRIVE=$work/drives_big sh "$work/big.sh" /dev/nst0 >"$work/out" 2>"$work/err"
status=$?
if [ "$status" != 0 ] || [ -s "$work/out" ] || [ -s "$work/err" ]; then
    fail "large blocks: exit status $status"
    cat "$work/out" "$work/err"
fi

# Without a drive the script stops before running kro_test.
(unset KRO_TAPE; sh "$work/script1.sh") >"$work/out" 2>&1 && fail "no drive: success"
grep -q 'No device specified' "$work/out" || fail "no drive: $(cat "$work/out")"
exit $failed
