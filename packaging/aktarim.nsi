; Aktarım installer (NSIS 3, Unicode). Built by scripts/windows-installer.sh,
; which gives VERSION, LISTS (install.nsh and uninstall.nsh, the program's
; own files), EXAMPLE_INI and OUTFILE.
;
; A per-user install: no administrator rights. The program folder is also
; where the user's files live (cihazlar.ini, the record file, yedekler/,
; personel/, gunluk/, aktarim.log), so it is a folder the user can write:
; by default under the user's local application data, or any folder chosen
; on the folder page, such as the folder of an earlier installation, whose
; files are then used as they are. Neither an install over an earlier one nor
; the uninstaller touches those files.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"

Name "Aktarım"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Aktarim"
InstallDirRegKey HKCU "Software\Aktarim" "ProgramFolder"
BrandingText "Aktarım ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1055 "ProductName" "Aktarım"
VIAddVersionKey /LANG=1055 "FileDescription" "Aktarım kurulumu"
VIAddVersionKey /LANG=1055 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1055 "LegalCopyright" "Aktarım"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Aktarim"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Bu program Aktarım ${VERSION} sürümünü bilgisayarınıza kuracak: parmak izi cihazlarından kayıt aktaran masaüstü programı (aktarim.exe) ve zamanlanmış aktarımlar için aktarim-cli.exe.$\r$\n$\r$\nYönetici yetkisi gerekmez; program yalnızca sizin kullanıcınız için kurulur."
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "Program klasörü, cihaz listesini (cihazlar.ini), kayıt dosyasını ve yedekleri de tutar; bu yüzden yazabildiğiniz bir klasör olmalıdır.$\r$\n$\r$\nProgramın eski bir sürümünü kullanıyorsanız onun klasörünü seçin: cihazlar.ini, kayıt dosyası, yedekler/, personel/ ve gunluk/ olduğu gibi kullanılır, hiçbiri değiştirilmez."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\aktarim.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Aktarım'ı başlat"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Programın dosyaları kaldırılacak. cihazlar.ini, kayıt dosyası, yedekler/, personel/, gunluk/ ve aktarim.log yerinde kalır."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Turkish"

Section "Aktarım" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOverwrite on
  !include "${LISTS}\install.nsh"

  ; An example device list only where there is none: an earlier one stays
  ; exactly as it is.
  SetOutPath "$INSTDIR"
  SetOverwrite off
  File "/oname=cihazlar.ini" "${EXAMPLE_INI}"
  SetOverwrite on

  WriteUninstaller "$INSTDIR\aktarim-kaldir.exe"
  WriteRegStr HKCU "Software\Aktarim" "ProgramFolder" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Aktarım"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Aktarım"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\aktarim.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\aktarim-kaldir.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\aktarim-kaldir.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; The shortcuts start the programs in the program folder, where a relative
  ; record file (qb400.txt) belongs: the output path is their start folder.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\Aktarım"
  CreateShortCut "$SMPROGRAMS\Aktarım\Aktarım.lnk" "$INSTDIR\aktarim.exe"
  CreateShortCut "$SMPROGRAMS\Aktarım\Program klasörü.lnk" "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Aktarım\Kılavuz.lnk" "$INSTDIR\kilavuz.md"
  CreateShortCut "$SMPROGRAMS\Aktarım\Aktarım'ı kaldır.lnk" "$INSTDIR\aktarim-kaldir.exe"
  CreateShortCut "$DESKTOP\Aktarım.lnk" "$INSTDIR\aktarim.exe"
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; Only the program's own files, by name; the user's files and any folder
  ; that still holds something stay.
  !include "${LISTS}\uninstall.nsh"
  Delete "$INSTDIR\aktarim-kaldir.exe"
  Delete "$SMPROGRAMS\Aktarım\Aktarım.lnk"
  Delete "$SMPROGRAMS\Aktarım\Program klasörü.lnk"
  Delete "$SMPROGRAMS\Aktarım\Kılavuz.lnk"
  Delete "$SMPROGRAMS\Aktarım\Aktarım'ı kaldır.lnk"
  RMDir "$SMPROGRAMS\Aktarım"
  Delete "$DESKTOP\Aktarım.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Aktarim"
  RMDir "$INSTDIR"
SectionEnd
