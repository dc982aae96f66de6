#!/bin/sh
# Runs one kro_test script case and compares its output with the expected.
#
#   run_case.sh KRO_TEST KRO_VDRIVE_TOOL CASE_DIR NAME
#
# NAME.kt is the script fed to standard input; NAME.out and NAME.err (both
# required) are the expected standard output and standard error; NAME.status, when present,
# holds the expected exit status (0 otherwise); NAME.args holds extra
# command-line words for kro_test; NAME.env holds VAR=value lines exported
# before the run. With NAME.vdrive present a virtual drive 0 is created in a
# fresh temporary directory (KRO_VDRIVE), then each line of NAME.vdrive is
# carried out in order: a line "kro_vdrive ARGS" runs kro_vdrive with ARGS
# (@VDRIVE@ there names the directory: more drives, settings), any other
# line names a kro_test script (relative to CASE_DIR) run against the drive
# to prepare the tape. The text @VDRIVE@ in expected output stands for that
# directory, @WORK@ for a scratch directory the case may write files into;
# the path of kro_test shows as kro_test.
#
# With KRO_SCRIPT_UPDATE set in the environment the expected output files
# are rewritten from the run instead (review the change before committing).
set -u

kro_test=$1
vdrive_tool=$2
dir=$(cd "$3" && pwd) || exit 2
name=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/kro_script.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/scratch"

unset KRO_TAPE KRO_VDRIVE
if [ -f "$dir/$name.vdrive" ]; then
    mkdir "$work/vdrive"
    KRO_VDRIVE=$work/vdrive
    export KRO_VDRIVE
    "$vdrive_tool" create "$KRO_VDRIVE" 0 >"$work/create.log" 2>&1 || {
        cat "$work/create.log"; echo "could not create the virtual drive"; exit 1; }
    while IFS= read -r prep; do
        case $prep in
        '') continue ;;
        'kro_vdrive '*)
            # shellcheck disable=SC2086
            set -- $(printf '%s' "${prep#kro_vdrive }" | sed -e "s|@VDRIVE@|$KRO_VDRIVE|g")
            "$vdrive_tool" "$@" >"$work/prep.out" 2>&1 ;;
        *)
            "$kro_test" <"$dir/$prep" >"$work/prep.out" 2>&1 ;;
        esac || { cat "$work/prep.out"; echo "preparation $prep failed"; exit 1; }
    done <"$dir/$name.vdrive"
fi

if [ -f "$dir/$name.env" ]; then
    while IFS= read -r assignment; do
        [ -n "$assignment" ] || continue
        assignment=$(printf '%s' "$assignment" | sed -e "s|@WORK@|$work/scratch|g")
        export "${assignment?}"
    done <"$dir/$name.env"
fi

args=
[ -f "$dir/$name.args" ] && args=$(cat "$dir/$name.args")

# The script may name @WORK@ for files it writes.
sed -e "s|@WORK@|$work/scratch|g" "$dir/$name.kt" >"$work/input"

cd "$work/scratch" || exit 2
# shellcheck disable=SC2086
"$kro_test" $args <"$work/input" >"$work/stdout" 2>"$work/stderr"
status=$?

expected_status=0
[ -f "$dir/$name.status" ] && expected_status=$(cat "$dir/$name.status")

normalise() {
    sed -e "s|$work/scratch|@WORK@|g" -e "s|$kro_test|kro_test|g" ${KRO_VDRIVE:+-e "s|$KRO_VDRIVE|@VDRIVE@|g"} "$1"
}

failed=0
for stream in out err; do
    expected=$dir/$name.$stream
    [ "$stream" = out ] && actual=$work/stdout || actual=$work/stderr
    normalise "$actual" >"$work/actual.$stream"
    if [ -n "${KRO_SCRIPT_UPDATE:-}" ]; then
        cp "$work/actual.$stream" "$expected"
        continue
    fi
    if ! cmp -s "$expected" "$work/actual.$stream"; then
        echo "standard $stream differs (expected, actual):"
        diff -u "$expected" "$work/actual.$stream"
        failed=1
    fi
done
if [ -n "${KRO_SCRIPT_UPDATE:-}" ]; then
    [ "$status" = 0 ] && rm -f "$dir/$name.status" || echo "$status" >"$dir/$name.status"
elif [ "$status" != "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
exit $failed
