#include <fcntl.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/temp_dir.hpp"
#include "sys/fd.hpp"
#include "sys/fingerprint.hpp"
#include "sys/random.hpp"
#include "sys/sha256.hpp"
#include "sys/siphash.hpp"

using namespace rudivedava;

namespace {

const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

}  // namespace

TEST(Sha256, KnownDigestsOneShotAndRunning) {
  EXPECT_EQ(sys::sha256_hex(""), kEmpty);
  EXPECT_EQ(sys::sha256_hex("abc"), kAbc);
  sys::Sha256 running;
  EXPECT_EQ(running.hex(), kEmpty);
  running.update("a");
  running.update(std::string_view("bc"));
  // Reading the digest leaves it open for more bytes.
  EXPECT_EQ(running.hex(), kAbc);
  EXPECT_EQ(running.hex(), kAbc);
  running.update("d");
  EXPECT_EQ(running.hex(), sys::sha256_hex("abcd"));
  sys::Sha256 moved = std::move(running);
  EXPECT_EQ(moved.hex(), sys::sha256_hex("abcd"));
}

TEST(Sha256, OfADescriptorReadToItsEnd) {
  rdv_fixtures::TempDir tmp("rdv-sys");
  // Larger than one read block, and not a multiple of it.
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  sys::Fd fd(::open((tmp / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  sys::write_all(fd.get(), content);
  sys::Fd reread(::open((tmp / "f").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(sys::sha256_hex_of_fd(reread.get()), sys::sha256_hex(content));
  try {
    sys::sha256_hex_of_fd(-1);
    ADD_FAILURE() << "a digest of a closed descriptor";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_error(), EBADF);
  }
}

TEST(RandomHex, FreshLowerCaseDigitsOfTheAskedLength) {
  std::set<std::string> seen;
  for (std::size_t bytes : {1u, 8u, 16u, 256u}) {
    std::string a = sys::random_hex(bytes);
    EXPECT_EQ(a.size(), 2 * bytes);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    if (bytes >= 8) {
      EXPECT_TRUE(seen.insert(a).second);
    }
  }
  EXPECT_EQ(sys::random_hex().size(), 32u);
  EXPECT_NE(sys::random_hex(), sys::random_hex());
  EXPECT_THROW(sys::random_hex(257), Error);
}

// Published FNV-1a 64-bit values: media camera ids and cache folder names
// are made from it, so a changed constant would rename them.
TEST(Fingerprint, MatchesFnv1aReferenceValues) {
  static_assert(sys::fnv1a_64("") == 0xcbf29ce484222325ull);
  EXPECT_EQ(sys::fnv1a_hex(""), "cbf29ce484222325");
  EXPECT_EQ(sys::fnv1a_hex("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(sys::fnv1a_hex("foobar"), "85944171f73967e8");
  static_assert(sys::fnv1a_64("bar", sys::fnv1a_64("foo")) == sys::fnv1a_64("foobar"));
}

// SipHash-1-3: the reference values of a length-prefixed text, the same
// digest however the bytes are split, and a digest read mid-way that the
// state goes on from.
TEST(SipHash13, KnownValuesSplitFeedsAndContinuedState) {
  auto prefixed = [](std::string_view text) {
    rudivedava::sys::SipHash13 h;
    h.write_u64(text.size());
    h.write(text);
    return h.finish();
  };
  EXPECT_EQ(prefixed(""), 0xbd60acb658c79e45ULL);
  EXPECT_EQ(prefixed("abc"), 0x4aa3e4b34416e6c9ULL);
  // Many whole blocks and a tail, fed whole and from odd offsets.
  std::string bytes(1001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xff);
  EXPECT_EQ(prefixed(bytes), 0x28827ce97fef3e4dULL);
  for (std::size_t cut : {3u, 500u, 997u}) {
    rudivedava::sys::SipHash13 h;
    h.write_u64(bytes.size());
    h.write(std::string_view(bytes).substr(0, cut));
    h.write(std::string_view(bytes).substr(cut));
    EXPECT_EQ(h.finish(), 0x28827ce97fef3e4dULL) << "cut at " << cut;
  }

  const std::string text = "a text longer than two blocks of eight bytes";
  rudivedava::sys::SipHash13 whole;
  whole.write(text);
  for (std::size_t cut : {1u, 7u, 8u, 9u, 17u}) {
    rudivedava::sys::SipHash13 parts;
    parts.write(std::string_view(text).substr(0, cut));
    parts.write(std::string_view(text).substr(cut));
    EXPECT_EQ(parts.finish(), whole.finish()) << "cut at " << cut;
  }

  rudivedava::sys::SipHash13 read_early;
  read_early.write("abc");
  const auto first = read_early.finish();
  EXPECT_EQ(read_early.finish(), first) << "reading does not change the state";
  read_early.write_u32(1);
  rudivedava::sys::SipHash13 straight;
  straight.write(std::string("abc\x01\x00\x00\x00", 7));
  EXPECT_EQ(read_early.finish(), straight.finish());
  EXPECT_NE(read_early.finish(), first);
}
