# Install-time step for the files that depend on the prefix this install goes
# to.  `cmake --install --prefix DIR` and cpack choose the prefix after the
# build, so neither can be settled when the build is configured:
#
# - the zsh completion goes where zsh looks: under /usr, which only a package
#   uses, Debian's zsh reads share/zsh/vendor-completions; under any other
#   prefix zsh reads share/zsh/site-functions;
# - the manual page names installed files, so it is written for the prefix.
#
# Expects, from the install(CODE) rule in packaging.cmake:
#   vexlor_source_dir        the source tree (docs/vexlor.1 is written for /usr)
#   vexlor_stage             a directory of the build tree to write the page in
#   vexlor_datadir           CMAKE_INSTALL_DATADIR
#   vexlor_mandir            CMAKE_INSTALL_MANDIR
#   vexlor_docdir            the documentation directory
#   vexlor_bash_completion   the bash completion file
# each directory relative to the prefix or absolute.

function(vexlor_absolute out path)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  vexlor_absolute(zsh_dir "${vexlor_datadir}/zsh/vendor-completions")
else()
  vexlor_absolute(zsh_dir "${vexlor_datadir}/zsh/site-functions")
endif()
file(INSTALL DESTINATION "${zsh_dir}" TYPE FILE FILES "${vexlor_source_dir}/completions/_vexlor")
set(vexlor_zsh_completion "${zsh_dir}/_vexlor")

file(READ "${vexlor_source_dir}/docs/vexlor.1" page)
foreach(name docdir bash_completion zsh_completion)
  string(REPLACE "_" "-" string_name "vexlor-${name}")
  vexlor_absolute(path "${vexlor_${name}}")
  # In roff a backslash starts an escape, and a plain hyphen may come out as
  # a typographic one that a pasted path does not match.
  string(REPLACE "\\" "\\e" path "${path}")
  string(REPLACE "-" "\\-" path "${path}")
  string(REGEX MATCH "\n\\.ds ${string_name} [^\n]*\n" found "${page}")
  if(NOT found)
    message(FATAL_ERROR "docs/vexlor.1 has no line \".ds ${string_name}\"")
  endif()
  # A plain replacement: the path may hold characters special to a regex.
  string(REPLACE "${found}" "\n.ds ${string_name} ${path}\n" page "${page}")
endforeach()

# A stage of its own for each install: two installs from one build tree to
# different prefixes may run at the same time.
string(RANDOM LENGTH 16 stage)
set(stage "${vexlor_stage}/manual-${stage}")
file(WRITE "${stage}/vexlor.1" "${page}")
vexlor_absolute(man1 "${vexlor_mandir}/man1")
file(INSTALL DESTINATION "${man1}" TYPE FILE FILES "${stage}/vexlor.1")
file(REMOVE_RECURSE "${stage}")
