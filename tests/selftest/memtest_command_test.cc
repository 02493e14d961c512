// -memtest: 1000 in-memory round trips.  Each cycle calibrates its key
// derivation for 50 ms and repeats that count to decrypt, so this program
// runs for well over a minute; it is kept apart so it can run alongside the
// others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

TEST(MemoryTestCommand, ThousandCyclesOnOneLine) {
  testing::TempDir dir;
  testing::RunOptions o;
  o.cwd = dir.path();
  o.timeoutSeconds = 280;
  const auto r = testing::runVexlor({"-memtest"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
  // Each line overwrites the one before: carriage returns, no newline.
  EXPECT_EQ(r.out.find('\n'), std::string::npos);
  std::string expected;
  for (int cycle = 1; cycle <= 1000; ++cycle) expected += "test " + std::to_string(cycle) + " output matches.\r";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vexlor
