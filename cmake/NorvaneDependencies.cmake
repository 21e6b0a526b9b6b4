# Libraries from the system's packages.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
if(NORVANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(NORVANE_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
