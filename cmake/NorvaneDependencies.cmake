# Libraries from the system's packages.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
# zlib and LZ4 (with its high-compression coder) for the compressed stream blocks
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
# libpng and libjpeg for the PNG and JPEG image streams
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# BearSSL for the TLS sockets (no pkg-config file)
find_path(BEARSSL_INCLUDE_DIR bearssl.h REQUIRED)
find_library(BEARSSL_LIBRARY bearssl REQUIRED)
if(NORVANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(NORVANE_BUILD_BENCH)
    find_package(benchmark REQUIRED)
    # optional peer of the digest and base64 benchmarks
    find_package(OpenSSL COMPONENTS Crypto)
endif()
