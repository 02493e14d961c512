# The part of the test support that needs no GoogleTest: the container
# layout and the outer-digest repair.  The tests
# and the fuzz targets (which build without GoogleTest) both link it, so it
# is defined once for whichever of them comes first.
include_guard(GLOBAL)

add_library(vexlor_shared_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/outer_digests.cc
)
target_include_directories(vexlor_shared_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(vexlor_shared_test_support PUBLIC vexlor_core)
