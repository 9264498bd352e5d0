; The Kelvane setup program (makensis, from cmake/windows_package.cmake,
; which defines VERSION, VERSION4, STAGE, ICON and OUTFILE).
;
; Installs kelvane.exe and kelvane_saver.scr:
;   just for the user (the default): into %LOCALAPPDATA%\Programs\Kelvane,
;     the saver beside the clock; the Start menu entry and the Add/Remove
;     Programs entry are the user's (HKCU);
;   for everyone (/AllUsers, or chosen on the first page; administrators
;     only): the clock into Program Files\Kelvane, the saver into
;     %WINDIR%\System32, where the Screen Saver Settings list finds savers
;     for every user; the entries are the machine's (HKLM).
; Offers to make Kelvane the user's screen saver (HKCU\Control Panel\Desktop:
; SCRNSAVE.EXE and ScreenSaveActive), keeping what was there to put it back
; when Kelvane is removed. /S installs silently with the defaults (the saver
; chosen as well); the uninstaller takes /S too.
;
; Command line: /S silent; /AllUsers or /CurrentUser; /D=<folder> last.

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
; Administrators are asked to elevate at once (the first page may then offer
; every user); everyone else installs just for themselves.
RequestExecutionLevel highest
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "x64.nsh"

!define PRODUCT "Kelvane"
!define PUBLISHER "The kelvane developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvane"
!define DESKTOP_KEY "Control Panel\Desktop"
; The setup program's own record of the user's (what to put back).
!define STATE_KEY "Software\Kelvane"
!define SAVER "kelvane_saver.scr"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER} (MIT licence)"

Var AllUsers        ; 1: for everyone
Var IsAdmin         ; 1: may install for everyone
Var SaverPath       ; where kelvane_saver.scr goes
Var ScopeMine       ; the first page's radio buttons
Var ScopeAll

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\kelvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start the clock"

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
Page custom ScopePage ScopePageLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; --- choosing for whom -------------------------------------------------------

!macro ChooseScope
  ${If} $AllUsers == 1
    SetShellVarContext all
    StrCpy $SaverPath "$SYSDIR\${SAVER}"
  ${Else}
    SetShellVarContext current
    StrCpy $SaverPath "$INSTDIR\${SAVER}"
  ${EndIf}
!macroend

!macro ReadScope
  StrCpy $IsAdmin 0
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $IsAdmin 1
  ${EndIf}
  StrCpy $AllUsers 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ${If} $AllUsers == 1
  ${AndIf} $IsAdmin != 1
    MessageBox MB_ICONSTOP|MB_OK "Installing for every user needs an administrator." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "Kelvane needs 64-bit Windows." /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  SetRegView 64
  !insertmacro ReadScope
  ${If} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${EndIf}
FunctionEnd

Function ScopePage
  !insertmacro MUI_HEADER_TEXT "Who uses Kelvane" "Install it for yourself, or for every user of this computer."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "Just for me (no administrator needed)"
  Pop $ScopeMine
  ${NSD_CreateRadioButton} 0 30u 100% 12u "For everyone on this computer (the saver goes into the system folder)"
  Pop $ScopeAll
  ${If} $IsAdmin != 1
    EnableWindow $ScopeAll 0
  ${EndIf}
  ${If} $AllUsers == 1
    ${NSD_Check} $ScopeAll
  ${Else}
    ${NSD_Check} $ScopeMine
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ScopePageLeave
  ${NSD_GetState} $ScopeAll $0
  ${If} $0 == ${BST_CHECKED}
    ${If} $AllUsers != 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
    StrCpy $AllUsers 1
  ${Else}
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
    StrCpy $AllUsers 0
  ${EndIf}
FunctionEnd

; --- installing --------------------------------------------------------------

!macro WriteUninstallEntry root
  WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelvane.exe,0"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $R8'
  WriteRegStr ${root} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $R8 /S'
  WriteRegDWORD ${root} "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD ${root} "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD ${root} "${UNINSTALL_KEY}" "EstimatedSize" $R7
!macroend

