#!/usr/bin/env bash
# The real-MIDI checks: boots a virtual machine (QEMU) with Debian's kernel, whose ALSA
# sequencer has virtual MIDI ports, on this machine's own root filesystem, and runs the
# checks in it against the programs of a build: those of checks.sh for a Linux build,
# those of windows-checks.sh, under Wine, for a Windows one.
#
#   tests/alsa/guest.sh build/release              # every check
#   tests/alsa/guest.sh build/release burst        # only the ones named
#   tests/alsa/guest.sh build/windows              # the Windows programs
#
# The guest sees / read-only, with a throw-away layer on top, and writes its log and
# screenshots to a work folder; everything it runs must be installed here. The kernel
# and busybox come from Debian's packages, unpacked into build/alsa-guest, never
# installed. Exits non-zero, with the reason, when the guest cannot boot or a check fails.
set -euo pipefail

build=$(realpath "${1:?usage: tests/alsa/guest.sh BUILD_FOLDER [CHECK...]}")
shift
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

checks="$here/checks.sh"
timeLimit=600

# A Windows build runs under Wine, in a prefix made here, outside the work folder: the
# guest sees it through its layer, and may write to it there.
if [ -f "$build/tools/cindravox-decode.exe" ]; then
    checks="$here/windows-checks.sh"
    timeLimit=900
    winePrefix=$(mktemp -d)
    echo "guest: making a Wine prefix"
    WINEPREFIX="$winePrefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winex11.drv=d" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$winePrefix" wineserver -w
fi

# What the guest runs, in a chroot on this machine's filesystem.
cat > "$work/run" <<RUN
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
export CINDRAVOX_BUILD="$build" CINDRAVOX_WORK="$work" CINDRAVOX_SHOTS="$work/screenshots"
export CINDRAVOX_WINEPREFIX="$winePrefix"
exec bash "$checks" $*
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
# The guest's own view of the build folder is a layer in its memory; its screenshots
# come back through the work folder.
mkdir -p "$build/screenshots/alsa"
cp "$work"/screenshots/*.png "$build/screenshots/alsa/" 2>/dev/null || true

if [ ! -f "$work/status" ]; then
    reason="QEMU status $status"
    [ "$status" -eq 124 ] && reason="it did not finish within $((timeLimit / 60)) minutes"
    echo "guest: the guest did not run the checks ($reason); its console said:" >&2
    tail -n 40 "$work/console.log" >&2
    exit 1
fi

exit "$(cat "$work/status")"
