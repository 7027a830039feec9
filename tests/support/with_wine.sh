#!/bin/sh
# Runs a Windows test program under Wine: quiet, in a Wine prefix of its own program (made once,
# under a lock, so runs started in parallel never race to create it), on a virtual display of its
# own. TIKLO_WINE_PREFIXES is the folder that holds the prefixes; TIKLO_WINE_DLLS is put on the
# DLL search path.
set -e
program=$1
shift
root=${TIKLO_WINE_PREFIXES:?TIKLO_WINE_PREFIXES is not set}
mkdir -p "$root"
export WINEPREFIX="$root/$(basename "$program" .exe)"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
[ -n "$TIKLO_WINE_DLLS" ] && export WINEPATH="$TIKLO_WINE_DLLS"
unset DISPLAY
(
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
        rm -rf "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.ready"
    fi
) 9>"$WINEPREFIX.lock"
exec xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 1920x1080x24" wine "$program" "$@"
