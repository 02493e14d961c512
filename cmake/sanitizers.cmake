# AddressSanitizer and UndefinedBehaviorSanitizer for every target, the test
# programs included.  Included before any target is defined so that the flags
# reach all of them.  A report aborts the process (no recovery), so a test
# that triggers one fails instead of printing a warning nobody reads.
option(VEXLOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VEXLOR_SANITIZE)
  set(VEXLOR_SANITIZE_FLAGS
    -fsanitize=address,undefined
    -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  add_compile_options(${VEXLOR_SANITIZE_FLAGS})
  add_link_options(${VEXLOR_SANITIZE_FLAGS})
  # GCC's flow analysis misreads the instrumented code and warns of
  # uninitialised values inside the standard library (std::regex, std::function);
  # with warnings as errors that would stop the build, and the sanitizer
  # itself is the better judge of such reads.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# ThreadSanitizer, for the record work spread over threads.  It cannot be
# combined with AddressSanitizer, so it is a build of its own.  Reports abort
# the process as above.
option(VEXLOR_SANITIZE_THREADS "Build with ThreadSanitizer" OFF)

if(VEXLOR_SANITIZE_THREADS)
  if(VEXLOR_SANITIZE)
    message(FATAL_ERROR "VEXLOR_SANITIZE and VEXLOR_SANITIZE_THREADS exclude each other")
  endif()
  set(VEXLOR_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${VEXLOR_TSAN_FLAGS})
  add_link_options(${VEXLOR_TSAN_FLAGS})
endif()
