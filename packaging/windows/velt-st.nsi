; The Windows installer of ВЕЛТ-ст, made by scripts/windows.sh:
;   makensis -DVERSION=0.1 -DSTAGE=<folder laid out as installed> -DOUTFILE=<...setup.exe> velt-st.nsi
; It installs into Program Files with a Start-menu entry; the uninstaller removes what it
; installed and leaves the users' working folders (%APPDATA%\velt-st) alone.
Unicode true
Target amd64-unicode  ; a 64-bit installer for the 64-bit programs (and for a 64-bit-only Wine)
!include "MUI2.nsh"
!include "x64.nsh"

Name "ВЕЛТ-ст ${VERSION}"
OutFile "${OUTFILE}"
; A Latin name: a shortcut keeps its target's path also in the ANSI code page, and where that
; page has no Cyrillic letters (Wine under a non-Russian locale writes "C:\Program Files\????-??")
; the Start-menu entry cannot start the program.
InstallDir "$PROGRAMFILES64\velt-st"
InstallDirRegKey HKLM "Software\velt-st" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${STAGE}\velt-st.ico"
!define MUI_UNICON "${STAGE}\velt-st.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\velt-st"

Section "ВЕЛТ-ст"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\ВЕЛТ-ст"
  CreateShortCut "$SMPROGRAMS\ВЕЛТ-ст\ВЕЛТ-ст.lnk" "$INSTDIR\velt.exe" "" "$INSTDIR\velt-st.ico" 0
  CreateShortCut "$SMPROGRAMS\ВЕЛТ-ст\Руководство пользователя.lnk" "$INSTDIR\data\help\velt-help.html"
  WriteRegStr HKLM "Software\velt-st" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ВЕЛТ-ст"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velt-st.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: the working folders of the users are theirs.
Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\ВЕЛТ-ст\ВЕЛТ-ст.lnk"
  Delete "$SMPROGRAMS\ВЕЛТ-ст\Руководство пользователя.lnk"
  RMDir "$SMPROGRAMS\ВЕЛТ-ст"
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\velt-st"
SectionEnd
