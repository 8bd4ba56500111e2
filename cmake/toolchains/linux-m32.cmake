# 32-bit x86 build on an x86_64 Linux host (Debian: g++-multilib). The system's GoogleTest
# libraries are 64-bit only, so GoogleTest is built from its sources with the same flags.
# Doubles are computed in SSE2 registers, as on x86-64: the x87 unit keeps 80-bit intermediates,
# so an optimised build would render some values differently (an RK number divided by 100
# compares unequal to the same double read from the file).
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu/cmake/GTest)
set(XLS_M32 ON CACHE BOOL "32-bit build")
set(CMAKE_PROJECT_XlsFilter_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/gtest-from-source.cmake)
