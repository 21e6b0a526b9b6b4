# Compiler settings shared by every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(NORVANE_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(NORVANE_ARCH x64)
else()
    message(FATAL_ERROR "unsupported processor ${CMAKE_SYSTEM_PROCESSOR}")
endif()

if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(NORVANE_CCACHE ccache)
    if(NORVANE_CCACHE)
        set(CMAKE_C_COMPILER_LAUNCHER ${NORVANE_CCACHE})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${NORVANE_CCACHE})
    endif()
endif()

add_compile_options(-Wall -Wextra -ffp-contract=off)
option(NORVANE_WERROR "Treat compiler warnings as errors (the test command's stages)" OFF)
if(NORVANE_WERROR)
    add_compile_options(-Werror)
endif()
# Debug keeps every invariant check; the optimiser still runs so that the
# sanitizer configurations stay fast enough for the whole suite.
# The sanitizer builds keep line tables only: their reports still name files
# and lines, and they compile and link faster.
set(debug_info -g)
if(NOT NORVANE_SANITIZE STREQUAL "")
    set(debug_info -g1)
endif()
set(CMAKE_CXX_FLAGS_DEBUG "${debug_info} -O1")
set(CMAKE_C_FLAGS_DEBUG "${debug_info} -O1")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")

if(NORVANE_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(NORVANE_SANITIZER=1)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # clang 14 does not define gcc's macro, which the tests read
        add_compile_definitions(__SANITIZE_ADDRESS__=1)
        # the platform's function tables reach stand-ins in the tests whose
        # handle types differ from the table's in name only
        add_compile_options(-fno-sanitize=function)
    endif()
    if(NORVANE_BUILD_FUZZ)
        # the libFuzzer targets link from the same build: the code they reach
        # is instrumented for the fuzzer's coverage (NORVANE_FUZZ_COVERAGE on
        # the library and meshtool's objects), the targets link its main; the
        # tests link the sanitizer runtime's empty coverage hooks
        if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            message(FATAL_ERROR "NORVANE_BUILD_FUZZ needs clang")
        endif()
        set(NORVANE_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
    endif()
elseif(NORVANE_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(NORVANE_SANITIZER=1)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_definitions(__SANITIZE_THREAD__=1)
    endif()
elseif(NOT NORVANE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "unknown NORVANE_SANITIZE value ${NORVANE_SANITIZE}")
endif()

# lld links the large test, fuzz and benchmark executables in a fraction of
# the time of the default linker (the cross build keeps its own)
if(NOT CMAKE_CROSSCOMPILING)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld NORVANE_HAVE_LLD)
    if(NORVANE_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
