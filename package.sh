#!/usr/bin/env bash
# Installs what is missing and writes Cindravox's packages into dist/:
#   ./package.sh             the Debian package, cindravox_VERSION_ARCH.deb: the three
#                            programs of the Release build (build/release, which has
#                            Debian's hardening flags and which ./test.sh tests),
#                            stripped, with the desktop entry, icons, metainfo, man pages,
#                            docs and the crew view's service, through CPack;
#   ./package.sh --arch arm64  the same for arm64 (a Raspberry Pi with a 64-bit OS), from
#                            the arm64 build, its dependencies computed for arm64;
#   ./package.sh --windows   from the Windows build: Cindravox-VERSION-setup.exe, the
#                            installer (resources/windows/installer.nsi, with NSIS), and
#                            Cindravox-VERSION-win64.zip, the three static .exe files,
#                            the licence and the read-me, for use without installing.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh --tests

version=$(sed -n 's/^project (Cindravox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if [ "${1:-}" = "--windows" ]; then
    scripts/build-windows-deps.sh build/windows-deps
    [ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null
    cmake --build --preset windows --target Cindravox cindravox-decode cindravox-stdin cindravox-setup

    # The zip holds what the installer installs: the stripped programs and the documents.
    name="Cindravox-$version-win64"
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    mkdir "$stage/$name"
    cp build/windows/windows-setup/*.exe build/windows/windows-docs/* "$stage/$name/"

    mkdir -p dist
    rm -f "dist/$name.zip"
    (cd "$stage" && cmake -E tar cf "$OLDPWD/dist/$name.zip" --format=zip "$name")
    cp "build/windows/Cindravox-$version-setup.exe" dist/
    ls "dist/$name.zip" "dist/Cindravox-$version-setup.exe"
    exit 0
fi

# The package's architecture: this machine's, or arm64 (--arch arm64), cross-compiled
# for a Raspberry Pi with Debian's aarch64 compiler and arm64 libraries. Either build
# compiles with Debian's hardening flags itself (cmake/DebianFlags.cmake).
arch=$(dpkg --print-architecture)
preset=release

if [ "${1:-}" = "--arch" ]; then
    case "${2:-}" in
        "$arch") ;;
        arm64) arch=arm64; preset=arm64 ;;
        *) echo "package.sh: no build for architecture '${2:-}' (amd64 or arm64)" >&2; exit 2 ;;
    esac
fi

[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
grep -q '^CINDRAVOX_DEBIAN_FLAGS:BOOL=ON' "build/$preset/CMakeCache.txt" \
    || { echo "package.sh: build/$preset was configured without Debian's hardening flags; remove it and run again" >&2; exit 1; }

# What the package installs; after ./test.sh, all of it is built already.
cmake --build --preset "$preset" --target Cindravox cindravox-decode cindravox-stdin cindravox-compressed-docs
# dpkg-shlibdeps, run by CPack, computes the dependencies for DEB_HOST_ARCH.
(cd "build/$preset" && DEB_HOST_ARCH="$arch" cpack >/dev/null)

ls "dist/cindravox_${version}_$arch.deb"
