/*
 * Checks minisign key parsing and signature verification against keys and signatures made by the
 * real minisign tool. One temporary folder of fixtures is created before the first test and shared
 * by the whole suite, and each signature gets its own data file in it. The accepting tests feed
 * the same key or signature in as text and as base64 and expect equal results. The refusing test
 * starts from valid signatures, spoils one thing at a time and compares the exact error, so it
 * also shows which check stopped the input.
 */
#include "tally/app/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tally::app::updater {
namespace {

using namespace testing;

class Minisign : public ::testing::Test {
protected:
  // The script fills the folder with the key pairs. `run` throws if it fails, so no test goes on
  // without them.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    run({"sh", (testdata / "make_fixtures.sh").string(), dir_->path.string()});
  }
  static void TearDownTestSuite() { delete dir_; }

  static fs::path keys() { return dir_->path; }
  static PublicKey release_key() { return parse_public_key(to_base64(read_file(keys() / "release.pub"))).value(); }

  // Writes `data` to a file and signs it.
  static std::string signed_by(const std::string& key, const std::string& data, bool legacy) {
    // A fresh number for each call keeps one signature from overwriting another, since `sign`
    // writes its output beside the data file.
    static int n = 0;
    auto file = keys() / ("data-" + std::to_string(n++));
    write_file(file, data);
    return sign(keys(), key, file, legacy);
  }

  static TempDir* dir_;
};
TempDir* Minisign::dir_ = nullptr;

TEST_F(Minisign, ReadsThePublicKeyInEachForm) {
  auto file = read_file(keys() / "release.pub");
  // Everything after the first line, including any newline at its end, so this form also relies on
  // the parser trimming its input.
  auto key_line = file.substr(file.find('\n') + 1);
  auto from_base64 = parse_public_key(to_base64(file));
  ASSERT_TRUE(from_base64) << from_base64.error();
  // 152 characters are 38 groups of four, which means a key file of 112 to 114 bytes.
  EXPECT_EQ(to_base64(file).size(), 152u);
  for (const auto& form : {file, key_line}) {
    auto key = parse_public_key(form);
    ASSERT_TRUE(key) << form;
    EXPECT_EQ(key->key, from_base64->key);
    EXPECT_EQ(key->key_id, from_base64->key_id);
  }
  for (const char* bad : {"", "not a key", "RWQ=", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo="})
    EXPECT_EQ(parse_public_key(bad).error(), "The update public key is not a valid minisign public key") << bad;
}

TEST_F(Minisign, AcceptsLegacyAndPrehashedSignaturesAsTextOrBase64) {
  const std::string data = "the new executable\n";
  for (bool legacy : {false, true}) {
    auto sig = signed_by("release", data, legacy);
    for (const auto& form : {sig, to_base64(sig)}) {
      auto ok = verify_minisign(bytes_of(data), form, release_key());
      ASSERT_TRUE(ok) << (legacy ? "legacy: " : "prehashed: ") << ok.error();
      EXPECT_EQ(*ok, "tallyvane test release");
    }
  }
}

TEST_F(Minisign, RefusesWhatDoesNotVerify) {
  const std::string data = "the new executable\n";
  auto good = signed_by("release", data, false);
  // `getline` drops the newlines and `join` puts them back; `join` reads exactly four entries, so
  // it needs a complete signature.
  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  auto join = [](const std::vector<std::string>& l) { return l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3] + "\n"; };

  // Another key's signature carrying our key id: only the signature check itself can catch it.
  auto other = lines(signed_by("other", data, false));
  auto other_raw = from_base64(other[1]);
  auto ours_raw = from_base64(lines(good)[1]);
  // Bytes 2 to 9 are the key id. The two algorithm bytes before them and the 64 signature bytes
  // after them stay those of the other key.
  std::copy_n(ours_raw.begin() + 2, 8, other_raw.begin() + 2);
  auto forged = other;
  forged[1] = to_base64(other_raw);

  // The file's signature stays valid here, so verification gets past it and fails on the second
  // signature, the one that covers the comment.
  auto changed_comment = lines(good);
  changed_comment[2] = "trusted comment: tallyvane test release, edited";

  struct Case { std::string name; std::string data; std::string sig; std::string error; };
  // Wrong-key cases stop at the key id, before any signature is computed. The truncated one is cut
  // before its fourth line and so fails on its shape.
  const Case cases[] = {
      {"signed by another key", data, signed_by("other", data, false),
       "The update was signed with a different key than this build trusts"},
      {"legacy, another key", data, signed_by("other", data, true),
       "The update was signed with a different key than this build trusts"},
      {"bytes changed after signing", data + "x", good, "The update's signature does not match its contents"},
      {"legacy, bytes changed", "The new executable\n", signed_by("release", data, true),
       "The update's signature does not match its contents"},
      {"another key with our key id", data, join(forged), "The update's signature does not match its contents"},
      {"trusted comment changed", data, join(changed_comment),
       "The update's signature has a trusted comment that does not verify"},
      {"not a signature", data, "hello", "The update's signature is not a valid minisign signature"},
      {"truncated", data, good.substr(0, good.size() / 2), "The update's signature is not a valid minisign signature"},
  };
  for (const auto& c : cases) {
    auto r = verify_minisign(bytes_of(c.data), c.sig, release_key());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tally::app::updater
