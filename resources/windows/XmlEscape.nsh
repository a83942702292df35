; XmlEscape: $R0 made fit for the text of an XML element or attribute, every
; & < > " ' written as its entity (& first, so no entity is written twice).
!include "WordFunc.nsh"

Function XmlEscape
    ${WordReplace} $R0 "&" "&amp;" "+" $R0
    ${WordReplace} $R0 "<" "&lt;" "+" $R0
    ${WordReplace} $R0 ">" "&gt;" "+" $R0
    ${WordReplace} $R0 '"' "&quot;" "+" $R0
    ${WordReplace} $R0 "'" "&apos;" "+" $R0
FunctionEnd
