; The Windows installer (scripts/windows.sh installer): the VST3 bundle where Windows hosts
; look for plug-ins, and murmuline.exe in its own folder, which joins the system PATH.
; makensis -DVERSION=... -DVST3_BUNDLE=<the bundle folder> -DTOOL=<murmuline.exe> -DOUTFILE=...

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "StrFunc.nsh"
!include "WinMessages.nsh"
!include "x64.nsh"

${StrStr}
${UnStrRep}

!define PRODUCT "Murmuline Effects"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; The installer's strings hold 1024 characters. A longer PATH cannot be read at all (it reads
; as empty, with the error flag set), and one near that length may not have been read whole:
; writing either back would cut the user's PATH, so it is left as it is.
!define LONGEST_PATH_CHANGED 960

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Function AddToolToPath
    ClearErrors
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $1 $0
    ${If} ${Errors}
    ${OrIf} $1 == 0
    ${OrIf} $1 > ${LONGEST_PATH_CHANGED}
        DetailPrint "The system PATH cannot be changed safely: add $INSTDIR to it to run murmuline from anywhere."
        Return
    ${EndIf}
    ${StrStr} $2 ";$0;" ";$INSTDIR;"
    ${If} $2 != ""
        Return
    ${EndIf}
    StrCpy $0 "$0;$INSTDIR"
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Function un.RemoveToolFromPath
    ClearErrors
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $1 $0
    ${If} ${Errors}
    ${OrIf} $1 == 0
    ${OrIf} $1 > ${LONGEST_PATH_CHANGED}
        DetailPrint "The system PATH cannot be changed safely: remove $INSTDIR from it yourself."
        Return
    ${EndIf}
    ${UnStrRep} $0 ";$0;" ";$INSTDIR;" ";"
    ; Without the semicolons added around it for the search.
    StrCpy $0 $0 "" 1
    StrCpy $0 $0 -1
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section "${PRODUCT}"
    SetOutPath "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    File /r "${VST3_BUNDLE}\*"

    SetOutPath "$INSTDIR"
    File "${TOOL}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Murmuline"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    Call AddToolToPath
SectionEnd

Section "Uninstall"
    Call un.RemoveToolFromPath
    RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    Delete "$INSTDIR\murmuline.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
