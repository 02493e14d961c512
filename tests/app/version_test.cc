// The version has one source, the project version the build generates into
// vexlor/version.h; the banners are built from it.  The manual pages are
// written by hand, so their title lines are compared with the generated number:
// a release that bumps one and forgets the other fails here.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/temp_dir.h"
#include "support/test_data.h"
#include "vexlor/version.h"

namespace vexlor {
namespace {

TEST(Version, ManualPageTitlesNameTheGeneratedVersion) {
  const struct {
    const char* page;
    const char* title;  // .TH <title> <date> "<name> <version>" ...
    const char* name;
  } pages[] = {{"docs/vexlor.1", "VEXLOR 1", "vexlor"}, {"docs/libvexlor.3", "LIBVEXLOR 3", "libvexlor"}};
  for (const auto& p : pages) {
    const std::string page = testing::readText(testing::dataPath(std::string("../../") + p.page));
    std::smatch title;
    const std::regex line(std::string(R"re((^|\n)\.TH )re") + p.title + R"re( \S+ ")re" + p.name + R"re( ([^"]*)")re");
    ASSERT_TRUE(std::regex_search(page, title, line)) << "no title line in " << p.page;
    EXPECT_EQ(title[2].str(), kVersion) << p.page;
  }
}

}  // namespace
}  // namespace vexlor
