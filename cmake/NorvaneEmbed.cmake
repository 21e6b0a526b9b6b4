# norvane_embed(name file): file becomes the resource rows Pelk<name>_blob_src
# in Pelk<name>_blob_src.inc, written at build time by the host's Python (so
# the cross build embeds the same bytes) into the binary folder of the calling
# directory, which Norvane_objects includes. A target of the same name orders
# the write before the library's compilation.
function(norvane_embed name file)
    get_filename_component(source ${file} ABSOLUTE)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(output ${folder}/Pelk${name}_blob_src.inc)
    get_filename_component(source_name ${source} NAME)
    add_custom_command(
        OUTPUT ${output}
        COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/cmake/NorvaneBlobRows.py
            ${source} ${output} Pelk${name}_blob_src
        DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/NorvaneBlobRows.py
        COMMENT "Embedding ${source_name}"
        VERBATIM)
    add_custom_target(NorvaneEmbed${name} DEPENDS ${output})
    add_dependencies(Norvane_objects NorvaneEmbed${name})
    target_include_directories(Norvane_objects PRIVATE ${folder})
endfunction()
