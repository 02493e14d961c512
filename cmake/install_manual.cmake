# Install-time step: writes the manual page with the directories of the
# prefix that this install goes to.  `cmake --install --prefix DIR` and cpack
# choose the prefix after the build, so a page configured at build time would
# name the configured prefix rather than the one the files went to.
#
# Expects, from the install(CODE) rule in packaging.cmake:
#   vexlor_man_source        docs/vexlor.1, written for an installation under /usr
#   vexlor_man_stage         a directory of the build tree to write the page in
#   vexlor_mandir            CMAKE_INSTALL_MANDIR
#   vexlor_docdir            the documentation directory
#   vexlor_bash_completion   the bash completion file
# each directory relative to the prefix or absolute.

function(vexlor_installed_path out path)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  # In roff a backslash starts an escape, and a plain hyphen may come out as
  # a typographic one that a pasted path does not match.
  string(REPLACE "\\" "\\e" path "${path}")
  string(REPLACE "-" "\\-" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

file(READ "${vexlor_man_source}" vexlor_page)
foreach(name docdir bash_completion)
  string(REPLACE "_" "-" string_name "vexlor-${name}")
  vexlor_installed_path(path "${vexlor_${name}}")
  set(pattern "\n\\.ds ${string_name} [^\n]*\n")
  string(REGEX MATCH "${pattern}" found "${vexlor_page}")
  if(NOT found)
    message(FATAL_ERROR "${vexlor_man_source} has no line \".ds ${string_name}\"")
  endif()
  # A plain replacement: the path may hold characters special to a regex.
  string(REPLACE "${found}" "\n.ds ${string_name} ${path}\n" vexlor_page "${vexlor_page}")
endforeach()

# A stage of its own for each install: two installs from one build tree to
# different prefixes may run at the same time.
string(RANDOM LENGTH 16 stage)
set(stage "${vexlor_man_stage}/manual-${stage}")
file(WRITE "${stage}/vexlor.1" "${vexlor_page}")
if(IS_ABSOLUTE "${vexlor_mandir}")
  set(man1 "${vexlor_mandir}/man1")
else()
  set(man1 "${CMAKE_INSTALL_PREFIX}/${vexlor_mandir}/man1")
endif()
file(INSTALL DESTINATION "${man1}" TYPE FILE FILES "${stage}/vexlor.1")
file(REMOVE_RECURSE "${stage}")
