// The C interface's contract: bad arguments refused without a crash, a
// buffer too small refused before anything is consumed, the codes named,
// the file helpers whole or nothing, and not a byte to the console.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "vexlor/version.h"
#include "vexlor/vexlor.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
const std::string kPhrase = "c api phrase";

// The defaults are filled in first and the iteration count is set after them; the other way round,
// vlk_options_init could undo it.
vlk_options fastOptions() {
  vlk_options options;
  vlk_options_init(&options);
  options.iterations = 100;
  return options;
}

// The buffer is made as large as vlk_encrypt_bound announces and then cut to the size the call
// reports, so callers get exactly the container. The check is an EXPECT because the fatal ASSERT
// forms only compile in functions that return void.
Bytes sealed(const Bytes& plain) {
  Bytes container(vlk_encrypt_bound(plain.size()));
  std::size_t size = 0;
  EXPECT_EQ(vlk_encrypt_memory(plain.data(), plain.size(), kPhrase.data(), kPhrase.size(), 100,
                               container.data(), container.size(), &size), VLK_OK);
  container.resize(size);
  return container;
}

// The locals ahead of the table hold valid arguments, so an entry can spoil one of them and leave
// the rest in order. A few entries spoil two at once, such as the final call with neither a handle
// nor an out_size.
TEST(CInterface, NullPointersAndZeroLengthsAreBadArguments) {
  const Bytes plain = {1, 2, 3};
  const Bytes container = sealed(plain);
  Bytes out(1000);
  std::size_t size = 0;
  std::size_t used = 0;
  std::uint8_t digest[20];
  vlk_encryptor* e = nullptr;
  vlk_decryptor* d = nullptr;
  const char* p = kPhrase.data();
  const std::size_t n = kPhrase.size();
  // The calls are wrapped in lambdas so that none runs until the loop below, which can then name
  // the entry that failed. They capture by reference, hence size, used, e and d are shared between
  // entries and must stay in scope until the loop is done.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"encrypt: no plain", [&] { return vlk_encrypt_memory(nullptr, 3, p, n, 100, out.data(), out.size(), &size); }},
      {"encrypt: no phrase", [&] { return vlk_encrypt_memory(plain.data(), 3, nullptr, n, 100, out.data(), out.size(), &size); }},
      {"encrypt: empty phrase", [&] { return vlk_encrypt_memory(plain.data(), 3, p, 0, 100, out.data(), out.size(), &size); }},
      {"encrypt: no out", [&] { return vlk_encrypt_memory(plain.data(), 3, p, n, 100, nullptr, out.size(), &size); }},
      {"encrypt: no out_size", [&] { return vlk_encrypt_memory(plain.data(), 3, p, n, 100, out.data(), out.size(), nullptr); }},
      {"decrypt: no container", [&] { return vlk_decrypt_memory(nullptr, 10, p, n, out.data(), out.size(), &size); }},
      {"decrypt: no phrase", [&] { return vlk_decrypt_memory(container.data(), container.size(), nullptr, n, out.data(), out.size(), &size); }},
      {"decrypt: no out", [&] { return vlk_decrypt_memory(container.data(), container.size(), p, n, nullptr, 10, &size); }},
      {"decrypt: no out_size", [&] { return vlk_decrypt_memory(container.data(), container.size(), p, n, out.data(), out.size(), nullptr); }},
      {"test: no container", [&] { return vlk_test_memory(nullptr, 10); }},
      {"verify: no phrase", [&] { return vlk_verify_memory(container.data(), container.size(), nullptr, 0); }},
      {"recover: no lost_count", [&] { return vlk_recover_memory(container.data(), container.size(), p, n, out.data(), out.size(), &size, nullptr, 0, nullptr); }},
      {"recover: no lost with room", [&] { std::size_t c = 0; return vlk_recover_memory(container.data(), container.size(), p, n, out.data(), out.size(), &size, nullptr, 3, &c); }},
      {"md5: no digest", [&] { return vlk_md5(plain.data(), 3, nullptr); }},
      {"sha1: no data", [&] { return vlk_sha1(nullptr, 3, digest); }},
      {"encryptor: no handle", [&] { return vlk_encryptor_new(nullptr, p, n, nullptr); }},
      {"encryptor: empty phrase", [&] { return vlk_encryptor_new(&e, p, 0, nullptr); }},
      {"update: no handle", [&] { return vlk_encrypt_update(nullptr, plain.data(), 3, out.data(), out.size(), &size); }},
      {"final: no out_size", [&] { return vlk_encrypt_final(nullptr, out.data(), out.size(), nullptr); }},
      {"decryptor: no phrase", [&] { return vlk_decryptor_new(&d, nullptr, 0, nullptr); }},
      {"decrypt update: no handle", [&] { return vlk_decrypt_update(nullptr, container.data(), 3, &used, out.data(), out.size(), &size); }},
      {"decrypt final: no handle", [&] { return vlk_decrypt_final(nullptr); }},
      {"encrypt file: no input", [&] { return vlk_encrypt_file(nullptr, "/tmp/x", p, n, nullptr, 0); }},
      {"decrypt file: unknown flag", [&] { return vlk_decrypt_file("/tmp/x", "/tmp/y", p, n, nullptr, 8); }},
  };
  // The entry with flag 8 names /tmp/x, which this test never creates, and still wants
  // VLK_ERR_BAD_ARGUMENT rather than VLK_ERR_IO: the flags have to be checked before the input is
  // opened.
  for (const auto& [what, call] : calls) EXPECT_EQ(call(), VLK_ERR_BAD_ARGUMENT) << what;
  // A refused constructor must leave the caller's handle null, which is also why there is nothing
  // to free here.
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(d, nullptr);
  // Zero lengths where they make sense are no fault: the empty plain text
  // and its digest.
  EXPECT_EQ(vlk_md5(nullptr, 0, digest), VLK_OK);
  // An empty vector may give a null data(), so sealed can pass a null plain pointer with length 0.
  // Opening the result needs no output room: a null buffer is accepted with capacity 0, though
  // refused with capacity 10 in the table.
  Bytes empty = sealed({});
  EXPECT_EQ(vlk_decrypt_memory(empty.data(), empty.size(), p, n, nullptr, 0, &size), VLK_OK);
  EXPECT_EQ(size, 0u);
}

