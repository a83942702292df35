#!/bin/bash
# The core (memory/, shell/, windows/, the seams in platform/), Linux itself
# (platform/linux/) and Windows (platform/win32/) include no Qt header, and the
# programs that test the core load no Qt library.
# usage: layering.sh SOURCE_DIR TEST_PROGRAM...
set -u
src=$1
shift
status=0
cd "$src" || exit 1
if hits=$(grep -rn '#include <Q' memory shell windows platform/*.h platform/*.cpp platform/linux platform/win32); then
    echo "Qt headers in the core:"
    echo "$hits"
    status=1
fi
for program in "$@"; do
    if ldd "$program" | grep -i 'libQt'; then
        echo "$program loads Qt"
        status=1
    fi
done
[ $status -eq 0 ] && echo "core free of Qt; $# test programs load no Qt library"
exit $status
