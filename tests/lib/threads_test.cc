// Library objects are independent: many handles alive at once, and eight
// threads each encrypting and decrypting their own data at the same time
// (run under ThreadSanitizer in CI with the other record tests).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "vexlor/vexlor.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

vlk_options fastOptions() {
  vlk_options options;
  // The defaults are filled in first; the other way round they would replace the iteration count.
  vlk_options_init(&options);
  options.iterations = 100;
  return options;
}

TEST(Handles, AHundredAliveAtOnceEachKeepItsOwnStream) {
  constexpr int kHandles = 100;
  const vlk_options options = fastOptions();
  std::vector<vlk_encryptor*> encryptors(kHandles, nullptr);
  std::vector<Bytes> plains(kHandles);
  std::vector<Bytes> containers(kHandles);
  for (int k = 0; k < kHandles; ++k) {
    const std::string phrase = "phrase " + std::to_string(k);
    ASSERT_EQ(vlk_encryptor_new(&encryptors[k], phrase.data(), phrase.size(), &options), VLK_OK) << k;
    // Lengths run from 0 for handle 0 to 69399 for handle 99, so the handles run out of data in
    // different rounds.
    plains[k] = testing::randomBytes(static_cast<std::size_t>(k) * 701, static_cast<std::uint32_t>(k));
  }
  // Interleaved: every handle takes a piece in turn.
  for (std::size_t at = 0; at < 70000; at += 6000) {
    for (int k = 0; k < kHandles; ++k) {
      const Bytes& p = plains[k];
      // A handle whose data has run out still gets an update of 0 bytes, which must succeed.
      const std::size_t n = at < p.size() ? std::min<std::size_t>(6000, p.size() - at) : 0;
      // The bound depends on the handle as well as on n, so it is asked before each call. The
      // output may be shorter, and just the first got bytes are kept.
      Bytes out(vlk_encrypt_update_bound(encryptors[k], n));
      std::size_t got = 0;
      // With n at 0, at may lie beyond the vector's end, so the offset is dropped rather than
      // forming a pointer outside it.
      ASSERT_EQ(vlk_encrypt_update(encryptors[k], p.data() + (n ? at : 0), n, out.data(), out.size(), &got), VLK_OK);
      containers[k].insert(containers[k].end(), out.begin(), out.begin() + static_cast<long>(got));
    }
  }
  for (int k = 0; k < kHandles; ++k) {
    Bytes out(vlk_encrypt_update_bound(encryptors[k], 0));
    std::size_t got = 0;
    ASSERT_EQ(vlk_encrypt_final(encryptors[k], out.data(), out.size(), &got), VLK_OK);
    containers[k].insert(containers[k].end(), out.begin(), out.begin() + static_cast<long>(got));
    vlk_encryptor_free(encryptors[k]);
  }
  std::vector<vlk_decryptor*> decryptors(kHandles, nullptr);
  for (int k = 0; k < kHandles; ++k) {
    const std::string phrase = "phrase " + std::to_string(k);
    // Null options are enough, although the containers were made with 100 iterations.
    ASSERT_EQ(vlk_decryptor_new(&decryptors[k], phrase.data(), phrase.size(), nullptr), VLK_OK);
  }
  for (int k = 0; k < kHandles; ++k) {
    // The spare byte gives handle 0 a buffer that is not empty, and lets one byte too many show up
    // in got instead of as a lack of room.
    Bytes back(plains[k].size() + 1);
    std::size_t used = 0;
    std::size_t got = 0;
    ASSERT_EQ(vlk_decrypt_update(decryptors[k], containers[k].data(), containers[k].size(), &used,
                                 back.data(), back.size(), &got), VLK_OK) << k;
    EXPECT_EQ(used, containers[k].size()) << k;
    back.resize(got);
    EXPECT_EQ(back, plains[k]) << k;
    EXPECT_EQ(vlk_decrypt_final(decryptors[k]), VLK_OK) << k;
    vlk_decryptor_free(decryptors[k]);
  }
}

TEST(Handles, EightThreadsEncryptAndDecryptTheirOwnDataAtOnce) {
  constexpr int kThreads = 8;
  // Each thread writes its own int, so no lock is needed, and the main thread reads them after the
  // joins. A vector of bool would pack the slots into shared words and make the writes race.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while threads run; failures is shared by reference
    // and outlives them through the joins.
    threads.emplace_back([t, &failures] {
      const std::string phrase = "thread " + std::to_string(t);
      for (int round = 0; round < 3; ++round) {
        // Sizes run from 40000 to 46839, so each text spans two blocks, and every thread and round
        // has its own seed.
        const Bytes plain = testing::randomBytes(40000 + static_cast<std::size_t>(t) * 977,
                                                 static_cast<std::uint32_t>(t * 10 + round));
        Bytes container(vlk_encrypt_bound(plain.size()));
        std::size_t size = 0;
        if (vlk_encrypt_memory(plain.data(), plain.size(), phrase.data(), phrase.size(), 100,
                               container.data(), container.size(), &size) != VLK_OK) {
          ++failures[t];
          continue;
        }
        Bytes back(plain.size());
        std::size_t got = 0;
        if (vlk_decrypt_memory(container.data(), size, phrase.data(), phrase.size(), back.data(),
                               back.size(), &got) != VLK_OK || got != plain.size() || back != plain) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace vexlor
