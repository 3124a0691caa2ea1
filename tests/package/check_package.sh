#!/bin/sh
# Checks the Debian package that `make package` builds: the files it installs and the
# packages it depends on.
# Usage: check_package.sh PACKAGE-DIRECTORY
set -eu

deb=$(ls "$1"/brimfall_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no brimfall_*.deb in $1: run make package" >&2; exit 1; }

fail=0
files=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for expected in ./usr/bin/brimfall ./usr/share/applications/brimfall.desktop \
                ./usr/share/icons/hicolor/scalable/apps/brimfall.svg; do
    echo "$files" | grep -qx "$expected" || { echo "missing from the package: $expected" >&2; fail=1; }
done
# Nothing but the program, its menu entry and icon: no headers, tests or static libraries.
extra=$(echo "$files" | grep -v '/$' | grep -vx -e ./usr/bin/brimfall \
    -e ./usr/share/applications/brimfall.desktop \
    -e ./usr/share/icons/hicolor/scalable/apps/brimfall.svg || true)
[ -z "$extra" ] || { echo "unexpected files in the package:" >&2; echo "$extra" >&2; fail=1; }

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libc6 libstdc++6; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$needed\b" ||
        { echo "the package does not depend on $needed: $depends" >&2; fail=1; }
done
recommends=$(dpkg-deb --field "$deb" Recommends)
echo "$recommends" | tr ',' '\n' | grep -q "^ *qt6-wayland\b" ||
    { echo "the package does not recommend qt6-wayland: $recommends" >&2; fail=1; }
# A sanitizer build must never be packaged.
echo "$depends" | grep -q 'libasan\|libubsan' && { echo "sanitizer runtime in Depends: $depends" >&2; fail=1; }

[ "$(dpkg-deb --field "$deb" Package)" = brimfall ] || { echo "wrong package name" >&2; fail=1; }
[ $fail -eq 0 ] && echo "package ok: $(basename "$deb")"
exit $fail
