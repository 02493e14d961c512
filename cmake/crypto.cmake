# Crypto code paths.
#
# The primitives have fast paths (SHA extensions, the fused record loops) that
# are chosen at run time from what the CPU reports.  VEXLOR_PORTABLE_CRYPTO
# compiles them out, so the portable C++ is all that runs; CI builds both ways
# and runs the same tests on each (.ci/portable.sh).
option(VEXLOR_PORTABLE_CRYPTO "Use only the portable code paths of the crypto primitives" OFF)

if(VEXLOR_PORTABLE_CRYPTO)
  add_compile_definitions(VEXLOR_PORTABLE_CRYPTO=1)
endif()
