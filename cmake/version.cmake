# The program's version: project(VERSION) in the top-level CMakeLists.txt is
# the only place the number is written.  It is generated into
# <build>/generated/vexlor/version.h; a target that prints or checks the
# version links vexlor_version and includes "vexlor/version.h".
#
# configure_file rewrites the header only when its text changes, so a
# reconfigure without a new version rebuilds nothing.
set(VEXLOR_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${VEXLOR_GENERATED_DIR}/vexlor/version.h @ONLY)

add_library(vexlor_version INTERFACE)
target_include_directories(vexlor_version INTERFACE ${VEXLOR_GENERATED_DIR})
