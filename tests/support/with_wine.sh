#!/bin/sh
# Runs a Windows test program under Wine, quiet, in a Wine prefix of its own program, on a virtual
# display of its own program: the prefix and its Xvfb are made by the first run (under a lock, so
# runs started in parallel never race to make them) and kept for the program's later runs.
#   with_wine.sh PROGRAM [ARGS...]   run a program
#   with_wine.sh --stop              end every kept Xvfb and wineserver
# TIKLO_WINE_PREFIXES is the folder that holds the prefixes; TIKLO_WINE_DLLS is put on the DLL
# search path.
set -e
root=${TIKLO_WINE_PREFIXES:?TIKLO_WINE_PREFIXES is not set}
mkdir -p "$root"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

if [ "$1" = "--stop" ]; then
    for prefix in "$root"/*/; do
        [ -d "$prefix" ] || continue
        prefix=${prefix%/}
        WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
        if [ -f "$prefix.xvfb" ]; then
            kill "$(cut -d' ' -f1 "$prefix.xvfb")" 2>/dev/null || true
            rm -f "$prefix.xvfb"
        fi
    done
    exit 0
fi

program=$1
shift

# A test that can't hold under Wine is named in windows_skips.txt with the reason; it is reported
# as skipped, with that reason, and not run.
for arg in "$@"; do
    case $arg in
        --gtest_filter=*)
            name=${arg#--gtest_filter=}
            reason=$(awk -F'\t' -v n="$name" '$1 == n { print $2; exit }' "$(dirname "$0")/windows_skips.txt")
            if [ -n "$reason" ]; then
                echo "[  SKIPPED ] $name on Windows: $reason"
                exit 0
            fi;;
    esac
done
export WINEPREFIX="$root/$(basename "$program" .exe)"
# Wine links the prefix's Documents, Music and Desktop to folders of HOME: a scratch home keeps
# the tests away from the real one.
export HOME="$WINEPREFIX.home"
mkdir -p "$HOME"
[ -n "$TIKLO_WINE_DLLS" ] && export WINEPATH="$TIKLO_WINE_DLLS"

exec 9>"$WINEPREFIX.lock"
flock 9
# .ready names the way the prefix was made: a prefix made another way (before the font
# replacements) is made again.
made="fonts-1"
if [ "$(cat "$WINEPREFIX/.ready" 2>/dev/null)" != "$made" ]; then
    rm -rf "$WINEPREFIX"
    DISPLAY= wineboot -i >/dev/null 2>&1
    # Windows' own UI faces by name, as Wine's font replacements give them: "Microsoft YaHei UI"
    # becomes a CJK face without Latin letters (as a font Windows maps a name to may be), "Yu Gothic
    # UI" one with them, the Latin faces a Latin one.
    reg=$(mktemp "$root/fonts.XXXXXX.reg")
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        for pair in "Microsoft YaHei UI=Droid Sans Fallback" "SimSun=Droid Sans Fallback" \
                    "Yu Gothic UI=IPAPGothic" "Meiryo UI=IPAPGothic" "MS UI Gothic=IPAPGothic" \
                    "Segoe UI=DejaVu Sans" "Tahoma=DejaVu Sans"; do
            printf '"%s"="%s"\r\n' "${pair%%=*}" "${pair#*=}"
        done
    } >"$reg"
    DISPLAY= wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1
    rm -f "$reg"
    wineserver -w
    echo "$made" >"$WINEPREFIX/.ready"
fi
if ! { [ -f "$WINEPREFIX.xvfb" ] && [ "$(cat "/proc/$(cut -d' ' -f1 "$WINEPREFIX.xvfb")/comm" 2>/dev/null)" = Xvfb ]; }; then
    # Xvfb picks a free display number and tells it on a pipe; it keeps none of our output open.
    fifo="$WINEPREFIX.displayfd"
    rm -f "$fifo"
    mkfifo "$fifo"
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 9>&- &
    xvfb=$!
    read -r number <"$fifo"
    rm -f "$fifo"
    echo "$xvfb :$number" >"$WINEPREFIX.xvfb"
    # One wineserver for the prefix while the tests run, so no test program starts while an idle
    # server is on its way out.
    wineserver -k 2>/dev/null || true
    wineserver -p </dev/null >/dev/null 2>&1 9>&-
fi
DISPLAY=$(cut -d' ' -f2 "$WINEPREFIX.xvfb")
export DISPLAY
flock -u 9
exec 9>&-

# A test program prints its test filter before anything else. A run that ends with an error
# before a single line never got to the program (Wine could not start it): that is tried again,
# twice at most; everything the program printed is passed on as it is.
output=$(mktemp "$root/output.XXXXXX")
trap 'rm -f "$output"' EXIT
for attempt in 1 2 3; do
    set +e
    wine "$program" "$@" >"$output" 2>&1
    status=$?
    set -e
    if [ "$status" -eq 0 ] || [ -s "$output" ]; then
        break
    fi
    echo "with_wine.sh: Wine ended with $status before the program printed anything (attempt $attempt)" >&2
    sleep 1
done
cat "$output"
# Wine's server kills a process whose threads have ended but which hasn't left within a moment;
# on a loaded machine that hits a test program on its way out, after it printed its verdict. A
# program killed so (status 137) whose every test passed has passed.
if [ "$status" -eq 137 ] && grep -q '^\[  PASSED  \] ' "$output" && ! grep -q '^\[  FAILED  \] ' "$output"; then
    echo "with_wine.sh: Wine killed the program on its way out, after its tests had passed"
    exit 0
fi
exit "$status"
