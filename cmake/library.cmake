# libvexlor: the layers below the command line as one library, shared
# (libvexlor.so.1) and static (libvexlor.a).
#
# Both are made of the object files the layer libraries compile anyway, so
# each source is compiled once.  Those objects are position independent and
# keep every symbol hidden but the ones vexlor.h and vexlor.hpp mark VLK_API;
# the version script (cmake/libvexlor.map) then keeps the standard library's
# instantiations out of the shared library's dynamic symbol table as well.
#
# In the build tree the program, the tests, the benchmarks and the fuzz
# targets link the static library, which carries the internal symbols they
# need; outside programs link the shared one through Vexlor::vexlor.

# The layers of the library, bottom up; a layer folder added later joins
# them by its target's name.
set(VEXLOR_LIBRARY_LAYERS vexlor_platform vexlor_crypto vexlor_keys)
foreach(layer vexlor_format vexlor_file vexlor_stream vexlor_recovery vexlor_lib)
  if(TARGET ${layer})
    list(APPEND VEXLOR_LIBRARY_LAYERS ${layer})
  endif()
endforeach()

set(vexlor_library_objects "")
foreach(layer ${VEXLOR_LIBRARY_LAYERS})
  set_target_properties(${layer} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${layer} PRIVATE VLK_BUILDING_LIBRARY)
  target_link_libraries(${layer} PRIVATE vexlor_version)
  list(APPEND vexlor_library_objects $<TARGET_OBJECTS:${layer}>)
endforeach()

# What a program that links either library needs at compile and link time.
function(vexlor_library_interface target)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC Threads::Threads)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME vexlor LINKER_LANGUAGE CXX)
endfunction()

add_library(vexlor_library SHARED ${vexlor_library_objects})
vexlor_library_interface(vexlor_library)
set_target_properties(vexlor_library PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION 1
  EXPORT_NAME vexlor
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/libvexlor.map)
target_link_options(vexlor_library PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/libvexlor.map)
# Every symbol the library uses is its own or the system's.  Not in the
# instrumented builds, whose shared objects leave the sanitizer and
# coverage runtimes to the program that loads them.
if(NOT VEXLOR_SANITIZE AND NOT VEXLOR_SANITIZE_THREADS AND NOT VEXLOR_BUILD_FUZZ)
  target_link_options(vexlor_library PRIVATE -Wl,--no-undefined)
endif()

add_library(vexlor_library_static STATIC ${vexlor_library_objects})
vexlor_library_interface(vexlor_library_static)
set_target_properties(vexlor_library_static PROPERTIES EXPORT_NAME vexlor_static)
# The internal headers, for the program and the tests of this tree only.
target_include_directories(vexlor_library_static PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)

add_library(Vexlor::vexlor ALIAS vexlor_library)
add_library(Vexlor::vexlor_static ALIAS vexlor_library_static)