TEST(CInterface, EveryCodeHasADistinctName) {
  std::set<std::string> names;
  // The loop counts upward from VLK_ERR_STATE, so it relies on that being the lowest code and on
  // the codes having no gaps. A new code below it must take over as the start here, or it goes
  // unchecked.
  for (int code = VLK_ERR_STATE; code <= VLK_OK; ++code) {
    ASSERT_NE(vlk_strerror(code), nullptr);
    names.insert(vlk_strerror(code));
  }
  // The set drops repeated texts, so two codes with the same text make it too small. With VLK_OK
  // as 0, a lowest code of -11 would mean 12 passes and 1 - (-11) = 12 names.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(1 - VLK_ERR_STATE));
  for (const int unknown : {1, -12, -1000, 1 << 30}) EXPECT_NE(vlk_strerror(unknown), nullptr);
  EXPECT_STREQ(vlk_version(), kVersion);
}

TEST(CInterface, ABufferTooSmallTakesNothing) {
  const Bytes plain = testing::randomBytes(70000, 4);
  // The bound is exact for this size, not just an upper limit: 70000 bytes make two blocks of
  // 30004 and one of 9992, and the finished container fills the bound to the byte.
  EXPECT_EQ(vlk_encrypt_bound(plain.size()), sealed(plain).size());
  Bytes out(vlk_encrypt_bound(plain.size()));
  std::size_t size = 0;
  EXPECT_EQ(vlk_encrypt_memory(plain.data(), plain.size(), kPhrase.data(), kPhrase.size(), 100,
                               out.data(), out.size() - 1, &size), VLK_ERR_OUTPUT_TOO_SMALL);

  const vlk_options options = fastOptions();
  vlk_encryptor* e = nullptr;
  ASSERT_EQ(vlk_encryptor_new(&e, kPhrase.data(), kPhrase.size(), &options), VLK_OK);
  const std::size_t bound = vlk_encrypt_update_bound(e, plain.size());
  // The refused call is repeated with the same input and one byte more room. If the first try had
  // taken in some of the plain text, it would be in the container twice and the comparison at the
  // end would fail.
  ASSERT_EQ(vlk_encrypt_update(e, plain.data(), plain.size(), out.data(), bound - 1, &size),
            VLK_ERR_OUTPUT_TOO_SMALL);
  ASSERT_EQ(vlk_encrypt_update(e, plain.data(), plain.size(), out.data(), bound, &size), VLK_OK);
  // The output of the update is copied away here because vlk_encrypt_final writes to the start of
  // the same buffer.
  Bytes container(out.begin(), out.begin() + static_cast<long>(size));
  const std::size_t last = vlk_encrypt_update_bound(e, 0);
  ASSERT_EQ(vlk_encrypt_final(e, out.data(), last - 1, &size), VLK_ERR_OUTPUT_TOO_SMALL);
  ASSERT_EQ(vlk_encrypt_final(e, out.data(), last, &size), VLK_OK);
  container.insert(container.end(), out.begin(), out.begin() + static_cast<long>(size));
  // A refused final can be tried again, as just shown, but a successful one finishes the
  // encryptor, and a further call gives VLK_ERR_STATE even with enough room.
  EXPECT_EQ(vlk_encrypt_final(e, out.data(), last, &size), VLK_ERR_STATE);
  vlk_encryptor_free(e);

  Bytes back(plain.size());
  EXPECT_EQ(vlk_decrypt_memory(container.data(), container.size(), kPhrase.data(), kPhrase.size(),
                               back.data(), back.size() - 1, &size), VLK_ERR_OUTPUT_TOO_SMALL);
  ASSERT_EQ(vlk_decrypt_memory(container.data(), container.size(), kPhrase.data(), kPhrase.size(),
                               back.data(), back.size(), &size), VLK_OK);
  EXPECT_EQ(back, plain);
}

