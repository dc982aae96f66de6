#!/bin/sh
# kro_checktable: the built-in table gives the four stage headings and
# nothing else, and a report that cannot be written fails; -h and --help
# print the usage and succeed.
#
#   checktable.sh KRO_CHECKTABLE
set -u
checktable=$1
failed=0

expected='Stage 0: whole table reachable check
Stage 1: '"'"'first'"'"' flag checks
Stage 2: obscured entry checks
Stage 3: format string, etc. checks'
report=$("$checktable") || { echo "exit status $?"; failed=1; }
if [ "$report" != "$expected" ]; then
    echo "report:"
    echo "$report"
    failed=1
fi

# A report that cannot be written is a failure: a full disk, a closed
# standard output.
"$checktable" >/dev/full 2>/dev/null && { echo "report to a full disk: exit status 0"; failed=1; }
"$checktable" >&- 2>/dev/null && { echo "report to a closed output: exit status 0"; failed=1; }

for option in -h --help; do
    usage=$("$checktable" "$option" 2>&1) || { echo "$option: exit status $?"; failed=1; }
    case $usage in
    "usage: kro_checktable"*) ;;
    *) echo "$option: $usage"; failed=1 ;;
    esac
done
exit $failed
