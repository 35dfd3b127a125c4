# Compiler flags of each configuration, in one place; the folders set only
# the choices of their own targets (an optimisation level, a definition).

# The warnings, for every C and C++ source of either build (not for the
# resource compiler, which takes no such options).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wno-unused-parameter>")

if(SCRIVLET_WINDOWS)
  # Code that ends in the setup image (the engine and the image's own
  # sources): small, each function and datum in its own section for
  # --gc-sections, and no unwind tables, as nothing in the image unwinds
  # (no exceptions, no runtime start-up) and they would only take room
  # before the licence offset.
  function(scrivlet_image_code target)
    target_compile_options(${target} PRIVATE -Os -ffunction-sections -fdata-sections
                           -fno-asynchronous-unwind-tables)
  endfunction()
  return()
endif()

# Native: optimised with debug information unless a type is asked for.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
if(SCRIVLET_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SCRIVLET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
