#!/usr/bin/env bash
# scripts/run's build step on a real CMake project of one source: silent when the build works;
# when a source lacks an include, it names the step, prints the compiler's error with its source
# line, leaves out the progress lines, and fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/lib/main-build.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$tmp/src"
cat >"$tmp/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(planted CXX)
add_executable(planted main.cpp)
CMAKE
cat >"$tmp/src/main.cpp" <<'CPP'
#include <algorithm>
#include <cstdio>
int main() { std::printf("%d\n", std::min({3, 1, 2})); }
CPP

out=$(quiet_build "$tmp/configure.log" "configuring" cmake -S "$tmp/src" -B "$tmp/b" -G Ninja 2>&1) ||
  fail "configuring a sound project failed: $out"
out=$(quiet_build "$tmp/build.log" "building" cmake --build "$tmp/b" 2>&1) || fail "a sound build failed: $out"
[ -z "$out" ] || fail "a sound build printed: $out"

# The include the source needs, taken away.
sed -i '/#include <algorithm>/d' "$tmp/src/main.cpp"
status=0
out=$(quiet_build "$tmp/build.log" "building planted" cmake --build "$tmp/b" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "a failed build returned 0"
grep -q '^building planted failed; the errors:$' <<<"$out" || fail "the failed step isn't named: $out"
grep -q 'main.cpp:2:.*error: ' <<<"$out" || fail "the compiler's error is missing: $out"
grep -q 'std::min' <<<"$out" || fail "the failing source line is missing: $out"
grep -q "(the whole output: $tmp/build.log)" <<<"$out" || fail "the log's place is missing: $out"
! grep -q '^\[[0-9]*/[0-9]*\]' <<<"$out" || fail "progress lines were printed: $out"

# A configure error is shown with CMake's own words.
echo 'add_executable(' >>"$tmp/src/CMakeLists.txt"
status=0
out=$(quiet_build "$tmp/configure2.log" "configuring" cmake -S "$tmp/src" -B "$tmp/b2" -G Ninja 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "a failed configure returned 0"
grep -q 'CMake Error' <<<"$out" || fail "CMake's error is missing: $out"
echo PASS
