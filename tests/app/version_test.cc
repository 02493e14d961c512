// The version has one source, the project version the build generates into
// vexlor/version.h; the banners are built from it.  The manual page is
// written by hand, so its title line is compared with the generated number:
// a release that bumps one and forgets the other fails here.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/temp_dir.h"
#include "support/test_data.h"
#include "vexlor/version.h"

namespace vexlor {
namespace {

TEST(Version, ManualPageTitleNamesTheGeneratedVersion) {
  const std::string page = testing::readText(testing::dataPath("../../docs/vexlor.1"));
  // .TH VEXLOR 1 <date> "vexlor <version>" "User Commands"
  std::smatch title;
  ASSERT_TRUE(std::regex_search(page, title, std::regex(R"re((^|\n)\.TH VEXLOR 1 \S+ "vexlor ([^"]*)")re")))
      << "no title line in docs/vexlor.1";
  EXPECT_EQ(title[2].str(), kVersion);
}

}  // namespace
}  // namespace vexlor
