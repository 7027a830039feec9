#!/bin/sh
# Runs a test program on a virtual display of its own when there is no display: the UI tests open
# real windows and message boxes. Each run starts its search for a free display number somewhere
# else, so test processes started in parallel don't race for the same one. TIKLO_TEST_SCREEN sets
# the screen's size; TIKLO_TEST_OWN_DISPLAY=1 asks for a virtual display even when one is set.
if [ "${TIKLO_TEST_OWN_DISPLAY:-0}" != 1 ] && { [ -n "$DISPLAY" ] || ! command -v xvfb-run >/dev/null 2>&1; }; then
    exec "$@"
fi
exec xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 ${TIKLO_TEST_SCREEN:-1920x1080x24}" "$@"
