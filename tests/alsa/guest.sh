#!/usr/bin/env bash
# The real-MIDI checks: boots a virtual machine (QEMU) with Debian's kernel, whose ALSA
# sequencer has virtual MIDI ports, on this machine's own root filesystem, and runs the
# checks in it against the programs of one or more builds, in one boot: those of
# checks.sh for a Linux build, those of windows-checks.sh, under Wine, for a Windows one.
#
#   tests/alsa/guest.sh build/release                  # every check
#   tests/alsa/guest.sh build/release burst            # only the ones named
#   tests/alsa/guest.sh build/windows                  # the Windows programs
#   tests/alsa/guest.sh build/release build/windows    # both, Linux first
#
# With several builds, a check named runs for each build that has one of that name.
# The guest sees / read-only, with a throw-away layer on top, and writes its log and
# screenshots to a work folder; everything it runs must be installed here. The kernel
# and busybox come from Debian's packages, unpacked into build/alsa-guest, never
# installed. Exits non-zero, with the reason, when the guest cannot boot or a check fails.
set -euo pipefail

usage="usage: tests/alsa/guest.sh BUILD_FOLDER... [CHECK...]"
builds=()

# Build folders first (each has its CMake cache), then the names of checks.

while [ $# -gt 0 ] && [ -f "$1/CMakeCache.txt" ]; do
    builds+=("$(realpath "$1")")
    shift
done

[ ${#builds[@]} -gt 0 ] || { echo "$usage" >&2; exit 2; }
here=$(realpath "$(dirname "$0")")
cache="$(realpath "$here/../..")/build/alsa-guest"

# The modules the guest loads, in the order of their dependencies (the package carries
# no modules.dep). snd-virmidi, the virtual MIDI card, is loaded later by the checks.
modules=(virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci
         netfs fscache 9pnet 9pnet_virtio 9p overlay
         soundcore snd snd-timer snd-seq-device snd-seq snd-seq-dummy snd-rawmidi
         snd-seq-midi-event snd-seq-virmidi)

# The kernel, the modules the guest needs and busybox, kept in $cache from the packages.
fetch_guest_system()
{
    local unpacked name file
    kernelPackage=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ && ! found { print $2; found = 1 }')
    [ -n "$kernelPackage" ] || { echo "guest: no kernel package for linux-image-amd64 (apt-get update?)" >&2; return 1; }
    [ -f "$cache/$kernelPackage.ready" ] && return 0

    echo "guest: fetching $kernelPackage and busybox-static into $cache"
    rm -rf "$cache" && mkdir -p "$cache/debs" "$cache/modules"
    (cd "$cache/debs" && apt-get download "$kernelPackage" busybox-static >/dev/null 2>&1) \
        || { echo "guest: apt-get download $kernelPackage busybox-static failed" >&2; return 1; }
    unpacked="$cache/unpacked"
    dpkg-deb -x "$cache"/debs/linux-image-*.deb "$unpacked"
    dpkg-deb -x "$cache"/debs/busybox-static_*.deb "$unpacked"
    cp "$unpacked"/boot/vmlinuz-* "$cache/vmlinuz"
    cp "$unpacked/bin/busybox" "$cache/busybox"

    for name in "${modules[@]}" snd-virmidi; do
        file=$(find "$unpacked/lib/modules" -name "$name.ko" -o -name "${name//-/_}.ko" | head -n 1)
        [ -n "$file" ] || { echo "guest: module $name is not in $kernelPackage" >&2; return 1; }
        cp "$file" "$cache/modules/$name.ko"
    done

    rm -rf "$cache/debs" "$unpacked"
    touch "$cache/$kernelPackage.ready"
}

# The initial RAM disk: busybox, the modules and the guest's init.
make_initramfs()
{
    local root="$work/initramfs" name
    mkdir -p "$root/bin" "$root/modules"
    cp "$cache/busybox" "$root/bin/"
    cp "$here/init" "$root/init"

    for name in "${modules[@]}"; do
        cp "$cache/modules/$name.ko" "$root/modules/"
    done

    printf '%s\n' "${modules[@]}" > "$root/modules/order"
    (cd "$root" && find . | "$cache/busybox" cpio -o -H newc 2>/dev/null) > "$work/initramfs.cpio"
}

fetch_guest_system

work=$(mktemp -d)
winePrefix=""
trap 'rm -rf "$work" ${winePrefix:+"$winePrefix"}' EXIT
make_initramfs
cp "$cache/modules/snd-virmidi.ko" "$work/"

# What the guest runs, in a chroot on this machine's filesystem: each build's checks in
# turn, the Linux ones first, since their first check loads the virtual card itself.
source "$here/../e2e/pictures.sh"
cat > "$work/run" <<RUN
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
export CINDRAVOX_WORK="$work"
source "$here/../e2e/pictures.sh"
# The guest's time limits are this machine's, times how much slower it is.
export CINDRAVOX_PACE=\$(pace_against $(reference_time))
echo "guest: it runs \$CINDRAVOX_PACE times slower than the machine that started it"
status=0 ran=0
RUN

# Time limits: each build's whole set of checks, or, for checks named (perhaps many times
# over), so much a check.
timeLimit=0
index=0
limit_for()   # limit_for SECONDS_FOR_ALL SECONDS_A_CHECK
{
    echo $(( $2 * names > $1 ? $2 * names : $1 ))
}
names=$#

for build in "${builds[@]}"; do
    [ -f "$build/tools/cindravox-decode.exe" ] && continue
    echo "$build: checks.sh" > "$work/build-$index"
    timeLimit=$((timeLimit + $(limit_for 600 120)))
    cat >> "$work/run" <<RUN
echo "=== $build"
CINDRAVOX_BUILD="$build" CINDRAVOX_SHOTS="$work/screenshots/$index" bash "$here/checks.sh" $*
case \$? in 0) ran=1 ;; 3) ;; *) status=1 ;; esac
RUN
    index=$((index + 1))
