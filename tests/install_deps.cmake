# The shared set-up script of the README's commands and CI, with stand-ins
# for dpkg-query, id and apt-get (nothing is installed).
add_test(NAME install_deps_script
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/install_deps_test.sh ${PROJECT_SOURCE_DIR}/scripts/install-deps)
