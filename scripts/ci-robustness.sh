#!/usr/bin/env bash
# Robustness and portability checks, run by .ci/run:
#   1. the 32-bit optimised build (-m32, Release) of the library and the whole test suite;
#   2. the 32-bit Windows DLL (mingw-w64 i686): export ordinals and runtime dependencies;
#   3. the thread test under ThreadSanitizer;
#   4. smoke fuzzing of every fuzz target;
#   5. no writable global data of our own in the library.
# A step whose toolchain is missing is skipped with a message, and with CI=true counts as a
# failure; any failure makes the script exit non-zero (after the remaining steps have run).
#
# Environment: XLS_CI_BUILD (build folder root, default build/), XLS_FUZZ_SECONDS (per target,
# default 40), XLS_M32_SANITIZE=1 (a Debug 32-bit build with ASan+UBSan; the writable-data check
# then has no unsanitized library to inspect), XLS_CORPUS_DIR.
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs="$(nproc 2>/dev/null || echo 2)"
builds=${XLS_CI_BUILD:-$root/build}
fuzz_seconds=${XLS_FUZZ_SECONDS:-40}
failed=()

# Each check's heading; the time the check before it took follows that check's output.
current=""
started=$SECONDS
step() {
  [[ -n $current ]] && printf '(%s: %d s)\n' "$current" $((SECONDS - started))
  current="$*"
  started=$SECONDS
  printf '\n---- robustness: %s ----\n' "$*"
}
skip() {
  if [[ ${CI:-} == true ]]; then
    fail "$* (CI runs every check)"
  else
    echo "SKIPPED: $*"
  fi
}
fail() {
  echo "FAILED: $*" >&2
  failed+=("$*")
}
have() { command -v "$1" >/dev/null 2>&1; }
configure() {  # folder, then cmake arguments
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" >"$dir.configure.log" 2>&1 ||
    { tail -30 "$dir.configure.log" >&2; return 1; }
}
mkdir -p "$builds"

# ---- 1. 32-bit build and the whole test suite ----
step "32-bit build (-m32) and test suite"
m32=$builds/ci-m32
if ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  skip "g++ -m32 cannot link (install g++-multilib)"
elif [[ ! -f /usr/src/googletest/CMakeLists.txt ]]; then
  skip "GoogleTest sources missing in /usr/src/googletest (install googletest)"
else
  # Release, as the library ships: the 32-bit faults so far (x87 rounding, a compiler warning
  # inside std::vector) showed only when optimised. The library has no assertions or
  # NDEBUG-only code, so a Debug build would check nothing more; the Debug paths run in the
  # 64-bit sanitizer suite.
  sanitize=OFF
  build_type=Release
  [[ ${XLS_M32_SANITIZE:-0} == 1 ]] && sanitize=ON && build_type=Debug
  if configure "$m32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-m32.cmake" \
      -DCMAKE_BUILD_TYPE=$build_type -DXLS_SANITIZE=$sanitize -DXLS_BUILD_TOOLS=ON &&
      cmake --build "$m32" --parallel "$jobs"; then
    file -L "$m32/bin/libxlsfilter.so" | grep -q "ELF 32-bit" || fail "m32: library is not 32-bit"
    # The browser test runs in the 64-bit suite: it checks xlsview's page, not the library, and
    # reading its screenshot would need a 32-bit zlib.
    "$root/scripts/run-ctest" --test-dir "$m32" --output-on-failure --parallel "$jobs" \
      --timeout 900 -E '^tools\.XlsviewHtml\.RendersInChromium' || fail "m32: test suite"
  else
    fail "m32: build"
  fi
fi

# ---- 2. Windows DLL ----
step "mingw-w64 i686 DLL: export ordinals and dependencies"
mingw=$builds/ci-mingw
objdump_pe=""
for tool in i686-w64-mingw32-objdump x86_64-w64-mingw32-objdump objdump; do
  if have "$tool"; then
    objdump_pe=$tool
    break
  fi
done
if ! have i686-w64-mingw32-g++; then
  skip "i686-w64-mingw32-g++ not found (install g++-mingw-w64-i686)"
