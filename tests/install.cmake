# The installed library as a user builds against it (not under the
# sanitizers: an instrumented library needs their runtime in every program).
if(NOT PEDPOLY_SANITIZE)
  find_program(PEDPOLY_PKG_CONFIG pkg-config)
  if(PEDPOLY_PKG_CONFIG)
    add_test(NAME install_and_use
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/install_use.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
                     ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
    set_tests_properties(install_and_use PROPERTIES TIMEOUT 900)
  endif()
endif()
