# The kit without zlib, for a build that has none (the Windows one): the
# library test_support from the files that need only the C++ library, the
# engine's headers and the directory reader. Include this file and link
# test_support by name.
set(dir ${CMAKE_CURRENT_LIST_DIR})
add_library(test_support STATIC ${dir}/sha256.cpp ${dir}/sample_manifest.cpp ${dir}/test_data.cpp
            ${dir}/test_heap.cpp ${dir}/mem_io.cpp ${dir}/cab_set.cpp)
target_include_directories(test_support PUBLIC ${dir})
target_include_directories(test_support PRIVATE ${CMAKE_SOURCE_DIR}/cab)
target_link_libraries(test_support PUBLIC cab_directory)
