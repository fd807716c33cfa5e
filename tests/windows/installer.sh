#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of the test's own, with a stand-in
# for netsh.exe that records its arguments (Wine's netsh keeps no firewall rules):
# a silent install puts the programs, the Start-menu entry, the Apps & features entry
# and the firewall rules in place; a second install over it keeps the user's settings,
# options and show log and replaces the programs; the silent uninstaller removes what
# the installer put and nothing of the user's; the components that are off by default
# come with /DESKTOP /LOGIN and go with the uninstaller; a failed step is a failed
# install. Last, the installer's pages on the virtual display, as screenshots.
# Needs CINDRAVOX_SETUP, CINDRAVOX_SETUP_PROGRAMS (the programs it packs),
# CINDRAVOX_NETSH (the stand-in) and CINDRAVOX_SHOTS.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../scripts/virtual-display.sh"
source "$here/../../scripts/wine-session.sh"
source "$here/../checks.sh"
source "$here/../e2e/pictures.sh"

work=$(mktemp -d)
trap 'stop_wine_session; stop_virtual_display; rm -rf "$work"' EXIT
mkdir -p "$CINDRAVOX_SHOTS"
start_virtual_display
start_wine_session

cp "$CINDRAVOX_NETSH" "$WINEPREFIX/drive_c/windows/system32/netsh.exe"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;netsh.exe=n"
netshLog="$WINEPREFIX/drive_c/netsh-calls.txt"

drive="$WINEPREFIX/drive_c"
installed="$drive/Program Files/Cindravox"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
uninstallKey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Cindravox'
user=$(id -un)
userFiles=("$drive/users/$user/AppData/Roaming/Application Support/Tallowmere/Cindra/settings.xml"
           "$drive/users/$user/AppData/Roaming/Application Support/Tallowmere/Cindra/options.ini"
           "$drive/users/$user/AppData/Local/Cindravox/Show log/2026-12-16.csv")

# points_at LINK PROGRAM: the shortcut names the installed program.
points_at()
{
    [ -f "$1" ] && strings -a "$1" | grep -qiF "C:\\Program Files\\Cindravox\\$2"
}

key_values()
{
    wine reg query "$uninstallKey" 2>/dev/null | tr -d '\r'
}

# value NAME: the value of the Uninstall key, as reg prints it ("TYPE DATA").
value()
{
    key_values | awk -v name="$1" '$1 == name { $1 = ""; sub (/^ +/, ""); print }'
}

# uninstall: the uninstaller runs from a copy of itself and returns at once; this waits
# for its last step, the Uninstall key's removal.
uninstall()
{
    wine "C:\\Program Files\\Cindravox\\uninstall.exe" /S
    check "uninstall.exe /S is done" within 120 not_there
}

not_there()
{
    ! wine reg query "$uninstallKey" > /dev/null 2>&1
}

rules()
{
    tr -d '\r' < "$netshLog" | grep -o 'advfirewall firewall .*' || true
}

