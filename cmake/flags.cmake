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
  # A floor of the setup image (the sources of shell/, wizard/, payload/ or
  # integration/, globbed so that new files join without a list to edit):
  # image code for the API of Windows 2000 with the common controls of
  # IE 6, and statics without guards, as the setup runs one thread. A
  # static library, so that the test programs under Wine take from it only
  # the modules they call; the image links every object of every floor.
  function(scrivlet_image_floor target)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${target} STATIC ${sources})
    scrivlet_image_code(${target})
    target_compile_options(${target} PRIVATE -fno-threadsafe-statics)
    target_compile_definitions(${target} PRIVATE "SCRIVLET_PUBLISHER_URL=\"${SCRIVLET_PUBLISHER_URL}\""
                               WINVER=0x0500 _WIN32_WINNT=0x0500 _WIN32_IE=0x0600)
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC cab)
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
