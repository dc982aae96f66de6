# Shell functions of the real-kernel test drivers (sourced).

# bin_dir DIR KRO_TEST KRO_COPY PROGRAM_DIR: one folder with every program a
# case runs, as run_cases.sh wants it.
bin_dir() {
    mkdir -p "$1" || return 1
    cp "$2" "$1/kro_test" && cp "$3" "$1/kro_copy" && cp "$4"/kernel_* "$1/" || return 1
    [ ! -f "$4/kro" ] || cp "$4/kro" "$1/kro"
    [ ! -d "$4/python" ] || cp -R "$4/python" "$1/python"
}

# case_names CASE_DIR: the cases, one name each, in a fixed order.
case_names() {
    for f in "$1"/*.kt "$1"/*.sh; do
        [ -f "$f" ] || continue
        b=${f##*/}
        echo "${b%.*}"
    done | sort -u
}

# on_vdrives BIN CASE_DIR KRO_VDRIVE_TOOL WORK NAME...: runs the cases on
# drives 0 and 1 made afresh in WORK/drives; the framed output on stdout.
# Like the rig's drives they allow one additional partition.
on_vdrives() {
    _bin=$1 _cases=$2 _tool=$3
    _work=$(cd "$4" && pwd) || return 1
    shift 4
    rm -rf "$_work/drives"
    mkdir -p "$_work/drives" || return 1
    for n in 0 1; do
        "$_tool" create "$_work/drives" "$n" --persona partition >/dev/null || return 1
    done
    KRO_VDRIVE=$_work/drives sh "$here/run_cases.sh" "$_bin" "$_cases" "$@"
}

# split FRAMED OUTDIR SUFFIX: one file OUTDIR/NAME.SUFFIX per case of the
# framed output, normalised.
split_cases() {
    awk -v dir="$2" -v suffix="$3" '
        /^@@@ case / { if (out) close(out); out = dir "/" $3 "." suffix; printf "" > out; next }
        /^@@@ done$/ { if (out) close(out); out = ""; next }
        out { print > out }
    ' "$1" || return 1
    for f in "$2"/*."$3"; do
        [ -f "$f" ] || continue
        sed -f "$here/normalise.sed" "$f" >"$f.tmp" && mv "$f.tmp" "$f"
    done
}