expected_rules()
{
    local program rule protocol
    for program in "Cindravox.exe:Cindravox" "cindravox-decode.exe:Cindravox decode tool" \
                   "cindravox-stdin.exe:Cindravox stdin monitor"; do
        rule=${program#*:}
        for protocol in UDP TCP; do
            echo "advfirewall firewall delete rule name=\"$rule ($protocol)\""
        done
        for protocol in UDP TCP; do
            echo "advfirewall firewall add rule name=\"$rule ($protocol)\" dir=in action=allow program=\"C:\\Program Files\\Cindravox\\${program%%:*}\" protocol=$protocol profile=domain,private,public enable=yes"
        done
    done
}

failureNote="$(winepath -u "$(wine cmd.exe /c 'echo %TEMP%' | tr -d '\r')")/Cindravox-setup-failed.txt"

# silent_install [OPTION...]: runs the installer silently; status is its exit status,
# and when it is not 0, what the installer says went wrong is printed.
silent_install()
{
    rm -f "$failureNote"
    status=0
    wine "$CINDRAVOX_SETUP" /S "$@" || status=$?
    [ "$status" -eq 0 ] || echo "  (setup.exe: $(tr -d '\r' < "$failureNote" 2>/dev/null); netsh calls: $(tr -d '\r' < "$netshLog" 2>/dev/null | tr '\n' '|'))"
}

silent_install
check "setup.exe /S ends with status 0 ($status)" [ "$status" -eq 0 ]

for file in Cindravox.exe cindravox-decode.exe cindravox-stdin.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt uninstall.exe; do
    check "Program Files\\Cindravox\\$file is there" [ -f "$installed/$file" ]
done

check "the Start-menu entry points at Cindravox.exe" points_at "$menu/Cindravox.lnk" Cindravox.exe
check "no Desktop shortcut by default" [ ! -e "$drive/users/Public/Desktop/Cindravox.lnk" ]
check "no start at login by default" [ ! -e "$menu/StartUp/Cindravox.lnk" ]

version=$(wine "C:\\Program Files\\Cindravox\\cindravox-decode.exe" --version 2>/dev/null | tr -d '\r')
check "the installed cindravox-decode.exe --version runs ($version)" grep -q '^cindravox-decode [0-9]' <<< "$version"

check "Uninstall: DisplayName" [ "$(value DisplayName)" = "REG_SZ Cindravox" ]
check "Uninstall: DisplayVersion" [ "$(value DisplayVersion)" = "REG_SZ ${version##* }" ]
check "Uninstall: Publisher" [ "$(value Publisher)" = "REG_SZ Tallowmere" ]
check "Uninstall: DisplayIcon" [ "$(value DisplayIcon)" = 'REG_SZ C:\Program Files\Cindravox\Cindravox.exe,0' ]
check "Uninstall: InstallLocation" [ "$(value InstallLocation)" = 'REG_SZ C:\Program Files\Cindravox' ]
check "Uninstall: UninstallString" [ "$(value UninstallString)" = 'REG_SZ "C:\Program Files\Cindravox\uninstall.exe"' ]
check "Uninstall: QuietUninstallString" [ "$(value QuietUninstallString)" = 'REG_SZ "C:\Program Files\Cindravox\uninstall.exe" /S' ]
check "Uninstall: NoModify" [ "$(value NoModify)" = "REG_DWORD 0x1" ]
check "Uninstall: NoRepair" [ "$(value NoRepair)" = "REG_DWORD 0x1" ]
size=$(( $(value EstimatedSize | awk '{ print $2 }') ))
actual=$(du -sk "$installed" | cut -f 1)
check "Uninstall: EstimatedSize in KB ($size for $actual)" [ "$size" -gt $((actual / 2)) -a "$size" -le "$actual" ]

check "the firewall rules: each listening program, UDP and TCP, all profiles, by path" \
    diff <(rules) <(expected_rules)

# An upgrade: the user's files stay as they are, the programs are replaced.
for file in "${userFiles[@]}"; do
    mkdir -p "$(dirname "$file")"
    printf 'kept by the test: %s\r\n' "${file##*/}" > "$file"
done
(cd "$drive/users/$user/AppData" && find . -type f -exec md5sum {} + | sort) > "$work/user-files"
echo "an older program" > "$installed/Cindravox.exe"
: > "$netshLog"
silent_install
check "a second setup.exe /S over it ends with status 0 ($status)" [ "$status" -eq 0 ]
check "the program is the new one" cmp -s "$installed/Cindravox.exe" "$CINDRAVOX_SETUP_PROGRAMS/Cindravox.exe"
check "settings, options and show log are unchanged" \
    diff "$work/user-files" <(cd "$drive/users/$user/AppData" && find . -type f -exec md5sum {} + | sort)
check "the rules are replaced, not added twice" diff <(rules) <(expected_rules)

: > "$netshLog"
uninstall
check "the uninstaller removes the programs and the folder" [ ! -e "$installed" ]
check "and the Start-menu entry" [ ! -e "$menu/Cindravox.lnk" ]
check "and the Uninstall key" not_there
check "and the firewall rules" diff <(rules) <(expected_rules | grep 'delete rule')
check "settings, options and show log are kept" \
    diff "$work/user-files" <(cd "$drive/users/$user/AppData" && find . -type f -exec md5sum {} + | sort)

# The components that are off by default.
silent_install /DESKTOP /LOGIN
check "setup.exe /S /DESKTOP /LOGIN ends with status 0 ($status)" [ "$status" -eq 0 ]
check "the Desktop shortcut points at Cindravox.exe" points_at "$drive/users/Public/Desktop/Cindravox.lnk" Cindravox.exe
check "the Startup shortcut points at Cindravox.exe" points_at "$menu/StartUp/Cindravox.lnk" Cindravox.exe
uninstall
check "the uninstaller removes the Desktop shortcut" [ ! -e "$drive/users/Public/Desktop/Cindravox.lnk" ]
check "and the Startup one" [ ! -e "$menu/StartUp/Cindravox.lnk" ]

# A firewall rule that cannot be added: the install says it failed.
CINDRAVOX_NETSH_STATUS=1 silent_install
check "a rule that netsh refuses: setup.exe /S ends with status 2 ($status)" [ "$status" -eq 2 ]
check "and it says why in %TEMP%" grep -q 'firewall rule "Cindravox.*" could not be added (netsh: 1)' \
    "$failureNote"
uninstall

# The pages, one after the other: Enter presses each page's default button.
# page NAME: waits for the next page to be drawn and to settle; keeps its screenshot.
last=""
page()
{
    local shot previous="" deadline=$((SECONDS + 30 * pace))

    while [ "$SECONDS" -lt "$deadline" ]; do
        shot=$(screenshot "$1")
        current=$(convert "$shot" rgb:- | md5sum)
        [ "$current" != "$last" ] && [ "$current" = "$previous" ] && break
        previous=$current
        sleep 0.3
    done

    last=$current
}

next_page()
{
    xdotool key --window "$setupWindow" Return
    page "$1"
}

wine "$CINDRAVOX_SETUP" > /dev/null 2>&1 &
within 120 bash -c 'xdotool search --name "^Cindravox .* Setup$" > /dev/null' || true
setupWindow=$(xdotool search --name "^Cindravox .* Setup$" | head -n 1)
check "the installer's window is there" [ -n "$setupWindow" ]
page installer-welcome
next_page installer-licence
next_page installer-components
next_page installer-folder
xdotool key --window "$setupWindow" Return
# The progress page goes on to the finish page by itself once the install is done.
check "the install from its pages is done" within 120 bash -c "wine reg query '$uninstallKey' > /dev/null 2>&1"
page installer-finish
check "the components page was drawn" [ -f "$CINDRAVOX_SHOTS/installer-components.png" ]
check "the finish page was drawn" [ -f "$CINDRAVOX_SHOTS/installer-finish.png" ]
