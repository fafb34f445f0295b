# The shared library's dynamic symbol table lists the header's functions and nothing else.
find_program(NM_PROGRAM nm)
if(NM_PROGRAM)
  add_test(NAME exports_match_header
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_exports.sh
                   $<TARGET_FILE:pedpoly> ${PROJECT_SOURCE_DIR}/include/pedpoly.h
                   ${PROJECT_SOURCE_DIR}/include/pedpoly_errors.h
                   ${PROJECT_SOURCE_DIR}/include/pedpoly_blocks.h
                   ${PROJECT_SOURCE_DIR}/include/pedpoly_api.h)
endif()
