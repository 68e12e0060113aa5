#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same suite
# under the address and undefined-behaviour sanitizers, the library's thread
# test and a study's run under the thread sanitizer, a clang build, the Windows build under
# wine against the Linux one, the results of an
# -O0 and an -O3 -march=native build compared byte for byte, and the fuzz
# targets (the case reader, tssim-operate's readers) for a bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh" --tests

step() { printf '\n== %s\n' "$*"; }

step "build and test (Release, warnings as errors)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DTSSIM_WERROR=ON -DTSSIM_TESTS=ON \
  -DTSSIM_BENCH=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" -j"$jobs" --output-on-failure

step "the Python package: installed into a venv, its wheel, its tests"
"$root/tests/python/run.sh" "$root/build"

step "build and test under the address and undefined-behaviour sanitizers"
cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSSIM_WERROR=ON \
  -DTSSIM_SANITIZE=ON -DTSSIM_BENCH=OFF -DTSSIM_SLURM_TEST=OFF >/dev/null
cmake --build "$root/build/sanitize" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/sanitize" -j"$jobs" --output-on-failure

step "runs on many threads at once under the thread sanitizer"
cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSSIM_WERROR=ON \
  -DTSSIM_SANITIZE_THREAD=ON -DTSSIM_BENCH=OFF >/dev/null
cmake --build "$root/build/tsan" -j"$jobs" --target library_test tssim-sweep
TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/tests/library_test"
bash "$root/tests/sweep/threads_under_tsan.sh" "$root/build/tsan"

step "build and test with clang, warnings as errors"
cmake -S "$root" -B "$root/build/clang" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DTSSIM_WERROR=ON -DTSSIM_BENCH=OFF -DTSSIM_SLURM_TEST=OFF >/dev/null
cmake --build "$root/build/clang" -j"$jobs"
ctest --test-dir "$root/build/clang" -j"$jobs" --output-on-failure

step "the same results from an -O0 and an -O3 -march=native build"
# (GCC 12 warns inside its own AVX-512 intrinsics, which Eigen uses at
# -march=native, of values it cannot see are set: not ours to mend.)
for variant in O0:"-O0" native:"-O3 -march=native -Wno-maybe-uninitialized"; do
  name="${variant%%:*}"; flags="${variant#*:}"
  cmake -S "$root" -B "$root/build/$name" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" \
    -DTSSIM_WERROR=ON -DTSSIM_TESTS=OFF -DTSSIM_BENCH=OFF >/dev/null
  cmake --build "$root/build/$name" -j"$jobs" --target tssim tssim-check tssim-operate
done
"$root/tests/determinism.sh" "$root/build/O0/tssim" "$root/build/native/tssim" "$root/build/tssim"
# The conserving model, its heat balance and the seed's ledger, through
# tssim-check: every number from a run the same, the analysis to 12 digits.
"$root/tests/check_determinism.sh" "$root/build/tests/compare_outputs" "$root/build/tssim-check" \
  "$root/build/O0/tssim-check" "$root/build/native/tssim-check"

# The operation model and its plant: every file of the example week and
# plant the same bytes.
"$root/tests/operate_determinism.sh" "$root/examples" "$root/build/tssim-operate" \
  "$root/build/O0/tssim-operate" "$root/build/native/tssim-operate"

step "the Windows build under wine: the same bytes as the Linux build"
cmake -S "$root" -B "$root/build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DTSSIM_WERROR=ON >/dev/null
cmake --build "$root/build/windows" -j"$jobs"
"$root/tests/windows/wine_test.sh" "$root/build" "$root/build/windows"
"$root/tests/windows/sweep_wine_test.sh" "$root/build" "$root/build/windows"

step "fuzz the case reader, the derivation, the mapping and the line generator"
cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTSSIM_FUZZ=ON -DTSSIM_TESTS=OFF -DTSSIM_BENCH=OFF >/dev/null
cmake --build "$root/build/fuzz" -j"$jobs" --target case_fuzzer
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
"$root/build/fuzz/fuzz/case_fuzzer" "$corpus" "$root/fuzz/corpus" -max_total_time="${TSSIM_FUZZ_SECONDS:-60}" \
  -max_len=4096 -timeout=10 -print_final_stats=1 2>&1 | tail -n 15

step "fuzz tssim-operate's readers: the operation file, the schedule, the load file"
cmake --build "$root/build/fuzz" -j"$jobs" --target input_fuzzer
inputs="$(mktemp -d)"
trap 'rm -rf "$corpus" "$inputs"' EXIT
"$root/build/fuzz/fuzz/input_fuzzer" "$inputs" "$root/fuzz/input-corpus" \
  -max_total_time="${TSSIM_FUZZ_SECONDS:-60}" -max_len=4096 -timeout=10 -print_final_stats=1 2>&1 |
  tail -n 15

step "all tests passed"
