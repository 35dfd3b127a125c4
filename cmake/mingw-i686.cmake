# Cross toolchain for the 32-bit Windows programs (i686-w64-mingw32, win32
# threads so that no winpthread DLL is needed).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Every Windows image is reproducible: the same sources give the same bytes
# in any build folder at any time. ld would write the link time into each
# PE header (--no-insert-timestamp leaves it 0); the compiler would write
# the folders of the sources and of the build wherever a file name lands
# (__FILE__, debug information), which -ffile-prefix-map shortens to ".".
get_filename_component(SCRIVLET_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(SCRIVLET_PREFIX_MAP "-ffile-prefix-map=${SCRIVLET_SOURCE_ROOT}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
set(SCRIVLET_NO_TIMESTAMP "-Wl,--no-insert-timestamp")
# Windows programs may import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ ${SCRIVLET_NO_TIMESTAMP}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ ${SCRIVLET_NO_TIMESTAMP}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${SCRIVLET_NO_TIMESTAMP}")
set(CMAKE_C_FLAGS_INIT "${SCRIVLET_PREFIX_MAP}")
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti ${SCRIVLET_PREFIX_MAP}")
