; Tarvelo's Uninstall.exe, which the installer puts beside the programs.
;
; An NSIS uninstaller started as it is copies itself to the temporary
; folder, starts the copy and ends at once with exit code 0, before any of
; its script has run: whoever started it could never learn that the
; uninstall failed. So Uninstall.exe is a small program of its own that
; writes the uninstaller (this script's uninstall part) to a temporary
; folder, runs it there on its own folder (_?=), waits for it and ends with
; its exit code: 0 when Tarvelo is uninstalled, 1 when the user cancelled,
; 2 when a program of the folder runs (nothing is removed then) or the
; uninstall failed. Only Uninstall.exe itself and its folder are left at
; that moment, since a running program's file can't be deleted: the same
; uninstaller, started once more, removes them as soon as Uninstall.exe
; has ended. Like NSIS's own copy, that last copy stays in the temporary
; folder.
;
; Made by packaging/windows/CMakeLists.txt, which defines on the makensis
; command line: TARGET, VERSION, VERSION_4, PUBLISHER, ICON, OUTFILE.

Target ${TARGET}
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!addincludedir "${__FILEDIR__}"
!include "names.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowUninstDetails nevershow

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Slovenian"

!include "running_check.nsh"

; The uninstaller's name in its temporary folder.
!define WORKER "Tarvelo-uninstall.exe"

VIProductVersion "${VERSION_4}"
VIFileVersion "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Uninstall"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

; --- Uninstall.exe: runs the uninstaller and passes its exit code on.
Function .onInit
  SetShellVarContext current
  ; The folder to uninstall is the one Uninstall.exe is in.
  StrCpy $INSTDIR $EXEDIR
  ; A folder of its own in the temporary folder; also the uninstaller's
  ; working folder, so that no process holds the install folder.
  ClearErrors
  GetTempFileName $R0
  Delete $R0
  SetOutPath $R0
  WriteUninstaller "$R0\${WORKER}"
  ${If} ${Errors}
    SetErrorLevel 2
    Quit
  ${EndIf}
  StrCpy $R1 ""
  ${If} ${Silent}
    StrCpy $R1 "/S "
  ${EndIf}
  ; _?= last: the rest of the command line is the folder, blanks and all.
  ExecWait '"$R0\${WORKER}" $R1_?=$INSTDIR' $R2
  ${If} ${Errors}
    StrCpy $R2 2
  ${EndIf}
  ${If} $R2 = 0
    Exec '"$R0\${WORKER}" /S /REMOVE-UNINSTALLER _?=$INSTDIR'
  ${Else}
    SetOutPath $TEMP
    Delete "$R0\${WORKER}"
    RMDir $R0
  ${EndIf}
  SetErrorLevel $R2
  Quit
FunctionEnd

; Never reached: Uninstall.exe ends in .onInit.
Section
SectionEnd

; --- The uninstaller, run from the temporary folder on $INSTDIR.
!insertmacro DEFINE_ENSURE_PROGRAMS_CLOSED "un."

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVE-UNINSTALLER" $R1
  ${IfNot} ${Errors}
    ; Uninstall.exe has passed the result on and is ending: its file goes
    ; as soon as it can (within half a minute), then the folder if nothing
    ; else is left in it.
    StrCpy $R2 0
    ${Do}
      Delete "$INSTDIR\${UNINSTALLER}"
      ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      ${OrIf} $R2 >= 300
        ${Break}
      ${EndIf}
      IntOp $R2 $R2 + 1
      Sleep 100
    ${Loop}
    RMDir "$INSTDIR"
    Quit
  ${EndIf}
FunctionEnd

; Removes by name only what the installer put there, and the folder only
; when nothing else is left in it: a folder the user chose, or files the
; user put beside the programs, are never deleted with it. The programs go
; first: while one runs, or can't be deleted, nothing else is removed and
; the uninstall fails.
Section "Uninstall"
  Call un.EnsureProgramsClosed
  Delete "$INSTDIR\tarvelo.exe"
  Delete "$INSTDIR\tarvelo-index.exe"
  ${If} ${FileExists} "$INSTDIR\tarvelo.exe"
  ${OrIf} ${FileExists} "$INSTDIR\tarvelo-index.exe"
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
