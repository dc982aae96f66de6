#!/bin/sh
# usage: package_test.sh SOURCE WORK CMAKE CPACK GENERATOR CC CXX VERSION PROG.c CMAKE_USER_DIR
# Configures SOURCE in WORK/build with --install-prefix /usr (the build is
# kept, so a second run only rebuilds what changed), makes the Debian
# packages with CPack, and checks them: lintian finds no error, the
# dependencies between them are exact, kro_suid is not set-user-id, and,
# unpacked into a scratch root, the programs run, the Python modules import
# and a C program builds against libkro-dev through pkg-config and CMake,
# and runs with libkro1's library.
set -eu
src=$1 work=$2 cmake=$3 cpack=$4 generator=$5 cc=$6 cxx=$7 version=$8 prog=$9 cmake_user=${10}

for tool in dpkg-shlibdeps lintian pkg-config; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool not found"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work"
build=$work/build
"$cmake" -S "$src" -B "$build" -G "$generator" --install-prefix /usr \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DKRO_BUILD_TESTS=OFF -DKRO_BUILD_BENCH=OFF >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "configure"; }
"$cmake" --build "$build" -j2 >"$work/build.log" || { tail -50 "$work/build.log"; fail "build"; }

debs=$work/debs
rm -rf "$debs"
(cd "$build" && "$cpack" -G DEB -B "$debs" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb() { echo "$debs/${1}_${version}_$2.deb"; }
python=$(grep -q '^KRO_py3_EXECUTABLE' "$build/CMakeCache.txt" && echo yes || echo no)
pykro=$([ -d "$build/python3/kro" ] && echo yes || echo no)
packages="libkro1 libkro-dev kro-tools"
[ $python = yes ] && packages="$packages python3-kro-modules"
[ $pykro = yes ] && packages="$packages python3-kro"
for p in $packages; do
  [ -f "$(deb $p "$arch")" ] || fail "no package $(deb $p "$arch"): $(ls "$debs")"
done

# lintian: no errors; its warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$debs"/*.deb >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors"; }
cat "$work/lintian.log"

# The dependencies between the packages, and the library's shlibs.
field() { dpkg-deb -f "$(deb "$1" "$arch")" "$2"; }
dependents="libkro-dev kro-tools"
[ $pykro = yes ] && dependents="$dependents python3-kro"
for p in $dependents; do
  field $p Depends | grep -q "libkro1 (= $version)" || fail "$p does not depend on libkro1 (= $version): $(field $p Depends)"
done
field libkro1 Depends | grep -q 'libstdc++6' || fail "libkro1 does not depend on libstdc++6: $(field libkro1 Depends)"
dpkg-deb -I "$(deb libkro1 "$arch")" shlibs | grep -q "^libkro 1 libkro1 (>= $version)" ||
  fail "libkro1 has no shlibs entry for libkro.so.1"
dpkg-deb -c "$(deb kro-tools "$arch")" | grep ' \./usr/bin/kro_suid$' | grep -q '^-rwxr-xr-x' ||
  fail "kro_suid is not installed with mode 0755: $(dpkg-deb -c "$(deb kro-tools "$arch")" | grep kro_suid)"
if [ $python = yes ]; then
  field python3-kro-modules Depends | grep -q 'python3 (>= 3\.' || fail "python3-kro-modules does not depend on python3"
fi

# Unpacked into a scratch root, as dpkg would lay them out.
root=$work/root
rm -rf "$root"
for p in $packages; do
  dpkg-deb -x "$(deb $p "$arch")" "$root"
done
libdir=$(dirname "$(find "$root/usr/lib" -name libkro.so.1)")
[ -n "$libdir" ] && [ -f "$libdir/libkro.a" ] && [ -L "$libdir/libkro.so" ] || fail "the library is not laid out in $root/usr/lib"
for page in man1/kro.1 man1/kro_test.1 man3/kro.3 man8/kro_suid.8; do
  ls "$root/usr/share/man/$page"* >/dev/null 2>&1 || fail "manual page $page not installed"
done
export LD_LIBRARY_PATH="$libdir"
"$root/usr/bin/kro_test" -h >/dev/null || fail "kro_test -h"
"$root/usr/bin/kro" --version || fail "kro --version"
LD_TRACE_LOADED_OBJECTS=1 "$root/usr/bin/kro" | grep -q "libkro.so.1 => $libdir/" ||
  fail "kro does not load libkro.so.1 from libkro1"
if [ $python = yes ]; then
  PYTHONPATH="$root/usr/lib/python3/dist-packages" python3 -c \
    "import strbufferc, checksumc, hoproutec, socket_extc, runonc, Nodenums as n; print('modules from', n.__file__)" |
    grep -q "modules from $root/usr/lib/python3/dist-packages/" || fail "the Python modules do not import from the root"
fi
if [ $pykro = yes ]; then
  # The package kro from the root, on a virtual drive made by the root's kro_vdrive.
  drives=$work/drives
  rm -rf "$drives" && mkdir -p "$drives"
  "$root/usr/bin/kro_vdrive" create "$drives" 0 >/dev/null
  KRO_VDRIVE=$drives PYTHONPATH="$root/usr/lib/python3/dist-packages" python3 -c "
import kro
assert kro.__file__.startswith('$root/'), kro.__file__
with kro.open('/dev/nst0') as tape:
    tape.write(b'from the package')
    tape.rewind()
    assert tape.read(100) == b'from the package'
print('kro from', kro.__file__)" || fail "the package kro does not work from the root"
fi

# A user of libkro-dev, through pkg-config and through CMake.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
user=$work/user
rm -rf "$user"
mkdir -p "$user"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -o "$user/prog" "$prog" $(pkg-config --cflags --libs kro) ||
  fail "building against kro.pc"
"$user/prog" >/dev/null || fail "the program built with kro.pc"
"$cmake" -S "$cmake_user" -B "$user/cmake" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$root/usr" -DKRO_EXPECTED_VERSION="$version" -DKRO_USER_PROGRAM="$prog" \
  -DKRO_TARGET=kro::kro >"$user/cmake.log" && "$cmake" --build "$user/cmake" >>"$user/cmake.log" ||
  { cat "$user/cmake.log"; fail "building against the CMake package"; }
"$user/cmake/prog" >/dev/null || fail "the program built with the CMake package"
echo "packages built and checked: $packages"
