# Cross-builds SeatWarden and seatctl for 64-bit Windows with Debian's
# mingw-w64 (package g++-mingw-w64-x86-64-posix: gcc with POSIX threads, so
# that std::thread and std::mutex work). tools/build-windows.sh uses it:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
#
# The programs are linked statically, so that they run without the
# compiler's DLLs beside them (on Windows, or under Wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 and later (WSAPoll, GetExtendedTcpTable, RegGetValue); 64-bit
# file offsets; localtime_r and gmtime_r of the C runtime; windows.h without
# min/max macros, GDI and its rarely used parts.
set(QUORIN_WINDOWS_DEFINES
    "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DWIN32_LEAN_AND_MEAN -DNOGDI -DNOMINMAX -D_FILE_OFFSET_BITS=64 -D_POSIX_THREAD_SAFE_FUNCTIONS=200112L")
set(CMAKE_C_FLAGS_INIT "${QUORIN_WINDOWS_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${QUORIN_WINDOWS_DEFINES}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
