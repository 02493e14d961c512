#include "crypto/vrg.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexlor {
namespace {

std::vector<std::uint8_t> draw(VRG& g, int n) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
  g.getRandomData(out.data(), n);
  return out;
}

TEST(Vrg, SameSeedsGiveSameOutput) {
  const std::uint8_t seed[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  VRG a, b;
  a.seed(seed, sizeof seed);
  b.seed(seed, sizeof seed);
  EXPECT_EQ(draw(a, 300), draw(b, 300));
  a.seed(seed, 5);
  b.seed(seed, 5);
  EXPECT_EQ(draw(a, 17), draw(b, 17));
}

TEST(Vrg, DrawBeforeAnySeedingSeedsItself) {
  VRG g;
  const std::vector<std::uint8_t> bytes = draw(g, 16);
  EXPECT_GT(g.filled(), 0);
  EXPECT_NE(bytes, std::vector<std::uint8_t>(16, 0));
}

TEST(Vrg, DifferentSeedsDiffer) {
  const std::uint8_t s1[4] = {1, 2, 3, 4}, s2[4] = {1, 2, 3, 5};
  VRG a, b;
  a.seed(s1, 4);
  b.seed(s2, 4);
  EXPECT_NE(draw(a, 32), draw(b, 32));
}

TEST(Vrg, NoArgumentSeedMixesFreshEntropy) {
  // Clock and process id are the same within a millisecond; the bytes from
  // the operating system are not.
  VRG a, b;
  a.seed();
  b.seed();
  EXPECT_NE(draw(a, 16), draw(b, 16));
}

TEST(Vrg, EmptySeedForcesARefillWithoutTouchingThePool) {
  const std::uint8_t seed[16] = {9};
  VRG a, b;
  a.seed(seed, 16);
  b.seed(seed, 16);
  draw(a, 3);
  draw(b, 3);
  const std::vector<std::uint8_t> poolBefore(a.pool(), a.pool() + VRG::kPoolLength);
  a.seed(seed, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(a.pool(), a.pool() + VRG::kPoolLength), poolBefore);
  // b hands out the rest of its group of eight; a refills at once.
  EXPECT_NE(draw(a, 5), draw(b, 5));
}

TEST(Vrg, DrawsComeInGroupsOfEight) {
  const std::uint8_t seed[16] = {4};
  VRG a, b;
  a.seed(seed, 16);
  b.seed(seed, 16);
  const auto group = draw(a, 8);
  const auto first = draw(b, 3);
  b.seed(seed, 0);  // drops the remaining five of b's group
  const auto next = draw(b, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(group.begin(), group.begin() + 3), first);
  EXPECT_NE(std::vector<std::uint8_t>(group.begin() + 3, group.end()), next);
}

TEST(Vrg, WritePositionWrapsAtThePoolLength) {
  std::vector<std::uint8_t> seed(1000, 7);
  VRG g;
  g.seed(seed.data(), 1000);
  EXPECT_EQ(g.filled(), 1000);
  EXPECT_EQ(g.writePosition(), 1000);
  g.seed(seed.data(), 30);
  EXPECT_EQ(g.filled(), VRG::kPoolLength);
  EXPECT_EQ(g.writePosition(), 1030 % VRG::kPoolLength);
  draw(g, 100);  // refills wrap at the pool end without fault
  EXPECT_LT(g.writePosition(), VRG::kPoolLength);
}

}  // namespace
}  // namespace vexlor
