# A second copy of the MSZIP decoder built without its fast path, under the
# names of mszip_careful.h, for tests and the fuzz target that hold the fast
# path against the careful one. Further arguments are compile definitions
# (MSZIP_NARROW_BITS).
function(mszip_careful_copy name)
  add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/cab/mszip.cpp ${CMAKE_SOURCE_DIR}/cab/mszip_inflate.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cab)
  target_compile_definitions(${name} PRIVATE MSZIP_CAREFUL_ONLY
    MszipCreate=CarefulMszipCreate MszipDecompress=CarefulMszipDecompress
    MszipReset=CarefulMszipReset MszipDestroy=CarefulMszipDestroy
    InflateFrame=CarefulInflateFrame ${ARGN})
endfunction()
