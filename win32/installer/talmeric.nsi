; The TALMERIC installer: a per-user install (no administrator rights), a Start-menu
; entry and an uninstaller. makensis -DVERSION=1.0.0 -DARCH=x64 -DSTAGE=folder -DOUT=file
!ifndef VERSION | ARCH | STAGE | OUT
  !error "VERSION, ARCH, STAGE and OUT are needed"
!endif

; The installer is a program of the architecture it installs.
!if "${ARCH}" == "x64"
  Target amd64-unicode
!else
  Unicode true
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel user

Name "TALMERIC"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\TALMERIC"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TALMERIC"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "TALMERIC"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "TALMERIC CPU benchmark (${ARCH}) installer"
VIAddVersionKey "LegalCopyright" "The TALMERIC developers, MIT licence"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "TALMERIC"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\talmeric.exe"
  File "${STAGE}\talmeric-cli.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\TALMERIC.lnk" "$INSTDIR\talmeric.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "TALMERIC"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The TALMERIC developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\talmeric.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\TALMERIC.lnk"
  Delete "$INSTDIR\talmeric.exe"
  Delete "$INSTDIR\talmeric-cli.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