elif configure "$mingw" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DXLS_BUILD_TESTS=OFF -DXLS_BUILD_TOOLS=OFF &&
    cmake --build "$mingw" --parallel "$jobs" --target xlsfilter; then
  dll=$mingw/bin/xlsfilter.dll
  [[ -f $dll ]] || dll=$(find "$mingw" -name 'xlsfilter.dll' | head -1)
  pe=$("$objdump_pe" -p "$dll")
  # Names map to Export Address Table slots ("[   4] xlsGetPictInfo" under the
  # [Ordinal/Name Pointer] heading); a slot's ordinal is the ordinal base plus its index. The
  # address table itself lists only the slots in use, so 13 must be absent from it.
  got=$(printf '%s\n' "$pe" | awk '
    /Ordinal Base/ { base = $NF }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^[[:space:]]*$/ { names = 0 }
    names { gsub(/[][]/, " "); print base + $1, $2 }
    /^Export Address Table --/ { slots = 1; next }
    slots && /^[[:space:]]*$/ { slots = 0 }
    slots && /\+base\[/ { n = $0; sub(/.*\+base\[ */, "", n); sub(/\].*/, "", n); print n, "(slot)" }' |
    sort -n)
  # The documented set is the .def file's: each name with its ordinal, and that ordinal's slot.
  want=$(awk '$2 ~ /^@[0-9]+$/ { n = substr($2, 2); print n, "(slot)"; print n, $1 }' \
    "$root/src/entry/xlsfilter.def" | sort -n)
  if [[ $got == "$want" ]]; then
    echo "exports: $(echo $got)"
  else
    fail "DLL exports differ: got [$(echo $got)], want [$(echo $want)]"
  fi
  # Imported DLLs: the system's only (no libgcc, libstdc++ or winpthread beside it).
  imports=$(printf '%s\n' "$pe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  echo "imports: $(echo $imports)"
  for d in $imports; do
    case $d in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | ucrtbase.dll | api-ms-win-*) ;;
      *) fail "DLL needs a runtime DLL beside it: $d" ;;
    esac
  done
else
  fail "mingw: DLL build"
fi

# ---- 3. ThreadSanitizer ----
step "thread test under ThreadSanitizer"
tsan=$builds/ci-tsan
if ! have clang++; then
  skip "clang++ not found"
elif ! echo 'int main(){}' | clang++ -fsanitize=thread -x c++ - -o /dev/null 2>/dev/null; then
  skip "clang cannot link -fsanitize=thread (install libclang-rt-14-dev)"
elif configure "$tsan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXLS_BUILD_TOOLS=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread &&
    cmake --build "$tsan" --parallel "$jobs" --target test_robustness; then
  TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
    "$tsan/bin/test_robustness" --gtest_filter='Threads.*' || fail "TSan: thread test"
else
  fail "TSan: build"
fi

# ---- 4. Smoke fuzzing ----
step "smoke fuzzing (${fuzz_seconds}s per target)"
fuzzb=$builds/ci-fuzz
if ! have clang++; then
  skip "clang++ not found"
elif ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long){return 0;}' |
    clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
  skip "clang cannot link -fsanitize=fuzzer (install libclang-rt-14-dev)"
