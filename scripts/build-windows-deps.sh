#!/usr/bin/env bash
# Builds the libraries that JUCE needs on Windows and Debian ships no MinGW build of,
# libpng and libjpeg-turbo, as static libraries with the MinGW cross compiler, from
# Debian's own source packages. They are built once into PREFIX and kept there, and a
# copy is kept in the user's cache folder (CINDRAVOX_CACHE, ~/.cache/cindravox by
# default) for the next clone, under a key of this script, the toolchain file and the
# compiler's version: fetching and building them takes about 40 s.
# (zlib comes from Debian's libz-mingw-w64-dev.)
# Usage: scripts/build-windows-deps.sh PREFIX
set -euo pipefail

prefix="$(mkdir -p "$1" && cd "$1" && pwd)"
[ -f "$prefix/.complete" ] && exit 0

here="$(cd "$(dirname "$0")/.." && pwd)"
key=$( { cat "$0" "$here/cmake/mingw-w64.cmake"; x86_64-w64-mingw32-g++-posix --version; } | sha256sum | cut -c 1-16)
cached="${CINDRAVOX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cindravox}/windows-deps-$key"

if [ -f "$cached/.complete" ]; then
    cp -a "$cached/." "$prefix/"
    exit 0
fi
work="$prefix/.work"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/sources"

# A deb-src list of this machine's own Debian archives, used for this download only:
# the system's apt configuration stays as it is.
{
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" && echo
    done
} > "$work/sources/debian-src.sources"

aptOptions=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/sources"
            -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::Archives=$work/archives"
            -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
apt-get "${aptOptions[@]}" update -qq

# The newest version the index lists may not be downloadable; older listed ones are tried.
fetch_source()
{
    local package="$1" version

    for version in $(apt-cache "${aptOptions[@]}" showsrc "$package" | awk '/^Version:/ { print $2 }' | sort -rV | uniq); do
        if (cd "$work" && apt-get "${aptOptions[@]}" source -qq "$package=$version" >/dev/null 2>&1); then
            find "$work" -maxdepth 1 -mindepth 1 -type d -name "${2}-*" | head -n 1
            return 0
        fi
        echo "$package $version could not be fetched; trying an older one" >&2
    done

    echo "no source of $package could be fetched" >&2
    return 1
}

toolchain="$here/cmake/mingw-w64.cmake"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix")

png=$(fetch_source libpng1.6 libpng1.6)
cmake -S "$png" -B "$work/build-png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
      -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >/dev/null
cmake --build "$work/build-png" >/dev/null
cmake --install "$work/build-png" >/dev/null

jpeg=$(fetch_source libjpeg-turbo libjpeg-turbo)
cmake -S "$jpeg" -B "$work/build-jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
      -DWITH_SIMD=OFF -DWITH_JAVA=OFF >/dev/null
cmake --build "$work/build-jpeg" >/dev/null
cmake --install "$work/build-jpeg" >/dev/null

# JUCE includes libjpeg's internal header too, and includes jpeglib.h after <windows.h>,
# whose guard would leave 'boolean' undeclared: jconfig.h always declares it here.
cp "$jpeg/jpegint.h" "$prefix/include/"
sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* always: JUCE includes windows.h, whose rpcndr.h declares the same type, first */|' "$prefix/include/jconfig.h"
grep -q "^#if 1 /\* always" "$prefix/include/jconfig.h" || { echo "jconfig.h: the boolean guard was not found" >&2; exit 1; }

rm -rf "$work"
touch "$prefix/.complete"

# The copy is made under a temporary name and renamed whole, so that a run stopped
# half-way, or another one at the same time, never leaves a partial copy to be taken.
mkdir -p "$(dirname "$cached")"
partial=$(mktemp -d "$cached.partial.XXXXXX")
cp -a "$prefix/." "$partial/"
mv -T "$partial" "$cached" 2>/dev/null || rm -rf "$partial"
