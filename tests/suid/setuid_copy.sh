#!/bin/sh
# usage: setuid_copy.sh KRO_SUID CMAKE MAKE_SETUID_SCRIPT KRO_VDRIVE BUILD
# Installs a copy of kro_suid owned by root with the set-user-id bit in a
# temporary directory (with the install option's own step) and runs it as
# the unprivileged user "nobody": it ignores KRO_VDRIVE and refuses every
# name that is not a tape drive the user may use, without opening it. A
# copy without the bit, run by that user, says it is not set-user-id root.
# BUILD "sanitized" (a sanitizer build): the copy refuses to run at all.
# Exits 77 (skipped) where this cannot run: not root, no way to change
# user, or a file system that ignores the set-user-id bit.
set -u
suid=$1 cmake=$2 make_setuid=$3 vdrive=$4 build=${5:-plain}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" = 0 ] || { echo "skipped: needs root to make a set-user-id root copy"; exit 77; }
nobody=$(id -u nobody 2>/dev/null) || { echo "skipped: no user nobody"; exit 77; }
if command -v setpriv >/dev/null 2>&1; then
  as_nobody() { setpriv --reuid="$nobody" --regid="$nobody" --clear-groups -- "$@"; }
elif command -v runuser >/dev/null 2>&1; then
  as_nobody() { runuser -u nobody -- "$@"; }
else
  echo "skipped: neither setpriv nor runuser can run a program as another user"; exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
chmod 755 "$tmp"
cp "$suid" "$tmp/kro_suid"
cp "$suid" "$tmp/plain"
chmod 755 "$tmp/plain"
"$cmake" -DFILE="$tmp/kro_suid" -P "$make_setuid" >/dev/null || { fail "make_setuid.cmake"; exit 1; }
[ "$(stat -c '%a %u' "$tmp/kro_suid")" = "4755 0" ] || fail "installed copy: $(stat -c '%a %u' "$tmp/kro_suid")"

# expect NAME STATUS STDOUT STDERR_PART -- PROGRAM ARGS...
expect() {
  name=$1 status=$2 out=$3 err=$4; shift 5
  got_out=$("$@" 2>"$tmp/err"); got_status=$?
  got_err=$(cat "$tmp/err")
  [ "$got_status" = "$status" ] || fail "$name: status $got_status, wanted $status"
  [ "$got_out" = "$out" ] || fail "$name: standard output '$got_out', wanted '$out'"
  case $got_err in *"$err"*) ;; *) fail "$name: standard error '$got_err' lacks '$err'" ;; esac
}

expect "without the bit" 254 "" "kro_suid executable not setuid root!" -- \
  as_nobody "$tmp/plain" -s /dev/nst0

probe=$(as_nobody "$tmp/kro_suid" -s /etc/passwd 2>&1)
case $probe in
  *"not setuid root"*) echo "skipped: $tmp's file system ignores the set-user-id bit"; exit 77 ;;
esac

# A sanitizer's runtime has read ASAN_OPTIONS or TSAN_OPTIONS (a log file,
# a suppressions file) before main: such a build does nothing set-user-id.
if [ "$build" = sanitized ]; then
  expect "a sanitizer build set-user-id" 254 "" "built with a sanitizer" -- \
    as_nobody env ASAN_OPTIONS=log_path="$tmp/log" TSAN_OPTIONS=log_path="$tmp/log" \
    "$tmp/kro_suid" -s /dev/nst0
  [ "$failures" = 0 ] || exit 1
  exit 0
fi

# A virtual drive the helper must not see: KRO_VDRIVE is ignored, so the
# name stands for the host's device file (absent here).
n=7
while [ -e "/dev/nst$n" ] || [ -e "/dev/st$n" ] || [ -e "/dev/sg$n" ]; do n=$((n + 1)); done
mkdir "$tmp/drives" && "$vdrive" create "$tmp/drives" "$n" >/dev/null && chmod -R a+rwX "$tmp/drives"
expect "KRO_VDRIVE ignored" 1 "$(printf -- '-1\n8\nkro_suid: no device file /dev/nst%s\n' "$n")" "" -- \
  as_nobody env KRO_VDRIVE="$tmp/drives" "$tmp/kro_suid" -i "/dev/nst$n"

