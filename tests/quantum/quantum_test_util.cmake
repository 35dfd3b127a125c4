# The Quantum tests' helpers as one library, quantum_test_util: token streams
# and their reference, folder decoding over the kit's allocator and
# temporary file, and the plain reference decoder. For the
# native tests here and the run under Wine (tests/windows/quantum), which
# include this file and link the library by name. Needs the targets cab,
# quantumenc and test_support.
set(dir ${CMAKE_CURRENT_LIST_DIR})
add_library(quantum_test_util STATIC ${dir}/quantum_test_util.cpp ${dir}/quantum_reference.cpp)
target_link_libraries(quantum_test_util PUBLIC cab quantumenc test_support)
target_include_directories(quantum_test_util PUBLIC ${dir} ${CMAKE_SOURCE_DIR}/tools/cabwrite)
