; Tarvelo's installer for Windows: installs the programs for the current user
; alone, without administrator rights, with a Start menu entry and an entry
; among the installed apps. Uninstalling (Uninstall.exe, uninstall.nsi)
; removes the files, the entry and the shortcut that the installer made, and
; keeps the settings under HKCU\Software\Quorvin\Tarvelo. While a program
; of the install folder runs, nothing is replaced: an interactive install
; asks the user to close it, a silent one ends with exit code 2.
;
; Made by packaging/windows/CMakeLists.txt, which defines on the makensis
; command line: TARGET, VERSION, VERSION_4, VERSION_MAJOR, VERSION_MINOR,
; PUBLISHER, HOME_PAGE, DESCRIPTION, ICON, OUTFILE, TARVELO_INDEX_EXE,
; UNINSTALL_EXE (Uninstall.exe, made first) and, when the window is built,
; TARVELO_EXE (the paths of the stripped programs).

Target ${TARGET}
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!addincludedir "${__FILEDIR__}"
!include "names.nsh"

!ifdef TARVELO_EXE
  !define MAIN_PROGRAM "tarvelo.exe"
!else
  !define MAIN_PROGRAM "tarvelo-index.exe"
!endif

; A file that can't be replaced fails the install rather than being
; skipped, which would leave the old program and report success.
AllowSkipFiles off

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef TARVELO_EXE
  !define MUI_FINISHPAGE_RUN "$INSTDIR\tarvelo.exe"
!endif
!insertmacro MUI_PAGE_FINISH


!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Slovenian"

!include "running_check.nsh"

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

!insertmacro DEFINE_ENSURE_PROGRAMS_CLOSED ""

Section "Tarvelo"
  ; Before anything is written: a program running from the folder would
  ; keep its old file.
  Call EnsureProgramsClosed
  SetOutPath "$INSTDIR"
!ifdef TARVELO_EXE
  File "/oname=tarvelo.exe" "${TARVELO_EXE}"
!endif
  File "/oname=tarvelo-index.exe" "${TARVELO_INDEX_EXE}"
  File "/oname=${UNINSTALLER}" "${UNINSTALL_EXE}"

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