plain_name="kro_suid: the device name is not a plain name under /dev"
mkdir -p "$tmp/dev" && : >"$tmp/dev/nst0"
for name in /etc/passwd "$tmp/dev/nst0" /dev/../etc/passwd '/dev/nst0;id' '/dev/nst0`id`' \
            '/dev/nst$(id)' '/dev/nst0 /dev/nst1' '/dev/nst0|id'; do
  expect "refuses $name" 1 "$(printf -- '-1\n4\n%s\n' "$plain_name")" "" -- \
    as_nobody "$tmp/kro_suid" -s "$name"
done

# Device files that are not tape drives the user may use, in a device
# directory of the test's own (a private mount namespace): nothing there
# is opened, every name is refused by what the node is. Only setpriv changes
# the user there.
if ! command -v setpriv >/dev/null 2>&1; then
  echo "note: no setpriv here; the device-node refusals were not run"
elif unshare -m --propagation private true 2>/dev/null; then
  cat >"$tmp/in_namespace.sh" <<'INNER'
set -u
tmp=$1 nobody=$2 n=$3
mount -t tmpfs -o mode=755 kro-test-dev /dev || exit 3
mknod -m 666 /dev/null c 1 3
: >/dev/nst1                                  # a regular file
mkdir /dev/nst2                               # a directory
ln -s null /dev/nst3                          # a symlink to a node of another driver
mknod -m 600 "/dev/nst$n" c 9 $((n + 128))    # a tape node the user may not open
mknod -m 666 /dev/nst5 c 8 0                  # a disk under a tape name
# Standard error is left out: a sanitizer build cannot check a set-user-id
# process for leaks and says so there.
run() { setpriv --reuid="$nobody" --regid="$nobody" --clear-groups -- "$tmp/kro_suid" -v "$1" 2>/dev/null; echo "status $?"; }
for i in 1 2 3 5; do run "/dev/nst$i"; done
run "/dev/nst$n"
# A tape node the user may use, and names for it under directories others
# than root may change (world-writable, group-writable, owned by the user,
# reached through a symlink): the pass-through named beside it would be
# whatever the user put there.
mknod -m 666 /dev/nst6 c 9 $((n + 128))
mkdir -m 1777 /dev/shm && mkdir -m 775 /dev/grp && mkdir -m 755 /dev/usr /dev/real
chown "$nobody" /dev/usr && ln -s real /dev/link
for d in shm grp usr real; do mkdir "/dev/$d/dev" && ln -s /dev/nst6 "/dev/$d/dev/nst6"; done
for d in shm grp usr link; do run "/dev/$d/dev/nst6"; done
# The pass-through of another device beside the user's tape node, and one
# in a world-writable directory (it need not exist yet).
mknod -m 600 /dev/sg6 c 21 "$n"
mkdir -m 755 /dev/rmt && mkdir -m 1777 /dev/sc && mknod -m 666 /dev/rmt/tps6d0n c 9 $((n + 128))
run /dev/nst6
run /dev/rmt/tps6d0n
INNER
  got=$(unshare -m --propagation private sh "$tmp/in_namespace.sh" "$tmp" "$nobody" "$n" 2>&1)
  wanted=$(for i in 1 2 3 5; do printf -- '-1\n21\nkro_suid: /dev/nst%s is not a tape device\n\nstatus 1\n' "$i"; done
           printf -- '-1\n5\nkro_suid: the calling user may not use /dev/nst%s\n\nstatus 1\n' "$n"
           for d in shm grp usr link; do
             printf -- '-1\n4\nkro_suid: /dev/%s/dev/nst6 is in a directory that users other than root may change\n\nstatus 1\n' "$d"
           done
           printf -- '-1\n21\nkro_suid: /dev/sg6 is not a device file of the drive /dev/nst6\n\nstatus 1\n'
           printf -- '-1\n4\nkro_suid: /dev/sc/sc6d0 is in a directory that users other than root may change\n\nstatus 1\n')
  [ "$got" = "$wanted" ] || fail "device nodes: got
$got
wanted
$wanted"
else
  echo "note: no private mount namespace here; the device-node refusals were not run"
fi

[ "$failures" = 0 ]
