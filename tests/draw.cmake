# pedpoly draw: the SVG writer in process and the built tool on pedigree files.
if(TARGET pedpoly_cli)
  add_executable(cli_draw_test
    ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_test_support.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/cli/draw_test.cpp)
  target_link_libraries(cli_draw_test PRIVATE pedpoly_cli_core GTest::gtest_main)
  target_include_directories(cli_draw_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cli)
  target_compile_definitions(cli_draw_test PRIVATE PEDPOLY_CLI_BINARY="$<TARGET_FILE:pedpoly_cli>")
  target_compile_options(cli_draw_test PRIVATE ${PEDPOLY_WARNINGS})
  add_dependencies(cli_draw_test pedpoly_cli)
  gtest_discover_tests(cli_draw_test TEST_PREFIX "cli." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()
