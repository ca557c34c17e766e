# The core's layers. Each layer is an object library that sees only its own headers and those of
# the layers it is built on: its headers are linked into a folder of its own under the build tree
# (build/<preset>/layers/<layer>/grating/...), and that folder, not the source tree, is on the
# include path. An include of a higher layer's header therefore fails to compile ("No such
# file"), in the layer and in anything below it.

set(KESTRAVEL_LAYER_ROOT ${PROJECT_BINARY_DIR}/layers)
# Made anew at each configure, so that a header moved to another layer leaves no stale link.
file(REMOVE_RECURSE ${KESTRAVEL_LAYER_ROOT})
set_property(GLOBAL PROPERTY KESTRAVEL_LAYER_FILES "")

# kestravel_layer(NAME ON lower-layer... HEADERS file... SOURCES file...)
# Paths are relative to grating/; HEADERS include the .inl files that sources include.
function(kestravel_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "ON;HEADERS;SOURCES")
    set(root ${KESTRAVEL_LAYER_ROOT}/${name})
    foreach(header IN LISTS LAYER_HEADERS)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
            message(FATAL_ERROR "grating/${header}, listed in ${name}, does not exist")
        endif()
        get_filename_component(folder ${root}/grating/${header} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/grating/${header} SYMBOLIC)
    endforeach()
    add_library(${name} OBJECT ${LAYER_SOURCES})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${root}>)
    target_link_libraries(${name} PUBLIC ${LAYER_ON})
    target_compile_features(${name} PUBLIC cxx_std_20)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # Calls inside the library stay direct (and inlinable) although its symbols are exported.
    target_compile_options(${name} PRIVATE -fno-semantic-interposition)
    set_property(GLOBAL APPEND PROPERTY KESTRAVEL_LAYER_FILES ${LAYER_HEADERS} ${LAYER_SOURCES})
endfunction()

# Every file under grating/ belongs to exactly one layer: a new file that is listed nowhere would
# otherwise be found by nobody, with a message that does not say why.
function(kestravel_check_layer_files)
    get_property(listed GLOBAL PROPERTY KESTRAVEL_LAYER_FILES)
    file(GLOB_RECURSE present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/*.inl)
    foreach(file IN LISTS present)
        list(FIND listed ${file} at)
        if(at EQUAL -1)
            message(FATAL_ERROR "grating/${file} is in no layer: list it in grating/CMakeLists.txt")
        endif()
        list(REMOVE_AT listed ${at})
        list(FIND listed ${file} again)
        if(NOT again EQUAL -1)
            message(FATAL_ERROR "grating/${file} is listed in two layers")
        endif()
    endforeach()
endfunction()
