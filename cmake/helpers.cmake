# Adds every immediate subfolder of DIR that has a CMakeLists.txt, in name
# order, so that each part of the tree brings its own targets without a
# central list to edit.
function(scrivlet_add_subdirectories dir)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
       "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt")
  list(SORT children)
  foreach(child ${children})
    get_filename_component(sub "${child}" DIRECTORY)
    if(NOT (dir STREQUAL "tests" AND sub STREQUAL "windows"))
      add_subdirectory("${dir}/${sub}")
    endif()
  endforeach()
endfunction()