TEST(CInterface, DecryptorStopsShortOfACutContainer) {
  const Bytes plain = testing::randomBytes(40000, 8);
  const Bytes container = sealed(plain);
  vlk_decryptor* d = nullptr;
  // No options are passed, although the container was sealed with 100 iterations: the reading side
  // does not need to be told the count.
  ASSERT_EQ(vlk_decryptor_new(&d, kPhrase.data(), kPhrase.size(), nullptr), VLK_OK);
  Bytes out(plain.size());
  std::size_t used = 0;
  std::size_t size = 0;
  // The 40000 bytes make blocks of 30004 and 9996, and the missing 10 bytes cut into the second.
  // An incomplete block is no error for update, since more input could follow; vlk_decrypt_final,
  // which says that none will, reports the truncation.
  ASSERT_EQ(vlk_decrypt_update(d, container.data(), container.size() - 10, &used, out.data(),
                               out.size(), &size), VLK_OK);
  EXPECT_EQ(size, 30004u);  // the first block only: the second is not whole
  EXPECT_EQ(vlk_decrypt_final(d), VLK_ERR_TRUNCATED);
  vlk_decryptor_free(d);
}

TEST(CInterface, FileHelpersPutTheOutputInPlaceWholeOrNotAtAll) {
  testing::TempDir dir;
  const std::string plainFile = dir.file("plain.txt");
  const std::string containerFile = dir.file("plain.vlk");
  const std::string backFile = dir.file("back.txt");
  const Bytes plain = testing::randomBytes(45000, 2);
  testing::writeFile(plainFile, plain);
  const vlk_options options = fastOptions();
  const char* p = kPhrase.data();
  const std::size_t n = kPhrase.size();
  ASSERT_EQ(vlk_encrypt_file(plainFile.c_str(), containerFile.c_str(), p, n, &options, 0), VLK_OK);
  ASSERT_EQ(vlk_decrypt_file(containerFile.c_str(), backFile.c_str(), p, n, nullptr, 0), VLK_OK);
  EXPECT_EQ(testing::readFile(backFile), plain);

  // No replacing without VLK_REPLACE; the old file stays as it was.
  testing::writeText(backFile, "old");
  EXPECT_EQ(vlk_decrypt_file(containerFile.c_str(), backFile.c_str(), p, n, nullptr, 0), VLK_ERR_EXISTS);
  EXPECT_EQ(testing::readText(backFile), "old");
  // A failed run leaves the old file, and no temporary beside it.
  EXPECT_EQ(vlk_decrypt_file(containerFile.c_str(), backFile.c_str(), "wrong", 5, nullptr, VLK_REPLACE),
            VLK_ERR_WRONG_PHRASE);
  EXPECT_EQ(testing::readText(backFile), "old");
  // From here on the container on disk lacks its last byte, and the later calls that read it
  // depend on that. The 45000 bytes make two blocks, so the first is still whole, yet no file
  // holding just that block may appear.
  Bytes cut = testing::readFile(containerFile);
  cut.resize(cut.size() - 1);
  testing::writeFile(containerFile, cut);
  const std::string fresh = dir.file("fresh.txt");
  EXPECT_EQ(vlk_decrypt_file(containerFile.c_str(), fresh.c_str(), p, n, nullptr, 0), VLK_ERR_TRUNCATED);
  EXPECT_FALSE(testing::fileExists(fresh));
  EXPECT_EQ(testing::listDir(dir.path()).size(), 3u) << "a temporary file was left";
  EXPECT_EQ(vlk_decrypt_file(dir.file("missing").c_str(), fresh.c_str(), p, n, nullptr, 0), VLK_ERR_IO);
  ASSERT_EQ(vlk_decrypt_file(containerFile.c_str(), backFile.c_str(), p, n, nullptr, VLK_REPLACE),
            VLK_ERR_TRUNCATED);
  EXPECT_EQ(testing::readText(backFile), "old");
}

// The library prints nothing: every call, good input and bad, leaves the
// console alone.
TEST(CInterface, NothingReachesTheConsole) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const Bytes plain = testing::randomBytes(31000, 6);
  Bytes container = sealed(plain);
  Bytes out(plain.size());
  std::size_t size = 0;
  (void)vlk_decrypt_memory(container.data(), container.size(), "no", 2, out.data(), out.size(), &size);
  (void)vlk_test_memory(container.data(), container.size());
  container[300] ^= 1;
  (void)vlk_decrypt_memory(container.data(), container.size(), kPhrase.data(), kPhrase.size(),
                           out.data(), out.size(), &size);
  (void)vlk_verify_memory(container.data(), 100, kPhrase.data(), kPhrase.size());
  std::size_t lost = 0;
  (void)vlk_recover_memory(container.data(), container.size(), kPhrase.data(), kPhrase.size(),
                           out.data(), out.size(), &size, nullptr, 0, &lost);
  // Both captures end before the checks, because googletest prints failures to stdout: while the
  // capture runs, a failure text would be swallowed instead of shown.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace vexlor
