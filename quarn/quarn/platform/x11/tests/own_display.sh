# Sourced by the window tests here before they touch the display: re-runs the script under an
# X server of its own, so keys and clicks of tests run side by side (ctest -j) never reach
# each other's windows. -noreset keeps the server up between the programs a script starts.
if [ -z "${QUARN_TEST_DISPLAY:-}" ]; then
  QUARN_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
