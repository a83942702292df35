#!/bin/bash
# Zelnor.exe is one file that needs only Windows' own DLLs: no C++ runtime, no
# threads library, nothing that a user would have to find beside it; and at start
# only what every window needs (COM, screen readers and the shell load on use).
# usage: imports.sh OBJDUMP ZELNOR_EXE
set -u
objdump=$1
exe=$2
dlls=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort)
[ -n "$dlls" ] || { echo "FAIL: no imports read from $exe"; exit 1; }
allowed=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll "
for dll in $dlls; do
    case $allowed in
    *" $dll "*) ;;
    *) echo "FAIL: Zelnor.exe needs $dll, which Windows does not have"; exit 1 ;;
    esac
done
echo "imports only Windows' own DLLs:" $dlls
