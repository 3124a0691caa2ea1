#!/bin/sh
# Checks the Debian package that `make package` builds: the files it installs, the packages it
# depends on, what lintian says of it, and the installed desktop entry, AppStream metadata,
# manual page and program as a user's system would meet them.
# Usage: check_package.sh PACKAGE-DIRECTORY
set -eu

deb=$(ls "$1"/brimfall_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no brimfall_*.deb in $1: run make package" >&2; exit 1; }

fail=0
complain() { echo "$*" >&2; fail=1; }

# Exactly these files: no headers, tests or static libraries.
expected="./usr/bin/brimfall
./usr/share/applications/org.brimfall.brimfall.desktop
./usr/share/doc/brimfall/changelog.gz
./usr/share/doc/brimfall/copyright
./usr/share/icons/hicolor/scalable/apps/org.brimfall.brimfall.svg
./usr/share/man/man1/brimfall.1.gz
./usr/share/metainfo/org.brimfall.brimfall.metainfo.xml"
files=$(dpkg-deb --contents "$deb" | awk '{print $NF}' | grep -v '/$' | sort)
[ "$files" = "$expected" ] || {
    complain "the package's files differ from the expected ones (- expected, + found):"
    printf '%s\n' "$expected" >"${TMPDIR:-/tmp}/brimfall-expected.$$"
    printf '%s\n' "$files" | diff "${TMPDIR:-/tmp}/brimfall-expected.$$" - | grep '^[<>]' |
        sed 's/^</-/; s/^>/+/' >&2 || true
    rm -f "${TMPDIR:-/tmp}/brimfall-expected.$$"
}

depends=$(dpkg-deb --field "$deb" Depends)
# The libraries the program links are named by the packages that hold them on this system, as
# dpkg-shlibdeps names them: Debian 13 renamed many for 64-bit time (libqt6core6t64).
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
library_packages=""
for soname in libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6 libc.so.6 libstdc++.so.6; do
    package=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | sed -n '1s/[:,].*//p')
    [ -n "$package" ] || { complain "no installed package holds $soname"; continue; }
    library_packages="$library_packages $package"
done
for needed in $library_packages qt6-qpa-plugins; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$needed\b" ||
        complain "the package does not depend on $needed: $depends"
done
# The program uses Qt's private API (its Wayland output), which holds for the exact Qt it was
# built with only: it must depend on that Qt's private ABI, under the name Qt's symbols file
# gives it (qt6-base-abi up to Qt 6.8, qt6-base-private-abi later).
qt=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/^[0-9]*://; s/[+~-].*//')
abi=$(grep -h -o -m1 'qt6-base[a-z-]*-abi' /var/lib/dpkg/info/libqt6gui6*.symbols 2>/dev/null |
    head -n 1)
[ -n "$abi" ] || complain "no symbols file of libqt6gui6 names Qt's private ABI"
echo "$depends" | tr ',' '\n' | grep -qx " *$abi (= $qt) *" ||
    complain "the package does not depend on Qt $qt's private ABI ($abi): $depends"
# Liberation 2 under either of its names.
echo "$depends" | tr ',' '\n' |
    grep -qx ' *fonts-liberation (>= 1:2.1) | fonts-liberation2 *' ||
    complain "the package does not depend on Liberation 2 fonts: $depends"
recommends=$(dpkg-deb --field "$deb" Recommends)
echo "$recommends" | tr ',' '\n' | grep -q "^ *qt6-wayland\b" ||
    { echo "the package does not recommend qt6-wayland: $recommends" >&2; fail=1; }
# A sanitizer build must never be packaged.
echo "$depends" | grep -q 'libasan\|libubsan' && complain "sanitizer runtime in Depends: $depends"

[ "$(dpkg-deb --field "$deb" Package)" = brimfall ] || complain "wrong package name"
version=$(dpkg-deb --field "$deb" Version)

# lintian: no errors and no warnings (it refuses to run as root unless told).
as_root=""
[ "$(id -u)" -eq 0 ] && as_root=--allow-root
if ! report=$(lintian $as_root --fail-on error,warning "$deb" 2>&1); then
    complain "lintian finds faults:"
    echo "$report" >&2
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"

report=$(desktop-file-validate "$root/usr/share/applications/org.brimfall.brimfall.desktop" 2>&1) ||
    true
[ -z "$report" ] || { complain "desktop-file-validate:"; echo "$report" >&2; }

report=$(appstreamcli validate --no-net \
    "$root/usr/share/metainfo/org.brimfall.brimfall.metainfo.xml" 2>&1) ||
    { complain "appstreamcli validate:"; echo "$report" >&2; }

report=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/brimfall.1.gz" 2>&1 >/dev/null)
[ -z "$report" ] || { complain "the manual page renders with warnings:"; echo "$report" >&2; }
MANWIDTH=80 man -l "$root/usr/share/man/man1/brimfall.1.gz" 2>/dev/null | grep -q 'EXIT STATUS' ||
    complain "the manual page does not render"

# One version everywhere: the package, the program, its changelog and its release history.
answer=$("$root/usr/bin/brimfall" --version 2>&1) || true
[ "$answer" = "Brimfall $version" ] || complain "brimfall --version says \"$answer\", not $version"
logged=$(zcat "$root/usr/share/doc/brimfall/changelog.gz" | sed -n '1s/^brimfall (\(.*\)).*/\1/p')
[ "$logged" = "$version" ] || complain "the changelog's latest entry is $logged, not $version"
released=$(grep -o '<release version="[^"]*"' \
    "$root/usr/share/metainfo/org.brimfall.brimfall.metainfo.xml" | head -n 1 | cut -d'"' -f2)
[ "$released" = "$version" ] || complain "the metainfo's latest release is $released, not $version"

[ $fail -eq 0 ] && echo "package ok: $(basename "$deb")"
exit $fail
