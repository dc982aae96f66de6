#!/bin/bash
# Runs inside the tape rig's machine: writes the input tape on drive 0, then
# copies it to drive 1 with dd and with kro_copy in turn, and prints the
# wall time of each copy in seconds ("dd S", "kro_copy S").
#
#   guest.sh BLOCK_SIZE BLOCKS RUNS
set -u
bs=$1 blocks=$2 runs=$3
TIMEFORMAT=%3R

# The input: one file of equal blocks and the double file mark that ends
# the data, as the library leaves a tape.
mt -f /dev/nst0 rewind || exit 1
dd if=/dev/zero of=/dev/nst0 bs="$bs" count="$blocks" status=none || exit 1
mt -f /dev/nst0 weof 1 || exit 1

# dd copies the file and stops at its file mark (writing one at close);
# the output is rewound beforehand. kro_copy opens both drives, rewinds the
# output itself and copies up to the end of the data.
copy_dd() {
    mt -f /dev/nst0 rewind && mt -f /dev/nst1 rewind || exit 1
    { time dd if=/dev/nst0 of=/dev/nst1 bs="$bs" status=none; } 2>&1
}
copy_kro() {
    mt -f /dev/nst0 rewind || exit 1
    { time ./kro_copy -i /dev/nst0 -o /dev/nst1 2>/dev/null; } 2>&1
}

# The first copy also finds room for the output blocks in the emulated
# drive's memory: it is not timed.
copy_dd >/dev/null
for _ in $(seq "$runs"); do
    echo "dd $(copy_dd)"
    echo "kro_copy $(copy_kro)"
done
