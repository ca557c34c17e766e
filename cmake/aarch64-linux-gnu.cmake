# Cross-building the core and the renderer for aarch64 (64-bit Arm) on an x86-64 Debian machine:
# Debian's cross compiler, the arm64 packages of the dependencies through multiarch
# (scripts/install-deps), and the programs run under qemu-user, so ctest runs them as they are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries from /usr/lib/aarch64-linux-gnu, never the machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The arm64 C library and loader come from multiarch (libc6:arm64), as on an arm64 machine: the
# cross toolchain's own copy (-L /usr/aarch64-linux-gnu) mixed with them hangs at thread start.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
