#include "scrub/scrub.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace scrub = rudivedava::scrub;

namespace {

// One process-wide registry: each test uses secrets of its own.
TEST(Scrub, ReplacesRegisteredSecretsAndKeepsTheFloor) {
  scrub::register_secret("hunter22-long");
  scrub::register_secret("short7x");  // under 8 bytes: never registered
  EXPECT_EQ(scrub::scrub("camera refused hunter22-long twice: hunter22-long"),
            "camera refused <redacted> twice: <redacted>");
  EXPECT_EQ(scrub::scrub("password short7x was wrong"), std::nullopt);
  EXPECT_EQ(scrub::scrubbed("nothing here"), "nothing here");
}

TEST(Scrub, AddressesLoseTheirCredentialsEvenWhenTooShortToRegister) {
  EXPECT_EQ(scrub::scrub("cannot open rtsp://admin:pw1@192.0.2.7:554/live: refused"),
            "cannot open rtsp://<redacted>@192.0.2.7:554/live: refused");
  EXPECT_EQ(scrub::scrub("\"onvif:http://u:p@[fe80::1]/onvif\" and http://x/?token=abc"),
            "\"onvif:http://<redacted>@[fe80::1]/onvif\" and http://x/?token=<redacted>");
  EXPECT_EQ(scrub::scrub("rtsp://192.0.2.7/live is fine"), std::nullopt);
}

TEST(Scrub, ALongerSecretContainingAShorterOneGoesWhole) {
  scrub::register_secret("abcdefgh");
  scrub::register_secret("abcdefgh-and-more");
  EXPECT_EQ(scrub::scrubbed("x abcdefgh-and-more y"), "x <redacted> y");
}

TEST(Scrub, KeepsOnlyTheNewest64FromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) scrub::register_secret("thread-" + std::to_string(t) + "-secret-" + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(scrub::count(), scrub::kMaxSecrets);
  scrub::register_secret("the-newest-secret");
  EXPECT_EQ(scrub::scrubbed("the-newest-secret"), "<redacted>");
  // Registering again refreshes rather than duplicates.
  scrub::register_secret("the-newest-secret");
  EXPECT_EQ(scrub::count(), scrub::kMaxSecrets);
}

// Each case registers values of its own, so the shared registry serves them all.
TEST(Scrub, OverlappingAdjacentAndContainedOccurrencesGiveOneMarker) {
  scrub::register_secret("adjacent-secret");
  scrub::register_secret("qqqqqqqq");
  scrub::register_secret("left-mid1");
  scrub::register_secret("mid1-right");
  scrub::register_secret("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // four é
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"x adjacent-secretadjacent-secret y", "x <redacted> y"},
      {"a qqqqqqqqqqqq b", "a <redacted> b"},
      {"x left-mid1-right y", "x <redacted> y"},
      {"adjacent-secret, then adjacent-secret.", "<redacted>, then <redacted>."},
      {"caf\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9!", "caf<redacted>!"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub::scrubbed(c.text), c.want) << c.text;
  EXPECT_EQ(scrub::scrub("nothing registered occurs here"), std::nullopt);
  EXPECT_EQ(scrub::scrub(""), std::nullopt);
  // The address pass still runs after the secrets are replaced.
  EXPECT_EQ(scrub::scrubbed("left-mid1 at http://u:pw@host/"), "<redacted> at http://<redacted>@host/");
}

TEST(Scrub, ASecondRegistrationKeepsItsPlaceForEviction) {
  std::vector<std::string> held;
  for (int i = 0; i < 64; ++i) held.push_back("evict-order-" + std::to_string(i) + "-value");
  for (const auto& s : held) scrub::register_secret(s);
  scrub::register_secret(held[0]);  // not moved to the back
  scrub::register_secret("the-65th-distinct-value");
  EXPECT_EQ(scrub::scrubbed(held[0]), held[0]);  // the oldest went first
  EXPECT_EQ(scrub::scrubbed(held[1]), "<redacted>");
  EXPECT_EQ(scrub::count(), scrub::kMaxSecrets);
  scrub::register_secret("1234567");  // 7 bytes: never registered
  EXPECT_EQ(scrub::scrubbed("1234567"), "1234567");
  scrub::register_secret("12345678");
  EXPECT_EQ(scrub::scrubbed("12345678"), "<redacted>");
}

}  // namespace
