#include <gtest/gtest.h>
#include <signal.h>

#include "support/pty_session.h"

namespace vexlor {
namespace {

using testing::PtySession;

TEST(HelpPages, LeafThroughAllPagesThenExitWithOne) {
  PtySession s({});
  ASSERT_TRUE(s.waitFor("press '3' for more information"));
  EXPECT_TRUE(s.canonicalOff());
  EXPECT_FALSE(s.echoOn());
  s.type("3");
  ASSERT_TRUE(s.waitFor("press '4' for more"));
  s.type("4");
  ASSERT_TRUE(s.waitFor("press '5' for more"));
  s.type("5");
  ASSERT_TRUE(s.waitFor("press '6' for more"));
  s.type("6");
  ASSERT_TRUE(s.waitFor("press any key to exit."));
  s.type("q");
  EXPECT_EQ(s.wait(), 1);
  EXPECT_TRUE(s.echoOn());
}

TEST(HelpPages, CtrlCRestoresTheTerminal) {
  PtySession s({});
  ASSERT_TRUE(s.waitFor("press '3'"));
  EXPECT_FALSE(s.echoOn());
  s.type("\x03");
  s.wait();
  EXPECT_EQ(s.signalled(), SIGINT);
  EXPECT_TRUE(s.echoOn());
}

}  // namespace
}  // namespace vexlor
