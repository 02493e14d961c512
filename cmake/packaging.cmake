# Installation layout and the Debian packages.
#
#   cmake --install build --prefix /usr/local
#   cpack --config build/CPackConfig.cmake -G DEB
#
# Three components, one Debian package each:
#   program      vexlor         bin/vexlor, its manual, documents, completions
#   library      libvexlor1     the shared library libvexlor.so.1
#   development  libvexlor-dev  headers, libvexlor.a, the libvexlor.so link,
#                               vexlor.pc, the CMake package, libvexlor.3
#
# The binary's own rule (bin/vexlor) stands in the top-level CMakeLists.txt;
# this file adds the manual page, the documentation and the shell completions.  The README goes to
# share/doc/vexlor and the documents of docs/ below it in share/doc/vexlor/docs,
# so the README's relative links still lead somewhere once installed.

include(GNUInstallDirs)

set(VEXLOR_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vexlor)
# Where bash-completion looks for the completion of a command named vexlor.
set(VEXLOR_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completions/vexlor.bash
        DESTINATION ${VEXLOR_BASH_COMPLETION_DIR} RENAME vexlor COMPONENT program)

# The zsh completion and the manual page, which names the installed files,
# depend on the prefix of the install (see cmake/install_for_prefix.cmake).
install(CODE "
  set(vexlor_source_dir [[${CMAKE_CURRENT_SOURCE_DIR}]])
  set(vexlor_stage [[${CMAKE_CURRENT_BINARY_DIR}]])
  set(vexlor_datadir [[${CMAKE_INSTALL_DATADIR}]])
  set(vexlor_mandir [[${CMAKE_INSTALL_MANDIR}]])
  set(vexlor_docdir [[${VEXLOR_DOCDIR}]])
  set(vexlor_bash_completion [[${VEXLOR_BASH_COMPLETION_DIR}/vexlor]])
  include([[${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_for_prefix.cmake]])
" COMPONENT program)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md
        DESTINATION ${VEXLOR_DOCDIR} COMPONENT program)
# A pattern, not a list: documents (and the charts they show) that are added
# later are picked up at install time without touching this file.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs/
        DESTINATION ${VEXLOR_DOCDIR}/docs COMPONENT program
        FILES_MATCHING PATTERN "*.md" PATTERN "*.svg" PATTERN "*.png")

# The library and what a program built against it needs.
set(VEXLOR_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vexlor)
install(TARGETS vexlor_library EXPORT VexlorTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development)
install(TARGETS vexlor_library_static EXPORT VexlorTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/vexlor
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/libvexlor.3
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
install(EXPORT VexlorTargets NAMESPACE Vexlor::
        DESTINATION ${VEXLOR_CMAKE_PACKAGE_DIR} COMPONENT development)

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/VexlorConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VexlorConfig.cmake
  INSTALL_DESTINATION ${VEXLOR_CMAKE_PACKAGE_DIR})
# The library's interface keeps to its major version (the soname's 1).
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VexlorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VexlorConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VexlorConfigVersion.cmake
        DESTINATION ${VEXLOR_CMAKE_PACKAGE_DIR} COMPONENT development)

# vexlor.pc names the prefix relative to its own folder (${pcfiledir}), so
# it holds under whatever prefix the tree is installed or unpacked to.
file(RELATIVE_PATH VEXLOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VEXLOR_PC_TO_PREFIX "${VEXLOR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/vexlor.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexlor.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexlor.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

set(VEXLOR_PACKAGE_CONTACT "Vexlor developers <vexlor@invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME vexlor)
set(CPACK_PACKAGE_VENDOR "Vexlor developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXLOR_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pass phrase file encryption into .vlk containers")
set(CPACK_PACKAGE_DESCRIPTION
    "Vexlor encrypts and decrypts single files with a pass phrase into a
self-describing .vlk container (RC4-128 with an iterated MD5/SHA-1 key
derivation), tests containers with or without the key, prints MD5 and SHA-1
digests of files, and overwrites and removes files.  The algorithms are
legacy ones: the tool is meant for reading and writing this container
format, not as a choice for protecting new secrets.")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL program library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME vexlor)
# CPack puts the package summary above each description.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvexlor1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "The shared library of Vexlor: encrypts and decrypts .vlk containers in
memory, through streams and from file to file, tests them and recovers the
intact blocks of damaged ones, with a C and a C++ interface.")
# The shlibs file and the ldconfig trigger of a package that ships a shared
# library (only libvexlor1 does); a program built against 1.7 needs 1.7 or
# later.  CPack reads the files' types with file(1) to find the library.
find_program(VEXLOR_FILE_PROGRAM file)
mark_as_advanced(VEXLOR_FILE_PROGRAM)
if(VEXLOR_FILE_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvexlor-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "The development files of libvexlor: headers (vexlor/vexlor.h for C, vexlor/vexlor.hpp for C++), the static
library, the pkg-config file vexlor.pc, the CMake package Vexlor and the
manual page libvexlor(3).")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libvexlor1 (= ${PROJECT_VERSION})")
# dpkg-shlibdeps (from dpkg-dev) computes exact library dependencies; without
# it the package names the three libraries every C++ program links.
find_program(VEXLOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VEXLOR_DPKG_SHLIBDEPS)
if(VEXLOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