Section "Kelvane (the clock and the screen saver)" SecProgram
  SectionIn RO
  !insertmacro ChooseScope
  ${If} $AllUsers == 1
    StrCpy $R9 HKLM
  ${Else}
    StrCpy $R9 HKCU
    ; %LOCALAPPDATA%\Programs may not exist yet: if this makes it, the
    ; uninstaller removes it again when it is left empty.
    ${IfNot} ${FileExists} "$LOCALAPPDATA\Programs\*.*"
      CreateDirectory "$LOCALAPPDATA\Programs"
      WriteRegDWORD HKCU "${STATE_KEY}" "MadeProgramsFolder" 1
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${STAGE}\kelvane.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  ${If} $AllUsers == 1
    SetOutPath "$SYSDIR"
    File "${STAGE}\${SAVER}"
    SetOutPath "$INSTDIR"
  ${Else}
    File "${STAGE}\${SAVER}"
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kelvane.exe" "" "$INSTDIR\kelvane.exe" 0

  ; Add/Remove Programs.
  ${If} $AllUsers == 1
    StrCpy $R8 "/AllUsers"
  ${Else}
    StrCpy $R8 "/CurrentUser"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $R7 $R6 $R5
  ${If} $AllUsers == 1
    !insertmacro WriteUninstallEntry HKLM
  ${Else}
    !insertmacro WriteUninstallEntry HKCU
  ${EndIf}
SectionEnd


Section "Make Kelvane the screen saver" SecSaver
  !insertmacro ChooseScope
  ; What was chosen before, kept once (a second install keeps the first
  ; one's record), to be put back when Kelvane goes.
  ClearErrors
  ReadRegStr $0 HKCU "${STATE_KEY}" "PreviousSaverKept"
  ${If} ${Errors}
    ClearErrors
    ReadRegStr $1 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${If} ${Errors}
      WriteRegStr HKCU "${STATE_KEY}" "PreviousSaverKept" "none"
    ${Else}
      WriteRegStr HKCU "${STATE_KEY}" "PreviousSaverKept" "yes"
      WriteRegStr HKCU "${STATE_KEY}" "PreviousSaver" $1
    ${EndIf}
    ClearErrors
    ReadRegStr $1 HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
    ${IfNot} ${Errors}
      WriteRegStr HKCU "${STATE_KEY}" "PreviousActive" $1
    ${EndIf}
  ${EndIf}
  ; The system keeps the saver's path in its short form.
  GetFullPathName /SHORT $0 $SaverPath
  ${If} $0 == ""
    StrCpy $0 $SaverPath
  ${EndIf}
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" $0
  WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
  ; SPI_SETSCREENSAVEACTIVE, TRUE, SPIF_SENDCHANGE: the session takes it now.
  System::Call 'user32::SystemParametersInfoW(i 17, i 1, p 0, i 2)'
SectionEnd

; --- removing ----------------------------------------------------------------

Function un.onInit
  SetRegView 64
  !insertmacro ReadScope
FunctionEnd

; Whether SCRNSAVE.EXE ($0) names this saver ($1), in either form.
!macro IsOurSaver result
  StrCpy ${result} 0
  ${If} $0 != ""
    GetFullPathName /SHORT $2 $1
    GetFullPathName $3 $0
    ${If} $0 == $1
    ${OrIf} $0 == $2
    ${OrIf} $3 == $1
      StrCpy ${result} 1
    ${EndIf}
  ${EndIf}
!macroend

Section "Uninstall"
  !insertmacro ChooseScope
  ; The saver first: put back what was chosen before, if Kelvane is still
  ; the one chosen (the user may have chosen another meanwhile).
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  StrCpy $1 $SaverPath
  !insertmacro IsOurSaver $4
  ReadRegStr $5 HKCU "${STATE_KEY}" "PreviousSaverKept"
  ${If} $4 == 1
    ${If} $5 == "yes"
      ReadRegStr $6 HKCU "${STATE_KEY}" "PreviousSaver"
      WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" $6
    ${Else}
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${EndIf}
    ClearErrors
    ReadRegStr $6 HKCU "${STATE_KEY}" "PreviousActive"
    ${If} ${Errors}
      DeleteRegValue HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
    ${Else}
      WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" $6
    ${EndIf}
  ${EndIf}

  Delete "$SaverPath"
  Delete "$INSTDIR\kelvane.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ClearErrors
  ReadRegDWORD $7 HKCU "${STATE_KEY}" "MadeProgramsFolder"
  ${If} $AllUsers == 1
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  DeleteRegKey HKCU "${STATE_KEY}"
  ${If} $7 == 1
    RMDir "$LOCALAPPDATA\Programs"  ; only when left empty
  ${EndIf}
  ; The uninstaller runs from a copy of itself in a temporary folder, which
  ; NSIS leaves to the next start of the system to remove, but asks for the
  ; folder before the copy in it: asked once more after them, it goes too.
  ${If} $EXEDIR != $INSTDIR
    RMDir /REBOOTOK "$EXEDIR"
  ${EndIf}
SectionEnd
