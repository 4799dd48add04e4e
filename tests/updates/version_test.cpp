/*
 * Checks the strict parsers behind the update check: semantic versions and their order, URLs and
 * the links joined to them, and the rule for which links are allowed. Tables of accepted and
 * refused inputs do most of the work. Parsing yields an empty result for bad text, so the loops
 * test that first and print the input when a row fails.
 */
#include <gtest/gtest.h>

#include "updates/version.hpp"

namespace rudivedava::updates {
namespace {

TEST(Version, ParsesStrictSemanticVersions) {
  // 18446744073709551615 is the largest 64-bit unsigned value. The list below has the number after
  // it, which must be refused rather than wrap to 0. Leading zeros are fine in build metadata, as
  // in build.007, but not in numeric pre-release parts such as 01.
  for (const char* ok : {"0.5.0", "1.2.3-rc.1", "1.2.3-0.3.7", "1.2.3-x-y-z.--", "1.2.3+build.007",
                         "1.2.3-beta+exp.sha.5114f85", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(Version::parse(ok)) << ok;
  }
  for (const char* bad : {"v1.2.3", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
                          "1.2.3+a+b", " 1.2.3", "1.2.3 ", "1.2.3-rc.1 ", "18446744073709551616.0.0", "", "1..3",
                          "1.2.3-a_b"}) {
    EXPECT_FALSE(Version::parse(bad)) << bad;
  }
  auto v = Version::parse("1.2.3-rc.7+meta");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->patch, 3u);
  // Two parts, rc and 7: the build metadata after the plus sign is not among them. Numeric parts
  // are held as numbers so that they compare by value.
  ASSERT_EQ(v->pre.size(), 2u);
  EXPECT_EQ(std::get<std::string>(v->pre[0]), "rc");
  EXPECT_EQ(std::get<std::uint64_t>(v->pre[1]), 7u);
}

// Compares neighbours in both directions. The telling pairs are beta.2 before beta.11, which a
// text comparison would reverse, alpha.1 before alpha.beta, since numbers rank below words, and
// rc.1 before the finished 1.0.0.
TEST(Version, OrdersByPrecedence) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = *Version::parse(ascending[i]);
    auto b = *Version::parse(ascending[i + 1]);
    EXPECT_LT(a, b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(b, a) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata takes no part in the comparison.
  EXPECT_EQ(*Version::parse("1.0.0+a"), *Version::parse("1.0.0+b"));
}

// Scheme and host ignore case and are lowered. The path and query may be case-sensitive, so they
// stay as written, with the query kept in path.
TEST(Url, NormalisesSchemeAndAuthorityOnly) {
  auto u = Url::parse("HTTPS://[2001:DB8::A]/Path?Q");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->origin, "https://[2001:db8::a]");
  EXPECT_EQ(u->path, "/Path?Q");
  EXPECT_EQ(u->text, "https://[2001:db8::a]/Path?Q");
  auto bare = Url::parse("https://192.0.2.1");
  ASSERT_TRUE(bare);
  // An address without a path gets "/", which gives join() a slash to work from.
  EXPECT_EQ(bare->path, "/");
  EXPECT_EQ(bare->text, "https://192.0.2.1/");
  for (const char* bad : {"ftp://192.0.2.1/a", "https://user@192.0.2.1/a", "https:///a", "https://192.0.2.1/a b",
                          "https://192.0.2.1/a\\b", "no address", "https://[::1/a", "https://:80/a",
                          "https://192.0.2.1/a\u00a0b", "https://192.0.2.1/\t"}) {
    EXPECT_FALSE(Url::parse(bad)) << bad;
  }
}

// The host is judged by its spelling. Full dotted addresses starting with 127 count, but the short
// form 127.1, a trailing dot and the long spelling of ::1 do not. All the rows parse, so a false
// here means not loopback, not malformed.
TEST(Url, TellsLoopbackHosts) {
  struct Case {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://localhost:8080/list.json", true},  {"http://[::1]/list.json", true},
      {"http://127.1.2.3/list.json", true},       {"http://LOCALHOST/list.json", true},
      {"http://localhost./list.json", false},     {"http://[0:0:0:0:0:0:0:1]/list.json", false},
      {"http://127.1/list.json", false},          {"http://127.0.0.256/list.json", false},
      {"http://128.0.0.1/list.json", false},
  };
  for (const auto& c : cases) {
    auto u = Url::parse(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->loopback, c.loopback) << c.url;
  }
}

TEST(Url, JoinsLinksWithoutResolvingDotSegments) {
  // The query is not part of the base directory: files/app.zip replaces what follows the last
  // slash of the path and gives /dir/files/app.zip.
  auto base = *Url::parse("https://192.0.2.1/dir/releases.json?x=1");
  struct Case {
    const char* link;
    const char* joined;  // null: refused
  } cases[] = {
      {"files/app.zip", "https://192.0.2.1/dir/files/app.zip"},
      {"/app.zip", "https://192.0.2.1/app.zip"},
      {"HTTPS://[2001:DB8::B]/app.zip", "https://[2001:db8::b]/app.zip"},
      {"notes.html?v=2#top", "https://192.0.2.1/dir/notes.html?v=2#top"},
      {"/a:b", "https://192.0.2.1/a:b"},
      {"", nullptr},
      {"//evil.example/app.zip", nullptr},
      {"mailto:someone@example.com", nullptr},
      {"../app.zip", nullptr},
      {"./app.zip", nullptr},
      {"a/./b.zip", nullptr},
      {"./a:b", nullptr},
      {"a b.zip", nullptr},
      {"ftp://192.0.2.1/app.zip", nullptr},
      {"https://192.0.2.1/x/../app.zip", nullptr},
  };
  // Dot segments are refused instead of resolved, even inside an absolute link. A colon in the
  // first segment reads as a scheme, which is why /a:b passes and mailto: does not.
  for (const auto& c : cases) {
    auto j = base.join(c.link);
    if (c.joined) {
      ASSERT_TRUE(j) << c.link;
      EXPECT_EQ(*j, c.joined) << c.link;
    } else {
      EXPECT_FALSE(j) << c.link << " gave " << j.value_or("");
    }
  }
  EXPECT_EQ(*Url::parse("https://192.0.2.1/a/b/list.json")->join("notes.html"), "https://192.0.2.1/a/b/notes.html");
  EXPECT_EQ(*Url::parse("https://192.0.2.1")->join("notes.html"), "https://192.0.2.1/notes.html");
}

// The address is compared as written, so the same site with an upper-case scheme is refused. An
// origin has to be followed by a slash: port 80801 begins with the text of port 8080 but is
// another server, and the bare origin has no path at all.
TEST(LinkRule, AllowsOnlyNormalisedLinksUnderKnownPrefixes) {
  const std::string site(kSitePrefix), pages(kReleasePagesPrefix);
  struct Case {
    std::string address;
    std::optional<std::string> origin;
    bool allowed;
  } cases[] = {
      {site + "notes.html", std::nullopt, true},
      {pages + "tag/v0.6.0", std::nullopt, true},
      {"HTTPS" + site.substr(5) + "notes.html", std::nullopt, false},
      {"http://127.0.0.1:8080/notes.html", std::nullopt, false},
      {"http://127.0.0.1:8080/notes.html", "http://127.0.0.1:8080", true},
      {"http://127.0.0.1:80801/notes.html", "http://127.0.0.1:8080", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", false},
      {"https://elsewhere.example/notes.html", "http://127.0.0.1:8080", false},
      {"not an address", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // A view into the row, which outlives the call.
    std::optional<std::string_view> origin;
    if (c.origin) origin = *c.origin;
    EXPECT_EQ(link_allowed(c.address, origin), c.allowed) << c.address;
  }
}

}  // namespace
}  // namespace rudivedava::updates
