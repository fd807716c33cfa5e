#!/usr/bin/env bash
# Installs the Debian packages that building and running Cindravox need, and with
# --tests also those that its tests, benchmarks, packages and other builds need
# (./test.sh asks for them). Does nothing when they are all present, so it is cheap to
# call on every run.
# Usage: scripts/install-deps.sh [--tests]
set -euo pipefail

withTests=false
[ "${1:-}" = "--tests" ] && withTests=true

packages=(
    # compilers and build tools
    g++ cmake ninja-build pkg-config ccache
    # JUCE 7 and the libraries its modules build against
    juce-modules-source libasound2-dev libfreetype-dev libx11-dev libxext-dev
    libxrandr-dev libxinerama-dev libxcursor-dev libpng-dev libjpeg-dev
    # a font for the monitor's text
    fonts-dejavu-core
    # the command-line parser, the network MIDI session's announcement (Avahi's client
    # library) and the crew view's web server (Boost.Beast)
    libcli11-dev libavahi-client-dev libboost-dev
    # ./run.sh on a machine without a display: a virtual one with a window manager
    xvfb openbox
)

testPackages=(
    # the sanitizer builds
    clang libclang-rt-14-dev
    # the network MIDI session's test in a namespace of its own: a message bus,
    # avahi-daemon, avahi-browse and ip
    dbus-daemon avahi-daemon avahi-utils iproute2
    googletest libgtest-dev libbenchmark-dev
    # a clock set to a daylight-saving change, for the times' offsets end to end
    faketime
    # an OSC reader of others' making (oscdump), for the OSC outputs
    liblo-tools
    # a show log folder that stops answering: a FUSE file system of the tests' own
    fuse python3-fuse
    # the crew view's browser test: headless Chromium driven by Selenium
    chromium chromium-driver python3-selenium
    # the show report's print on one page: pdfinfo counts the printed PDF's pages
    poppler-utils
    # the fault harness's share that stops answering (a FUSE file system in Python), and
    # the frozen disk's fsfreeze and mkfs.ext4
    python3-fuse util-linux e2fsprogs
    # the Debian package and its checks
    dpkg-dev lintian desktop-file-utils appstream man-db
    # the Windows build: the MinGW-w64 cross compiler (posix threads), its zlib, the
    # sources of libpng and libjpeg (dpkg-source), and Wine to run what it builds
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    libz-mingw-w64-dev wine wine64
    # the Windows installer (its 64-bit stubs: Debian's 64-bit Wine runs no 32-bit installer)
    nsis
    # the tools to look at the virtual display
    x11-utils xdotool wmctrl imagemagick
    # the real-MIDI checks: a virtual machine with the kernel's ALSA sequencer, and
    # the ALSA tools that drive it (its kernel and busybox are unpacked, not installed)
    qemu-system-x86 alsa-utils
    # the Raspberry Pi build: Debian's arm64 cross compiler, the arm64 libraries beside
    # the host's (multiarch), qemu-user to run what it builds, and systemd-analyze for
    # the package's service
    g++-aarch64-linux-gnu libasound2-dev:arm64 libfreetype-dev:arm64 libx11-dev:arm64
    libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64
    libpng-dev:arm64 libjpeg-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64
    libboost-dev:arm64 libavahi-client-dev:arm64 qemu-user-static systemd
)

$withTests && packages+=("${testPackages[@]}")

missing=()

for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

# Node.js and npm run an independent network MIDI peer in the tests (npm's rtpmidi). A
# machine may have them from elsewhere, newer than Debian's; those do as well.
if $withTests && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
    missing+=(nodejs npm)
fi

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Run as root, or install sudo, to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive

# The arm64 libraries come from the same archive, once dpkg knows the architecture.
if $withTests && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${sudo[@]}" dpkg --add-architecture arm64
fi

# Packages with a daemon start it once installed, unless the system's policy says not to.
# The tests start avahi-daemon in a namespace of their own; one left running here would
# announce on the machine's real network, so none is started while installing.
policy=/usr/sbin/policy-rc.d
madePolicy=false
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    madePolicy=true
fi

"${sudo[@]}" apt-get update -qq
status=0
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?

if $madePolicy; then
    "${sudo[@]}" rm -f "$policy"
fi

exit "$status"
