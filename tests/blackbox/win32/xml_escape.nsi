; Writes hostile folder and user names through the installer's XmlEscape into a
; UTF-16 XML document beside itself (escaped.xml), one <v> element each, for a
; real XML parser to read back. Built by xml_escape.sh with -DXMLESCAPE=<path>.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "xml_escape.exe"
!include "${XMLESCAPE}"

!macro Value TEXT
    StrCpy $R0 `${TEXT}`
    Call XmlEscape
    FileWriteUTF16LE $9 "<v>$R0</v>$\r$\n"
!macroend

Section
    FileOpen $9 "$EXEDIR\escaped.xml" w
    FileWriteWord $9 0xFEFF
    FileWriteUTF16LE $9 `<?xml version="1.0" encoding="UTF-16"?>$\r$\n<values>$\r$\n`
    !insertmacro Value `C:\Zelnor & Co\テスト`
    !insertmacro Value `C:\Program Files\<Zelnor>`
    !insertmacro Value `DOMAIN\o'brien`
    !insertmacro Value `say "hi" & go`
    !insertmacro Value `&amp; already`
    !insertmacro Value `&<>"'`
    FileWriteUTF16LE $9 `</values>$\r$\n`
    FileClose $9
SectionEnd
