#!/usr/bin/env bash
# Checks what is the arm64 package's own, without installing it: its architecture and
# programs, dependencies computed for arm64 that Debian 12's arm64 archive resolves,
# lintian, the service, and the unpacked cindravox-decode decoding under qemu-user.
# (The programs' behaviour is the arm64 build's tests' part, under qemu-user too.)
# Usage: tests/package/check-arm64.sh dist/cindravox_VERSION_arm64.deb
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
deb="$(realpath "$1")"

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "the package's architecture is $(dpkg-deb -f "$deb" Architecture)"

for program in cindravox cindravox-decode cindravox-stdin; do
    file -b "$unpacked/usr/bin/$program" | grep -q 'ARM aarch64' || fail "$program is not an arm64 program"
done
echo "ok: an arm64 package of arm64 programs"

# What dpkg-shlibdeps finds for the arm64 programs, from the arm64 libraries' own
# symbols, is what the package depends on.
shlibs=$(mktemp -d)
mkdir "$shlibs/debian"
printf 'Source: cindravox\n\nPackage: cindravox\nArchitecture: arm64\n' > "$shlibs/debian/control"
computed=$(cd "$shlibs" && DEB_HOST_ARCH=arm64 dpkg-shlibdeps -O "$unpacked"/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -rf "$shlibs"
[ -n "$computed" ] || fail "dpkg-shlibdeps found no dependencies for the arm64 programs"
depends=$(dpkg-deb -f "$deb" Depends)

while read -r dependency; do
    case ", $depends, " in *", $dependency, "*) ;; *) fail "the package lacks '$dependency' ($depends)" ;; esac
done < <(tr ',' '\n' <<< "$computed" | sed 's/^ *//')
echo "ok: its dependencies are the arm64 programs' ($computed)"

# Every dependency resolves from Debian 12's arm64 packages (arm64 added to dpkg's
# architectures by the install step).
apt-get install --simulate -qq "$deb" > "$unpacked/simulated" 2>&1 || { cat "$unpacked/simulated" >&2; fail "apt-get cannot install the package"; }
grep -q '^Inst cindravox:arm64 (' "$unpacked/simulated" || fail "apt-get would not install it: $(cat "$unpacked/simulated")"
! grep -q '^Inst .*\[amd64\])' "$unpacked/simulated" || fail "it would bring in amd64 packages: $(grep '^Inst' "$unpacked/simulated")"
echo "ok: apt-get resolves every dependency from arm64 packages"

echo "lintian:"
lintian --fail-on error,warning --tag-display-limit 0 "$deb"
echo "ok: lintian reports no error and no warning"

"$here/verify-service.sh" "$unpacked"

decoded=$(echo "F0 7F 01 02 01 01 31 2E 35 00 32 F7" | qemu-aarch64-static "$unpacked/usr/bin/cindravox-decode")
[ "$decoded" = "Id: 1 | Lighting | Go | List:2 | 1.5" ] || fail "the unpacked cindravox-decode printed '$decoded'"
echo "ok: the unpacked cindravox-decode decodes under qemu-user"

echo "The arm64 package passed its checks."
