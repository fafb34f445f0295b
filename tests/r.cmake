# R layer tests. Each runs through a shell wrapper that exits 77 when R is not
# installed, which ctest reports as skipped.
set(PEDPOLY_R_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/r)

# The raw host contract: the CMake-built shared library, loaded by R and
# called by name through .C.
add_test(NAME r_host_contract
  COMMAND sh ${PEDPOLY_R_TESTS}/run_r.sh ${PEDPOLY_R_TESTS}/host_contract.R $<TARGET_FILE:pedpoly>)
set_tests_properties(r_host_contract PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

if(PEDPOLY_SANITIZE)
  # An instrumented library loaded into an uninstrumented R needs the
  # sanitizer runtime preloaded; R's own allocations are not leak-checked.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE PEDPOLY_LIBASAN OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
      OUTPUT_VARIABLE PEDPOLY_LIBASAN OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(PEDPOLY_LIBASAN AND EXISTS "${PEDPOLY_LIBASAN}")
    set_tests_properties(r_host_contract PROPERTIES ENVIRONMENT
      "LD_PRELOAD=${PEDPOLY_LIBASAN};ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  else()
    set_tests_properties(r_host_contract PROPERTIES DISABLED TRUE)
  endif()
else()
  # The package tests do not depend on the build configuration: they run
  # once, in the uninstrumented build.

  # The package's Makevars must list exactly the library's sources.
  add_test(NAME r_makevars_sources
    COMMAND sh ${PEDPOLY_R_TESTS}/check_makevars.sh ${PROJECT_SOURCE_DIR})

  # R CMD build + check of r/, then the testthat suite on the installed tarball.
  add_test(NAME r_package_check
    COMMAND sh ${PEDPOLY_R_TESTS}/check_package.sh ${PROJECT_SOURCE_DIR}/r)
  set_tests_properties(r_package_check PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  # The package's tests fit the same families through the tool and compare.
  if(TARGET pedpoly_cli)
    set_tests_properties(r_package_check PROPERTIES ENVIRONMENT "PEDPOLY_TOOL=$<TARGET_FILE:pedpoly_cli>")
  endif()
endif()
