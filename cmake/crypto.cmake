# Crypto code paths and the sources behind them.
#
# The primitives have fast paths (SHA extensions, the fused record loops) that
# are chosen at run time from what the CPU reports.  VEXLOR_PORTABLE_CRYPTO
# compiles them out, so the portable C++ is all that runs; CI builds both ways
# and runs the same tests on each (.ci/portable.sh).
#
# Included before the core library is defined, so the extra sources are
# attached once the top-level list file has created it.
option(VEXLOR_PORTABLE_CRYPTO "Use only the portable code paths of the crypto primitives" OFF)

if(VEXLOR_PORTABLE_CRYPTO)
  add_compile_definitions(VEXLOR_PORTABLE_CRYPTO=1)
endif()

set(VEXLOR_CRYPTO_EXTRA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../src/crypto/crypto_paths.cc
  ${CMAKE_CURRENT_LIST_DIR}/../src/crypto/dual_digest.cc
  ${CMAKE_CURRENT_LIST_DIR}/../src/crypto/fused_blocks.cc
  ${CMAKE_CURRENT_LIST_DIR}/../src/crypto/key_mix.cc
  ${CMAKE_CURRENT_LIST_DIR}/../src/crypto/sha1_shani.cc
  ${CMAKE_CURRENT_LIST_DIR}/../src/engine/record_pipeline.cc
)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
  CALL target_sources vexlor_core PRIVATE ${VEXLOR_CRYPTO_EXTRA_SOURCES})
