#!/usr/bin/env bash
# Builds and runs the whole test suite: the asan configuration (clang, debug with
# AddressSanitizer and UBSan, every invariant check active) with the libFuzzer
# targets linked from it (for a bounded time each), the release configuration
# (gcc), the arm64 cross build run under qemu-user, and the thread tests under
# ThreadSanitizer (clang), each with its compiler's warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/setup.sh --arm64

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# paths relative to the checkout, so that a clone elsewhere hits the same cache
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# LeakSanitizer also sees what the counted allocator does not (String buffers, pools).
# Not its __tls_get_addr hook: it guesses a dynamic TLS block's bounds from the
# bytes before it when the block starts 16 bytes into a page, and a malloc'd
# block there (of a library loaded at run time) hands the leak check a wild
# range to scan
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}"
# a test that runs longer names itself with its stacks (tests/main/NorvaneTestWatchdog.h)
export NORVANE_TEST_WATCHDOG="${NORVANE_TEST_WATCHDOG:-240}"
jobs=$(nproc)

# the fuzz targets share a fixed budget of wall time on the machine's cores
# instead of a fixed time each (NORVANE_FUZZ_SECONDS, locally)
fuzz_budget="${NORVANE_FUZZ_BUDGET:-180}"

# one X server for the window tests of the host stages, on a display number it
# chooses itself (-displayfd), stopped at the end; the arm64 stage runs without
# one, as the window tests skip under the emulation
xvfb_pid=""
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
        xvfb_pid=""
    fi
}
trap stop_xvfb EXIT
if command -v Xvfb > /dev/null; then
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3> "$display_file" > /dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$display_file" ]; then break; fi
        sleep 0.1
    done
    if [ -s "$display_file" ]; then
        export DISPLAY=":$(head -n 1 "$display_file")"
    else
        echo "== Xvfb did not start: the window tests skip"
        stop_xvfb
    fi
    rm -f "$display_file"
fi

# ctest of one preset: a loaded X server can lose a key or a focus change, so
# the display groups that failed run once more; any other failure ends the run.
# Under the emulator a forked death-test child can (rarely) stall on a futex: a
# shard that times out runs once more; no display there (nor a watchdog: the
# test main keeps it off under the emulator)
run_tests() {
    local preset="$1"
    shift
    if [ "$preset" = arm64 ]; then
        env -u DISPLAY ctest --preset "$preset" -j "$jobs" --timeout 600 --repeat after-timeout:2 "$@"
    elif ! ctest --preset "$preset" -j "$jobs" --timeout 600 "$@"; then
        local failed="build/$preset/Testing/Temporary/LastTestsFailed.log"
        if [ ! -s "$failed" ] || grep -qv ':[A-Za-z0-9_]*\.display' "$failed"; then exit 1; fi
        echo "== $preset: the failed display groups once more"
        ctest --preset "$preset" --rerun-failed --timeout 600
    fi
}

# asan: clang, debug with AddressSanitizer and UBSan; its library is also
# instrumented for libFuzzer, and the fuzz targets link from the same build.
# release: gcc. arm64: the cross build under qemu-user. Every stage builds with
# its compiler's warnings as errors.
for preset in asan release arm64; do
    stage=$(date +%s)
    echo "== $preset: configure"
    if [ "$preset" = asan ]; then
        cmake --preset asan -DNORVANE_WERROR=ON -DNORVANE_FUZZ_BUDGET="$fuzz_budget" -DNORVANE_FUZZ_JOBS="$jobs" | { grep "Fuzz targets" || true; }
    else
        cmake --preset "$preset" -DNORVANE_WERROR=ON > /dev/null
    fi
    configured=$(date +%s)
    echo "== $preset: build"
    cmake --build --preset "$preset" -j "$jobs"
    built=$(date +%s)
    echo "== $preset: test"
    if [ "$preset" = asan ]; then
        run_tests asan -LE fuzz
        tested=$(date +%s)
        echo "== asan: fuzz targets"
        run_tests asan -L fuzz
        echo "== asan: fuzz targets $(( $(date +%s) - tested )) s"
    else
        run_tests "$preset"
    fi
    echo "== $preset: $(( $(date +%s) - stage )) s (configure $(( configured - stage )) s, build $(( built - configured )) s, test $(( $(date +%s) - built )) s)"
done

