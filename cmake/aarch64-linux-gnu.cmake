# Cross-builds the launcher for 64-bit ARM Linux. The launcher needs no C
# library for the machine, only a compiler and binutils: Debian's cross
# compiler (package g++-aarch64-linux-gnu) by default, or clang, which
# targets AArch64 itself, with -DAARCH64_CXX=clang++:
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
if(NOT AARCH64_CXX)
  set(AARCH64_CXX aarch64-linux-gnu-g++)
endif()
set(CMAKE_CXX_COMPILER ${AARCH64_CXX})
if(AARCH64_CXX MATCHES "clang")
  set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
  # clang links through the cross binutils' linker.
  set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=/usr/bin/aarch64-linux-gnu-ld)
endif()
# The compiler is checked by compiling, not linking: there may be no C
# library for the machine to link a test program with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
