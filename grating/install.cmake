# The core as the installed library libkestravel.so (Kestravel::kestravel), its public headers
# and the CMake package. Included last from this directory's CMakeLists.txt, so that it sees every
# layer's include directory.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(grating PROPERTIES
    OUTPUT_NAME kestravel
    EXPORT_NAME kestravel
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    POSITION_INDEPENDENT_CODE ON)
add_library(Kestravel::kestravel ALIAS grating)

# Headers include each other as "grating/...": installed under include/kestravel/grating, with
# include/kestravel on the consumer's include path. Source-tree directories are for this build only.
get_target_property(_kestravel_includes grating INTERFACE_INCLUDE_DIRECTORIES)
set(_kestravel_interface_includes "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kestravel>")
foreach(_dir IN LISTS _kestravel_includes)
    if(_dir MATCHES "^\\$<")
        list(APPEND _kestravel_interface_includes "${_dir}")
    else()
        list(APPEND _kestravel_interface_includes "$<BUILD_INTERFACE:${_dir}>")
    endif()
endforeach()
set_property(TARGET grating PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${_kestravel_interface_includes})

# The public headers: the classic commands and what they use, the spiral inputs and model, and
# every header of the listed directories except those under a detail/ folder.
set(KESTRAVEL_PUBLIC_HEADERS checked_math.hpp error.hpp extended.hpp json_text.hpp phase_law.hpp
                             stoppable.hpp)
set(KESTRAVEL_PUBLIC_HEADER_DIRS classic output raster spiral)
install(FILES ${KESTRAVEL_PUBLIC_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestravel/grating COMPONENT development)
# extended.hpp's class, for machines whose long double is not the x87 format (not x86).
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    install(FILES detail/extended_class.hpp
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestravel/grating/detail COMPONENT development)
endif()
if(EXISTS ${PROJECT_BINARY_DIR}/generated/grating/version.hpp)
    install(FILES ${PROJECT_BINARY_DIR}/generated/grating/version.hpp
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestravel/grating COMPONENT development)
endif()
foreach(_dir IN LISTS KESTRAVEL_PUBLIC_HEADER_DIRS)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_dir})
        install(DIRECTORY ${_dir}
                DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestravel/grating COMPONENT development
                FILES_MATCHING PATTERN "*.hpp" PATTERN "detail" EXCLUDE)
    endif()
endforeach()

install(TARGETS grating EXPORT KestravelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

set(KESTRAVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestravel)
install(EXPORT KestravelTargets NAMESPACE Kestravel:: DESTINATION ${KESTRAVEL_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KestravelConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/KestravelConfig.cmake
                              INSTALL_DESTINATION ${KESTRAVEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KestravelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KestravelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KestravelConfigVersion.cmake
        DESTINATION ${KESTRAVEL_CMAKE_DIR} COMPONENT development)
