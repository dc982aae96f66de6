#!/bin/sh
# replay.sh KRO_VDRIVE_PROGRAM TRANSCRIPT
# Each "$ ARGS" line of the transcript runs the program with ARGS ($D is a
# fresh drive directory); its output (standard output and error) and
# "[exit N]" must follow exactly as written.
set -u
prog=$1
transcript=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kro-vdrive-cli.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
D=$work/drives
mkdir "$D"
actual=$work/actual
: > "$actual"
grep '^\$ ' "$transcript" | while IFS= read -r line; do
    printf '%s\n' "$line" >> "$actual"
    args=${line#\$ kro_vdrive}
    eval "set -- $(printf '%s' "$args" | sed "s|\\\$D|'$D'|g")"
    "$prog" "$@" > "$work/out" 2>&1
    status=$?
    sed "s|$D|\$D|g" "$work/out" >> "$actual"
    printf '[exit %d]\n' "$status" >> "$actual"
done
diff -u "$transcript" "$actual"
