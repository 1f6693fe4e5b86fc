# The main build's options, shared by scripts/test and scripts/run so that both use one `build`
# folder: optimised without debug information, the benchmarks left out, and each library, program
# and test suite compiled as one batch, linked with gold where binutils ships it.
#
# Compiling is most of a first run's time on a small machine, and full debug information about a
# third of it: the main build keeps none (a failing test names its file and line itself). Most of
# a compiler run goes to the headers it parses, so each target is compiled as one batch (about a
# third less compiling than batches of eight). The test suites' own sources are compiled with -Og:
# each runs once per test, and -O2 more than doubles their compile time. gold links in about half
# the default linker's time.
main_build_light=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
                  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DKESTRIN_BENCH=OFF
                  -DKESTRIN_TEST_OPTIMIZE=-Og)
main_build_fast=(-DKESTRIN_UNITY_TESTS=ON -DKESTRIN_TEST_BATCH_SIZE=64)
if ld.gold --version >/dev/null 2>&1; then
  main_build_fast+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold)
fi
main_build_options=(-G Ninja -DKESTRIN_WERROR=ON "${main_build_fast[@]}" "${main_build_light[@]}")

# quiet_build LOG WHAT COMMAND...: runs COMMAND with its output in LOG. Prints nothing when it
# succeeds; when it fails, says that WHAT failed and prints the compiler's and linker's errors
# (the failing lines with the source line and marker under each, not the whole log) and where the
# whole log is, then returns COMMAND's status.
quiet_build() {
  local log=$1 what=$2 status=0
  shift 2
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "$what failed; the errors:" >&2
  build_errors "$log" >&2
  echo "(the whole output: $log)" >&2
  return "$status"
}

# build_errors LOG: the lines of a build log that say what went wrong, at most 80 of them: CMake's
# errors with their next lines, each compiler error with the two lines after it (the source line
# and its marker), linker errors, and which step failed. Colour codes are dropped.
build_errors() {
  sed 's/\x1b\[[0-9;]*[mK]//g' "$1" | awk '
    /^CMake Error/ { ctx = 6 }
    /^FAILED: / { print; next }
    /: (fatal )?error: |undefined reference|multiple definition/ { ctx = 3 }
    /^ninja: build stopped/ { print; next }
    ctx > 0 { print; ctx--; printed++ }
    printed >= 80 { exit }
  '
}
