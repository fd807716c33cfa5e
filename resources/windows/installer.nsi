; Cindravox's installer for 64-bit Windows, built by makensis from the Windows build
; (the target cindravox-setup). makensis is given:
;   VERSION      the program's version, as 1.2.3
;   PROGRAMS     the folder with Cindravox.exe, cindravox-decode.exe, cindravox-stdin.exe
;   DOCS         the folder with README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt
;                (CR LF line ends)
;   ICON         the program's .ico
;   BITMAP       the welcome and finish pages' picture, 164 x 314 (BMP3)
;   OUTFILE      the installer to write
;
; For all users, into Program Files, with administrator rights asked once. Besides the
; programs: a Start-menu entry, inbound firewall rules for the programs that listen, an
; entry under Apps & features, and, if chosen, a Desktop shortcut and a shortcut in the
; common Startup folder. An upgrade installs over the same folder. Neither the installer
; nor the uninstaller ever touches the user's settings, options or show log (in
; %APPDATA% and %LOCALAPPDATA%).
;
; Silent: /S, with the defaults (Start-menu entry and firewall rules; no Desktop
; shortcut, no start at login). /DESKTOP and /LOGIN add those two, /NOFIREWALL leaves
; the rules out, /D=FOLDER (last) chooses the folder. The exit status is 0 only when
; everything was done.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define APP "Cindravox"
!define PUBLISHER "Tallowmere"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
; An upgrade finds the folder of the installed version (the firewall rules name it).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP} installer"
VIAddVersionKey "LegalCopyright" "GNU General Public License, version 3 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${BITMAP}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${DOCS}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Cindravox.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Cindravox now"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Cindravox has been removed"
!define MUI_FINISHPAGE_TEXT "Cindravox, its shortcuts and its firewall rules have been removed.$\r$\n$\r$\nYour settings and options (in %APPDATA%\Application Support\Tallowmere\Cindra) and your show log (in %LOCALAPPDATA%\Cindravox\Show log) are kept: delete those folders yourself if you no longer need them."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

; The programs that listen on the network (UDP for MSC over Ethernet and network MIDI,
; TCP for the crew view) and their firewall rules' names.
!macro ForEachListener MACRO
    !insertmacro ${MACRO} "Cindravox.exe" "Cindravox"
    !insertmacro ${MACRO} "cindravox-decode.exe" "Cindravox decode tool"
    !insertmacro ${MACRO} "cindravox-stdin.exe" "Cindravox stdin monitor"
!macroend

; netsh from the system folder, never from the search path, with no console window.
; A rule of the name is deleted first, so that an upgrade leaves one rule, not two.
!macro AddRules PROGRAM RULE
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE} (UDP)"'
    Pop $0
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE} (TCP)"'
    Pop $0
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE} (UDP)" dir=in action=allow program="$INSTDIR\${PROGRAM}" protocol=UDP profile=domain,private,public enable=yes'
    Pop $0
    ${If} $0 != 0
        StrCpy $failed "the firewall rule $\"${RULE} (UDP)$\" could not be added (netsh: $0)"
    ${EndIf}
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE} (TCP)" dir=in action=allow program="$INSTDIR\${PROGRAM}" protocol=TCP profile=domain,private,public enable=yes'
    Pop $0
    ${If} $0 != 0
        StrCpy $failed "the firewall rule $\"${RULE} (TCP)$\" could not be added (netsh: $0)"
    ${EndIf}
!macroend

!macro DeleteRules PROGRAM RULE
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE} (UDP)"'
    Pop $0
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE} (TCP)"'
    Pop $0
!macroend

; What went wrong, if anything: the installer then ends with status 2 and says it.
Var failed

; After a step that sets the error flag when it fails.
!macro NoteFailure WHAT
    ${If} ${Errors}
        StrCpy $failed "${WHAT}"
    ${EndIf}
!macroend

!macro InstallFile NAME FOLDER
    ClearErrors
    File /nonfatal "/oname=${NAME}" "${FOLDER}\${NAME}"
    !insertmacro NoteFailure "$INSTDIR\${NAME} could not be written (is Cindravox still running?)"
!macroend

Section "Cindravox (the monitor and its tools)" SectionProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    !insertmacro InstallFile "Cindravox.exe" "${PROGRAMS}"
    !insertmacro InstallFile "cindravox-decode.exe" "${PROGRAMS}"
    !insertmacro InstallFile "cindravox-stdin.exe" "${PROGRAMS}"
    !insertmacro InstallFile "README.txt" "${DOCS}"
    !insertmacro InstallFile "LICENSE.txt" "${DOCS}"
    !insertmacro InstallFile "THIRD-PARTY-NOTICES.txt" "${DOCS}"

    ClearErrors
    WriteUninstaller "$INSTDIR\uninstall.exe"
    !insertmacro NoteFailure "$INSTDIR\uninstall.exe could not be written"

    ClearErrors
    CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\Cindravox.exe" "" "$INSTDIR\Cindravox.exe" 0
    !insertmacro NoteFailure "the Start-menu entry could not be made"

    ClearErrors
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Cindravox.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    !insertmacro NoteFailure "the entry under Apps & features could not be written"
SectionEnd

Section "Firewall rules for the network inputs and crew view" SectionFirewall
    !insertmacro ForEachListener AddRules
SectionEnd

Section /o "Desktop shortcut" SectionDesktop
    ClearErrors
    CreateShortcut "$DESKTOP\${APP}.lnk" "$INSTDIR\Cindravox.exe" "" "$INSTDIR\Cindravox.exe" 0
    !insertmacro NoteFailure "the Desktop shortcut could not be made"
SectionEnd

Section /o "Start Cindravox at login" SectionLogin
    ClearErrors
    CreateShortcut "$SMSTARTUP\${APP}.lnk" "$INSTDIR\Cindravox.exe" "" "$INSTDIR\Cindravox.exe" 0
    !insertmacro NoteFailure "the shortcut in the Startup folder could not be made"
SectionEnd

Section "-Result"
    ${If} $failed != ""
        DetailPrint "Not done: $failed"
        ; A silent install shows nothing: the reason is kept for whoever ran it.
        FileOpen $1 "$TEMP\${APP}-setup-failed.txt" w
        FileWrite $1 "Cindravox was not installed completely: $failed.$\r$\n"
        FileClose $1
        IfSilent +2
            MessageBox MB_OK|MB_ICONSTOP "Cindravox was not installed completely: $failed." /SD IDOK
        SetErrorLevel 2
        Abort "Not done: $failed"
    ${EndIf}
SectionEnd

Function .onInit
    SetShellVarContext all
    SetRegView 64

    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "Cindravox needs 64-bit Windows." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}

    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/DESKTOP" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${SectionDesktop} ${SF_SELECTED}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/LOGIN" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${SectionLogin} ${SF_SELECTED}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/NOFIREWALL" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${SectionFirewall} 0
    ${EndIf}
FunctionEnd

Section "Uninstall"
    !insertmacro ForEachListener DeleteRules

    Delete "$SMPROGRAMS\${APP}.lnk"
    Delete "$DESKTOP\${APP}.lnk"
    Delete "$SMSTARTUP\${APP}.lnk"

    ; What the installer put there, by name: nothing else in the folder is touched.
    Delete "$INSTDIR\Cindravox.exe"
    Delete "$INSTDIR\cindravox-decode.exe"
    Delete "$INSTDIR\cindravox-stdin.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd
