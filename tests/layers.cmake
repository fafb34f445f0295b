# No include runs up from a lower layer of src/ to a higher one.
add_test(NAME source_include_layers
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/include_layers.sh ${PROJECT_SOURCE_DIR}/src)