# The release build's Vulkan suites once more on bookworm-backports' lavapipe
# (unpacked by scripts/setup.sh; its libgallium beside it), the validation
# layer on; NORVANE_TEST_VULKAN_DRIVER names the driver file in place of the build's
lavapipe="$PWD/build/fixtures/lavapipe"
if [ -f "$lavapipe/lvp_icd.json" ]; then
    stage=$(date +%s)
    echo "== release: Vulkan suites on the backported lavapipe"
    vulkan_suites='LoaderTest.*:FailureTest.*:MemoryTest.*:ContextTest.*:OffscreenTest.*:VolkTest.*'
    vulkan_suites="$vulkan_suites:VKBufferTest.*:VKTextureTest.*:VKTableTest.*"
    vulkan_suites="$vulkan_suites:VKSamplerTest.*:VKFenceTest.*:VKQueryTest.*:VKShaderTest.*"
    vulkan_suites="$vulkan_suites:VKKernelTest.*"
    vulkan_suites="$vulkan_suites:VKKernelBindingsTest.*"
    vulkan_suites="$vulkan_suites:VKPipelineTest.*:VKPipelineMeshTest.*"
    vulkan_suites="$vulkan_suites:VKTracingTest.*:VKTracingSceneTest.*"
    vulkan_suites="$vulkan_suites:VKTraversalTest.*:VKTraversalStride.*"
    vulkan_suites="$vulkan_suites:VKComputeTest.*:VKComputeSyncTest.*"
    vulkan_suites="$vulkan_suites:VKCommandTest.*"
    vulkan_suites="$vulkan_suites:VKTargetTest.*:VKWindowTest.*"
    vulkan_suites="$vulkan_suites:VKDeviceTest.*:VKDeviceWindowTest.*:Back/DevicePublicTest.*/Vulkan"
    vulkan_suites="$vulkan_suites:Back/DeviceBaseTest.*/Vulkan:Back/DeviceOperationsTest.*/Vulkan:Back/RecordersTest.*/Vulkan"
    vulkan_suites="$vulkan_suites:Back/ConformanceResourcesTest.*/Vulkan:Back/ConformanceProgramsTest.*/Vulkan:Back/ConformanceRecordersTest.*/Vulkan"
    # the compute harness's kernels of what only this driver has
    vulkan_suites="$vulkan_suites:SpirvKernels.ClusteredAgainstGlslang"
    (cd build/release && NORVANE_SOURCE_DIR="$OLDPWD" NORVANE_TEST_VULKAN_DRIVER="$lavapipe/lvp_icd.json" \
        LD_LIBRARY_PATH="$lavapipe/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" NORVANE_VULKAN_VALIDATION=1 \
        tests/NorvaneTests --gtest_brief=1 --gtest_filter="$vulkan_suites")
    echo "== release lavapipe: $(( $(date +%s) - stage )) s"
fi

# ThreadSanitizer over the tests that run threads (death tests fork, and one
# large single-threaded reserve is slow under it, so not those): only their
# files are built (NORVANE_THREAD_TEST_SOURCES in tests/CMakeLists.txt)
stage=$(date +%s)
echo "== tsan: build"
cmake --preset tsan -DNORVANE_WERROR=ON > /dev/null
cmake --build --preset tsan -j "$jobs" --target NorvaneThreadTests
echo "== tsan: test"
threads='Atomic.*:SpinLock.*:AtomicArray.*:Allocator.*:SmallAllocator.*:BlockAllocator.*:HeapPool.*'
threads+=':Thread.*:Async.*:Handle.*:Cache.*:Socket.*:SocketSSLTest.*:ArchiveZip.OpenFileFromThreads:MeshOperationsTest.*:MeshGraphLevels.ThreadsGiveTheSameResult:MeshGraph.SplitGeometries:MeshGraph.SplitIslands'
threads+=':MeshRefinePublic.SameBitsOnAnyThread:ShaderThreads.*'
# documents parsed on several threads at once (per-thread runs of the pooled nodes)
threads+=':DocumentThreads.*'
threads+=':ContextTest.TwoContextsOnTwoThreads'
threads+=':KeyedCache.*'
threads+=':VKKernelTest.Threads'
threads+=':VKTargetTest.ThreadsShareThePassCache'
threads+=':VKDeviceTest.FeaturesFromThreads:VKDeviceTest.ComputeAndCopyDevicesFromThreads:VKDeviceTest.DeletedWhileTheDeviceCloses'
threads+=':VKDeviceLifetime.LastHandlesDroppedOnOtherThreads'
# compilers on two threads against one
threads+=':CompilerThreads.*'
# the OpenGL fence's marker on two threads
threads+=':GLFenceThreads.*'
# from the build directory, as ctest runs the suite (the source tree named for the test files)
(cd build/tsan && NORVANE_SOURCE_DIR="$OLDPWD" TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" tests/NorvaneThreadTests --gtest_filter="$threads:-*DeathTest*:AtomicArray.LargeReserveDoesNotWrap")
echo "== tsan: $(( $(date +%s) - stage )) s"
stop_xvfb
echo "== all tests passed in $(( $(date +%s) - start )) s"
