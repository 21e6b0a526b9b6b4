# norvane_batch_alone(result source property...): result is TRUE when the
# source sets any of the properties, so it is compiled on its own.
function(norvane_batch_alone result source)
    set(alone FALSE)
    foreach(property IN LISTS ARGN)
        get_source_file_property(value ${source} ${property})
        if(value)
            set(alone TRUE)
        endif()
    endforeach()
    set(${result} ${alone} PARENT_SCOPE)
endfunction()

# norvane_batch_sources(target size): the target's .cpp files are compiled in
# batches of size (below 2: each on its own). A batch reads the shared headers
# and instantiates the templates they use once for all its files. Each file sits
# in a namespace of its own (cmake/NorvaneBatchSource.cmake), so helpers at file
# scope may share names across files. Files with compile definitions, options or
# include folders of their own, files that open a named namespace, define main
# or define a macro before an include, and files marked SKIP_UNITY_BUILD_INCLUSION
# are compiled alone. Call it in the folder that creates the target, after all
# its sources are added.
function(norvane_batch_sources target size)
    if(size LESS 2)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(batch "")
    set(batches "")
    # files with definitions of their own batch apart: their peers' headers
    # stay away from the other files
    set(defined "")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        norvane_batch_alone(alone ${source} COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
        # names that must stay at global scope: a named namespace, the program's main
        file(STRINGS ${source} named REGEX "^(namespace[ \t]+[A-Za-z_][A-Za-z_0-9]*[ \t]*{|int[ \t]+main[ \t]*\\(|[A-Z_]*MAIN\\()")
        # a macro set before an include changes what the header gives
        file(STRINGS ${source} directives REGEX "^[ \t]*#[ \t]*(define|include)[ \t]")
        list(JOIN directives "\n" directives)
        if(alone OR named OR directives MATCHES "#[ \t]*define[^\n]*\n(.*\n)?[ \t]*#[ \t]*include")
            continue()
        endif()
        # the file's own definitions go into the batch text, after its path
        get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
        if(definitions)
            if(definitions MATCHES "[$<>@|]")
                continue()
            endif()
            list(JOIN definitions "@" entry)
            list(APPEND defined "${source}@${entry}")
        else()
            list(APPEND batch ${source})
        endif()
    endforeach()
    foreach(group batch defined)
        set(chunk "")
        foreach(entry IN LISTS ${group})
            list(APPEND chunk "${entry}")
            list(LENGTH chunk count)
            if(count EQUAL size)
                list(JOIN chunk "|" joined)
                list(APPEND batches "${joined}")
                set(chunk "")
            endif()
        endforeach()
        if(chunk)
            list(JOIN chunk "|" joined)
            list(APPEND batches "${joined}")
        endif()
    endforeach()
    set(index 0)
    foreach(joined IN LISTS batches)
        string(REGEX REPLACE "@[^|]*" "" files "${joined}")
        string(REPLACE "|" ";" files "${files}")
        set(output ${CMAKE_CURRENT_BINARY_DIR}/batch/${target}${index}.cpp)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DROOT=${PROJECT_SOURCE_DIR} -DSOURCES=${joined}
                -P ${PROJECT_SOURCE_DIR}/cmake/NorvaneBatchSource.cmake
            DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/NorvaneBatchSource.cmake
            COMMENT "Batching sources ${target}${index}.cpp" VERBATIM)
        target_sources(${target} PRIVATE ${output})
        # still listed with the target, compiled through the batch
        set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()

# norvane_batch_library(target size): the library's files are compiled in
# batches of up to size files of one folder (below 2: each on its own), each
# batch a plain list of includes: the files open the library's namespaces
# themselves, so they cannot be wrapped as the test files are, and file-scope
# helpers of two files of a folder must not share a name. Batches stay within
# a folder, so a file added to one folder does not move the files of another.
# The includes are relative to the build folder, so that a checkout elsewhere
# hits the same compiler cache. Files with definitions, options or include
# folders of their own, files marked SKIP_UNITY_BUILD_INCLUSION and the files
# outside Pelk/ are compiled alone.
function(norvane_batch_library target size)
    if(size LESS 2)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(groups "")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_filename_component(folder "${source}" DIRECTORY)
        file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
        # the public wrappers each define the same short helpers (Impl,
        # self, PL overloads): they stay one by one
        if(NOT folder MATCHES "^Pelk/")
            continue()
        endif()
        norvane_batch_alone(alone ${source} COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
        if(alone)
            continue()
        endif()
        string(MAKE_C_IDENTIFIER "${folder}" group)
        if(NOT DEFINED count_${group})
            set(count_${group} 0)
        endif()
        math(EXPR chunk "${count_${group}} / ${size}")
        math(EXPR count_${group} "${count_${group}} + 1")
        set(name "${target}_${group}_${chunk}")
        if(NOT name IN_LIST groups)
            list(APPEND groups ${name})
            set(files_${name} "")
        endif()
        list(APPEND files_${name} ${source})
    endforeach()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/batch)
    foreach(name IN LISTS groups)
        set(text "// Generated by norvane_batch_library (cmake/NorvaneBatch.cmake); do not edit.\n")
        foreach(source IN LISTS files_${name})
            file(RELATIVE_PATH relative "${base}" "${source}")
            string(APPEND text "#include \"${relative}\"\n")
        endforeach()
        set(output ${base}/${name}.cpp)
        # rewritten only when the list changes, so nothing is rebuilt for nothing
        file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
        target_sources(${target} PRIVATE ${output})
        # still listed with the target, compiled through the batch
        set_source_files_properties(${files_${name}} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
endfunction()
