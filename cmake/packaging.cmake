# Installation layout and the Debian package.
#
#   cmake --install build --prefix /usr/local
#   cpack --config build/CPackConfig.cmake -G DEB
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
        DESTINATION ${VEXLOR_BASH_COMPLETION_DIR} RENAME vexlor)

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
")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md
        DESTINATION ${VEXLOR_DOCDIR})
# A pattern, not a list: documents (and the charts they show) that are added
# later are picked up at install time without touching this file.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs/
        DESTINATION ${VEXLOR_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.svg" PATTERN "*.png")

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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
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