done

for build in "${builds[@]}"; do
    [ -f "$build/tools/cindravox-decode.exe" ] || continue
    echo "$build: windows-checks.sh" > "$work/build-$index"
    timeLimit=$((timeLimit + $(limit_for 900 240)))

    # A Windows build runs under Wine, in a prefix made here, outside the work folder:
    # the guest sees it through its layer, and may write to it there.
    if [ -z "$winePrefix" ]; then
        winePrefix=$(mktemp -d)
        echo "guest: making a Wine prefix"
        WINEPREFIX="$winePrefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winex11.drv=d" wineboot -i >/dev/null 2>&1
        WINEPREFIX="$winePrefix" wineserver -w
    fi

    cat >> "$work/run" <<RUN
echo "=== $build"
CINDRAVOX_BUILD="$build" CINDRAVOX_SHOTS="$work/screenshots/$index" CINDRAVOX_WINEPREFIX="$winePrefix" \\
    bash "$here/windows-checks.sh" $*
case \$? in 0) ran=1 ;; 3) ;; *) status=1 ;; esac
RUN
    index=$((index + 1))
done

# Status 3 from a build's checks: it has none of the names given.
cat >> "$work/run" <<'RUN'
[ "$ran" = 1 ] || { [ "$status" = 0 ] && echo "FAILED: no build has a check of these names"; status=1; }
exit "$status"
RUN

echo "guest: booting $kernelPackage under QEMU"

# Software emulation only: where /dev/kvm is there but nested virtualisation is not
# really offered, KVM spins without ever booting. One virtual CPU runs faster than two.
# Without SMAP: QEMU's software iretq reads the user stack with supervisor rights, which
# SMAP refuses, and the guest's kernel oopses in Wine's return from a system call.
status=0
timeout "$timeLimit" qemu-system-x86_64 \
    -machine q35 -accel tcg -cpu max,-smap -smp 1 -m 2048 \
    -kernel "$cache/vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 loglevel=4 panic=-1 cindravox_work=$work" \
    -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$work,mount_tag=work,security_model=none" \
    -nographic -no-reboot -monitor none -serial stdio < /dev/null > "$work/console.log" 2>&1 || status=$?

cat "$work/checks.log" 2>/dev/null || true
# The guest's own view of a build folder is a layer in its memory; its screenshots come
# back through the work folder.
for file in "$work"/build-*; do
    index=${file##*-}
    build=$(sed 's/: .*//' "$file")
    mkdir -p "$build/screenshots/alsa"
    cp "$work/screenshots/$index"/*.png "$build/screenshots/alsa/" 2>/dev/null || true
done

if [ ! -f "$work/status" ]; then
    reason="QEMU status $status"
    [ "$status" -eq 124 ] && reason="it did not finish within $((timeLimit / 60)) minutes"
    echo "guest: the guest did not run the checks ($reason); its console said:" >&2
    tail -n 40 "$work/console.log" >&2
    exit 1
fi

exit "$(cat "$work/status")"
