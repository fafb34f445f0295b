# The typed API from plain C, against the shared library as a C user links it:
# a test program and the example that fits examples/simulated_families.fam.
add_executable(typed_api_c_test ${CMAKE_CURRENT_SOURCE_DIR}/typed_api_c_test.c)
add_executable(typed_api_example ${PROJECT_SOURCE_DIR}/examples/typed_api_example.c)
foreach(t typed_api_c_test typed_api_example)
  set_target_properties(${t} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF LINKER_LANGUAGE C)
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${t} PRIVATE pedpoly m)
  target_compile_options(${t} PRIVATE ${PEDPOLY_WARNINGS})
endforeach()
add_test(NAME typed_api_c COMMAND typed_api_c_test)
add_test(NAME typed_api_example
         COMMAND typed_api_example ${PROJECT_SOURCE_DIR}/examples/simulated_families.fam 0.6)
set_tests_properties(typed_api_example PROPERTIES TIMEOUT 600
                     PASS_REGULAR_EXPRESSION "log-likelihood: -3925\\.3731")
