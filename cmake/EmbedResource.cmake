# Generates a C++ source holding a file's bytes: kestrin_embed_resource(<target> <file> <symbol>)
# gives `extern const unsigned char <symbol>[]; extern const int <symbol>Size;` in namespace Resources.
function(kestrin_embed_resource target file symbol)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/resources/${symbol}.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DSYMBOL=${symbol}
                -P "${CMAKE_SOURCE_DIR}/cmake/WriteResource.cmake"
        DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/WriteResource.cmake"
        COMMENT "Embedding ${file}")
    target_sources(${target} PRIVATE "${output}")
endfunction()
