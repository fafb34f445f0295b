# A fit over MPI processes equals one process, bit for bit (skipped in a
# build without PEDPOLY_MPI).
if(TARGET pedpoly_cli)
  if(PEDPOLY_MPI)
    set(pedpoly_has_mpi 1)
  else()
    set(pedpoly_has_mpi 0)
  endif()
  add_test(NAME mpi_fit_matches_one_process
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/mpi_fit.sh $<TARGET_FILE:pedpoly_cli> ${pedpoly_has_mpi})
  set_tests_properties(mpi_fit_matches_one_process PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
