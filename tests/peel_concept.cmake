# The classic peel refuses, at compile time, a slot value or leaves missing
# an operation of the peel's number concept (general/peel_number.h).
foreach(_case IN ITEMS 0 1 2)
  if(_case EQUAL 0)
    set(_expect "")
  elseif(_case EQUAL 1)
    set(_expect "must model the peel's number")
  else()
    set(_expect "Leaves must give one, prior and penetrance")
  endif()
  add_test(NAME classic_peel_refusal_${_case}
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DCASE=${_case} "-DEXPECT=${_expect}"
                   -DINCLUDE_DIR=${PROJECT_SOURCE_DIR}/include -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src
                   -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/compile_fail/classic_peel_refusal.cpp
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/compile_refusal.cmake)
endforeach()