elif configure "$fuzzb" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXLS_SANITIZE=ON -DXLS_BUILD_FUZZ=ON \
    -DXLS_BUILD_TESTS=OFF -DXLS_BUILD_TOOLS=OFF &&
    cmake --build "$fuzzb" --parallel "$jobs" --target fuzz_all; then
  seeds=$fuzzb/seeds
  rm -rf "$seeds"
  mkdir -p "$seeds"
  # Seeds go to the build folder, never into the source tree.
  bash "$root/fuzz/make-seeds.sh" "$fuzzb" "$seeds" || fail "fuzz: seeds"
  pids=()
  names=()
  for t in filter_bare filter_compound cfb numfmt; do
    max_len=65536
    [[ $t == filter_compound || $t == cfb ]] && max_len=262144
    work=$fuzzb/work-$t
    rm -rf "$work"
    mkdir -p "$work" "$seeds/corpus-$t"
    "$fuzzb/bin/fuzz_$t" -max_total_time="$fuzz_seconds" -max_len=$max_len -timeout=10 \
      -rss_limit_mb=2048 -dict="$root/fuzz/biff.dict" -print_final_stats=1 \
      -artifact_prefix="$fuzzb/finding-$t-" "$work" "$seeds/corpus-$t" >"$fuzzb/fuzz-$t.log" 2>&1 &
    pids+=($!)
    names+=("$t")
    # Two cores: two targets at a time.
    if ((${#pids[@]} >= (jobs < 4 ? 2 : 4))); then
      for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || fail "fuzz_${names[$i]}: finding (see $fuzzb/fuzz-${names[$i]}.log)"
        grep -h 'stat::number_of_executed_units' "$fuzzb/fuzz-${names[$i]}.log" | sed "s/^/fuzz_${names[$i]}: /"
      done
      pids=()
      names=()
    fi
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || fail "fuzz_${names[$i]}: finding (see $fuzzb/fuzz-${names[$i]}.log)"
    grep -h 'stat::number_of_executed_units' "$fuzzb/fuzz-${names[$i]}.log" | sed "s/^/fuzz_${names[$i]}: /"
  done
else
  fail "fuzz: build"
fi

# ---- 4b. MemorySanitizer replay ----
# The fuzz targets built under MemorySanitizer replay the seeds (the corpus files and the
# builder fixtures) and what the smoke run found: reads of memory that was never written.
# GoogleTest cannot run under MemorySanitizer here (the C++ runtime is not instrumented), so the
# replay goes through the fuzz hosts, which use no uninstrumented code on the library's paths.
step "MemorySanitizer replay of the fuzz inputs"
msanb=$builds/ci-msan
if [[ -z ${seeds:-} || ! -d ${seeds:-/nonexistent} ]]; then
  skip "no fuzz seeds (the smoke fuzzing step did not run)"
elif configure "$msanb" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXLS_BUILD_FUZZ=ON -DXLS_FUZZ_SANITIZERS=memory \
    -DXLS_BUILD_TESTS=OFF -DXLS_BUILD_TOOLS=OFF &&
    cmake --build "$msanb" --parallel "$jobs" \
      --target fuzz_filter_bare fuzz_filter_compound fuzz_cfb fuzz_numfmt; then
  for t in filter_bare filter_compound cfb numfmt; do
    if "$msanb/bin/fuzz_$t" -runs=0 "$seeds/corpus-$t" "$fuzzb/work-$t" \
        >"$msanb/replay-$t.log" 2>&1; then
      echo "fuzz_$t under MemorySanitizer: $(tail -n 1 "$msanb/replay-$t.log")"
    else
      fail "MemorySanitizer: fuzz_$t (see $msanb/replay-$t.log)"
    fi
  done
else
  fail "MemorySanitizer: build"
fi

# ---- 5. Writable global data ----
step "no writable global data in the library"
lib=$m32/bin/libxlsfilter.so
if [[ ${XLS_M32_SANITIZE:-0} == 1 || ! -f $lib ]]; then
  lib=""
fi
if [[ -z $lib ]]; then
  skip "no unsanitized build of libxlsfilter.so to inspect"
elif [[ -f scripts/check-exports.sh ]]; then
  if bash scripts/check-exports.sh "$lib"; then
    echo "exports and data of $lib: fine"
  else
    fail "writable data or exports in $lib"
  fi
else
  # Writable sections at run time; .data.rel.ro becomes read-only after relocation. The
  # toolchain's own start-up symbols are not ours.
  ours=$(nm -C -f sysv --defined-only "$lib" |
    awk -F'|' '{ s = $7; gsub(/ /, "", s); n = $1; gsub(/ +$/, "", n);
                 if (s ~ /^\.(data|bss|tdata|tbss)/ && s !~ /^\.data\.rel\.ro/) print n }' |
    grep -vE '^(__TMC_END__|__dso_handle|completed\.[0-9]+|_edata|_end|__bss_start)$' || true)
  if [[ -n $ours ]]; then
    fail "writable global data in $lib: $(echo $ours)"
  else
    echo "no writable data of ours in $lib"
  fi
fi

printf '(%s: %d s)\n' "$current" $((SECONDS - started))
if ((${#failed[@]})); then
  printf '\nrobustness checks failed:\n' >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo
echo "robustness checks passed"
