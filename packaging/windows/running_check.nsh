; The check that Tarvelo's installer (tarvelo.nsi) and its uninstaller
; (uninstall.nsi) make before they change anything: that no program of the
; install folder runs. Included after the scripts' MUI_LANGUAGE lines.

!include "LogicLib.nsh"

LangString ProgramRunning ${LANG_ENGLISH} \
  "Tarvelo is running from the folder $INSTDIR.$\r$\n$\r$\nClose it and choose Retry, \
or choose Cancel to leave Tarvelo as it is."
LangString ProgramRunning ${LANG_SLOVENIAN} \
  "Tarvelo se izvaja iz mape $INSTDIR.$\r$\n$\r$\nZaprite ga in izberite Poskusi znova \
ali pa Prekliči, da ostane Tarvelo, kakor je."

; Whether the program file path is in use by a running program: Windows
; (and Wine) refuse to open the image of a running program for writing,
; while any file that is merely there opens. A missing file runs nowhere.
; Nothing is written: the file is opened and closed again.
!macro PROGRAM_IN_USE path result
  StrCpy ${result} 0
  ${If} ${FileExists} "${path}"
    ClearErrors
    FileOpen $R9 "${path}" a
    ${If} ${Errors}
      StrCpy ${result} 1
    ${Else}
      FileClose $R9
    ${EndIf}
  ${EndIf}
!macroend

; EnsureProgramsClosed (un.EnsureProgramsClosed in the uninstaller): returns
; when neither program of $INSTDIR runs. While one runs, an interactive run
; asks the user to close it (Retry, Cancel); a silent run, or Cancel, ends
; the run at once with exit code 2, before anything is changed.
!macro DEFINE_ENSURE_PROGRAMS_CLOSED un
Function ${un}EnsureProgramsClosed
  Push $R8
  Push $R9
  ${Do}
    !insertmacro PROGRAM_IN_USE "$INSTDIR\tarvelo.exe" $R8
    ${If} $R8 = 0
      !insertmacro PROGRAM_IN_USE "$INSTDIR\tarvelo-index.exe" $R8
    ${EndIf}
    ${If} $R8 = 0
      ${Break}
    ${EndIf}
    DetailPrint "$(ProgramRunning)"
    ${If} ${Silent}
      SetErrorLevel 2
      Abort
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort
    retry:
  ${Loop}
  Pop $R9
  Pop $R8
FunctionEnd
!macroend
