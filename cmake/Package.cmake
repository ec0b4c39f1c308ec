# The installed package, from the objects of tamblin_objects and the public headers
# (TAMBLIN_PUBLIC_HEADERS, include/tamblin.h):
#   include/tamblin.h, include/tamblin/...   the headers, each reached as <tamblin/...>
#   lib/libtamblin.a or lib/libtamblin.so.MAJOR.MINOR.PATCH (soname libtamblin.so.MAJOR)
#   lib/cmake/Tamblin/                       find_package(Tamblin 1.0): Tamblin::tamblin
#   lib/pkgconfig/tamblin.pc                 pkg-config tamblin
#   share/doc/Tamblin/                       LICENSE, CHANGELOG.md
# all of it the install component Library; the programs are the component Programs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(TAMBLIN_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

# The headers in their installed form (cmake/PackageHeader.cmake), under package/include.
set(_installed_headers "")
foreach(header include/tamblin.h ${TAMBLIN_PUBLIC_HEADERS})
  if(header STREQUAL "include/tamblin.h")
    set(out ${TAMBLIN_PACKAGE_DIR}/include/tamblin.h)
  else()
    set(out ${TAMBLIN_PACKAGE_DIR}/include/tamblin/${header})
  endif()
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${header} -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/PackageHeader.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${header} ${CMAKE_SOURCE_DIR}/cmake/PackageHeader.cmake
    COMMENT "Package header ${header}" VERBATIM)
  list(APPEND _installed_headers ${out})
endforeach()
add_custom_target(tamblin_package_headers ALL DEPENDS ${_installed_headers})

# A shared library exports the names of cmake/tamblin.map alone; it must resolve everything
# it uses itself (not checked in the instrumented builds, whose runtimes the programs bring).
function(tamblin_export_public_only target)
  set(map ${CMAKE_SOURCE_DIR}/cmake/tamblin.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  if(NOT TAMBLIN_SANITIZE AND NOT TAMBLIN_FUZZ)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# The installed library: BUILD_SHARED_LIBS decides static or shared.
add_library(tamblin_package $<TARGET_OBJECTS:tamblin_objects>)
add_dependencies(tamblin_package tamblin_package_headers)
target_compile_features(tamblin_package PUBLIC cxx_std_20)
target_include_directories(tamblin_package PUBLIC
  $<BUILD_INTERFACE:${TAMBLIN_PACKAGE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(tamblin_package PROPERTIES
  OUTPUT_NAME tamblin EXPORT_NAME tamblin
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  POSITION_INDEPENDENT_CODE ON
  ARCHIVE_OUTPUT_DIRECTORY ${TAMBLIN_PACKAGE_DIR}/lib
  LIBRARY_OUTPUT_DIRECTORY ${TAMBLIN_PACKAGE_DIR}/lib)
get_target_property(_package_type tamblin_package TYPE)
if(_package_type STREQUAL "SHARED_LIBRARY")
  tamblin_export_public_only(tamblin_package)
endif()

# The check that a shared library exports the public interface and nothing else: on the
# installed library when it is shared, otherwise on one linked for the test alone.
if(TAMBLIN_TESTS)
  if(_package_type STREQUAL "SHARED_LIBRARY")
    set(TAMBLIN_EXPORTS_CHECKED tamblin_package)
  else()
    add_library(tamblin_exports SHARED $<TARGET_OBJECTS:tamblin_objects>)
    set_target_properties(tamblin_exports PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${TAMBLIN_PACKAGE_DIR}/exports)
    tamblin_export_public_only(tamblin_exports)
    add_dependencies(tamblin_exports tamblin_package_headers)
    set(TAMBLIN_EXPORTS_CHECKED tamblin_exports)
  endif()
endif()

# Installation, all of it the component Library.
set(TAMBLIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tamblin)
install(FILES ${TAMBLIN_PACKAGE_DIR}/include/tamblin.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Library)
install(DIRECTORY ${TAMBLIN_PACKAGE_DIR}/include/tamblin
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Library)
install(TARGETS tamblin_package EXPORT TamblinTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library
                NAMELINK_COMPONENT Library)
install(EXPORT TamblinTargets NAMESPACE Tamblin:: DESTINATION ${TAMBLIN_CMAKE_DIR}
        FILE TamblinTargets.cmake COMPONENT Library)
configure_file(${CMAKE_SOURCE_DIR}/cmake/TamblinConfig.cmake.in
               ${TAMBLIN_PACKAGE_DIR}/TamblinConfig.cmake @ONLY)
write_basic_package_version_file(${TAMBLIN_PACKAGE_DIR}/TamblinConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${TAMBLIN_PACKAGE_DIR}/TamblinConfig.cmake
              ${TAMBLIN_PACKAGE_DIR}/TamblinConfigVersion.cmake
        DESTINATION ${TAMBLIN_CMAKE_DIR} COMPONENT Library)
# pkg-config: the prefix is found from where the file lies, so the package can be moved.
file(RELATIVE_PATH TAMBLIN_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TAMBLIN_PC_TO_PREFIX "${TAMBLIN_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tamblin.pc.in ${TAMBLIN_PACKAGE_DIR}/tamblin.pc @ONLY)
install(FILES ${TAMBLIN_PACKAGE_DIR}/tamblin.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Library)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Library)

# Installed programs find an installed shared library beside them (lib/ next to bin/).
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
