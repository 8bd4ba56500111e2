# Cross build of the filter as a 32-bit Windows DLL (Debian: g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(XLS_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${XLS_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${XLS_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${XLS_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${XLS_MINGW_PREFIX})
# Doubles in SSE2 registers, as in the 64-bit and the 32-bit Linux builds that the tests run:
# x87 intermediates of 80 bits would let the DLL round some values differently.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No runtime DLLs beyond the system's.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
