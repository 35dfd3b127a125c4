# Adds every immediate subfolder of DIR that has a CMakeLists.txt, in name
# order, so that each part of the tree brings its own targets without a
# central list to edit. tests/windows belongs to the Windows build and
# tools/cabdir to every build: the top-level file adds them.
function(scrivlet_add_subdirectories dir)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
       "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt")
  list(SORT children)
  foreach(child ${children})
    get_filename_component(sub "${child}" DIRECTORY)
    if(NOT "${dir}/${sub}" MATCHES "^(tests/windows|tools/cabdir)$")
      add_subdirectory("${dir}/${sub}")
    endif()
  endforeach()
endfunction()

# Marks tests that exit 77 when an input they need is missing (the sample
# cabinets, a part of the Windows build). On a developer's machine that is a
# skip, with the reason in the test's output; under CI (CI set in the
# environment when the build is configured) every input must be there, so
# 77 fails the run like any other exit code.
function(scrivlet_skippable)
  if(NOT DEFINED ENV{CI})
    set_tests_properties(${ARGN} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
