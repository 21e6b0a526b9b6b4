# Cross build for 64-bit ARM Linux with Debian's cross compiler and the arm64
# packages of the dependencies (multiarch). Programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# No binfmt here: the emulator is always named. Programs run on the multiarch
# arm64 runtime (libc6:arm64, libstdc++6:arm64) that the -dev packages bring:
# the cross toolchain's own loader under /usr/aarch64-linux-gnu is another
# glibc build, and the shared library cache would mix the two.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
