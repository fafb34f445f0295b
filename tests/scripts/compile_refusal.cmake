# Compiles SOURCE with -DREFUSAL=CASE and checks the outcome: CASE 0 must
# compile; any other case must fail with EXPECT in the compiler's output.
execute_process(COMMAND ${COMPILER} -std=c++17 -fsyntax-only -I${INCLUDE_DIR} -I${SOURCE_DIR} -DREFUSAL=${CASE}
                        ${SOURCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(CASE EQUAL 0)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the control case does not compile:\n${err}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "case ${CASE} compiled, but must be refused")
  endif()
  string(FIND "${err}" "${EXPECT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case ${CASE} failed without \"${EXPECT}\":\n${err}")
  endif()
endif()
