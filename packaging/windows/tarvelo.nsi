; Tarvelo's installer for Windows: installs the programs for the current user
; alone, without administrator rights, with a Start menu entry and an entry
; among the installed apps. Uninstalling removes the files, the entry and
; the shortcut that the installer made, and keeps the settings under
; HKCU\Software\Quorvin\Tarvelo.
;
; Made by packaging/windows/CMakeLists.txt, which defines on the makensis
; command line: TARGET, VERSION, VERSION_4, VERSION_MAJOR, VERSION_MINOR,
; PUBLISHER, HOME_PAGE, DESCRIPTION, ICON, OUTFILE, TARVELO_INDEX_EXE and,
; when the window is built, TARVELO_EXE (the paths of the stripped programs).

Target ${TARGET}
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Tarvelo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo"
!define UNINSTALLER "Uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!ifdef TARVELO_EXE
  !define MAIN_PROGRAM "tarvelo.exe"
!else
  !define MAIN_PROGRAM "tarvelo-index.exe"
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef TARVELO_EXE
  !define MUI_FINISHPAGE_RUN "$INSTDIR\tarvelo.exe"
!endif
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Slovenian"

; The installer's own version information.
VIProductVersion "${VERSION_4}"
VIFileVersion "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Tarvelo"
  SetOutPath "$INSTDIR"
!ifdef TARVELO_EXE
  File "/oname=tarvelo.exe" "${TARVELO_EXE}"
!endif
  File "/oname=tarvelo-index.exe" "${TARVELO_INDEX_EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

!ifdef TARVELO_EXE
  CreateShortcut "${SHORTCUT}" "$INSTDIR\tarvelo.exe" "" "$INSTDIR\tarvelo.exe" 0 \
    SW_SHOWNORMAL "" "${DESCRIPTION}"
!endif

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOME_PAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${MAIN_PROGRAM}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size in KiB of what was installed.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes by name only what the installer put there, and the folder only
; when nothing else is left in it: a folder the user chose, or files the
; user put beside the programs, are never deleted with it.
Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\tarvelo.exe"
  Delete "$INSTDIR\tarvelo-index.exe"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
