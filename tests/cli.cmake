# Tests of the command-line tool: its pieces in process, and the built
# pedpoly binary run on generated files.
if(TARGET pedpoly_cli)
  set(cli_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/cli)

  add_executable(cli_units_test
    ${cli_test_dir}/reader_test.cpp
    ${cli_test_dir}/family_split_test.cpp
    ${cli_test_dir}/likelihood_test.cpp
    ${cli_test_dir}/simulate_test.cpp
    ${cli_test_dir}/thread_pool_test.cpp
    ${cli_test_dir}/independent_founders_test.cpp
    ${cli_test_dir}/output_file_test.cpp
    ${cli_test_dir}/onset_family_fit_test.cpp)
  target_link_libraries(cli_units_test PRIVATE pedpoly_cli_core pedpoly_test_support GTest::gtest_main)
  target_include_directories(cli_units_test PRIVATE ${cli_test_dir})
  target_compile_options(cli_units_test PRIVATE ${PEDPOLY_WARNINGS})
  gtest_discover_tests(cli_units_test TEST_PREFIX "cli." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

  add_executable(cli_tool_test
    ${cli_test_dir}/cli_test_support.cpp
    ${cli_test_dir}/tool_errors_test.cpp
    ${cli_test_dir}/tool_analysis_test.cpp
    ${cli_test_dir}/tool_io_test.cpp
    ${cli_test_dir}/tool_models_test.cpp
    ${cli_test_dir}/tool_segregation_test.cpp
    ${cli_test_dir}/shared_cases_test.cpp
    ${cli_test_dir}/check_command_test.cpp
    ${cli_test_dir}/tool_outputs_test.cpp
    ${cli_test_dir}/tool_fit_exits_test.cpp)
  target_link_libraries(cli_tool_test PRIVATE pedpoly_cli_core GTest::gtest_main)
  target_include_directories(cli_tool_test PRIVATE ${cli_test_dir} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(cli_tool_test PRIVATE PEDPOLY_CLI_BINARY="$<TARGET_FILE:pedpoly_cli>"
                                                    PEDPOLY_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  target_compile_options(cli_tool_test PRIVATE ${PEDPOLY_WARNINGS})
  add_dependencies(cli_tool_test pedpoly_cli)
  gtest_discover_tests(cli_tool_test TEST_PREFIX "cli." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()
