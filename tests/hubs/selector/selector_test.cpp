/*
 * Checks how `hub:` selector text becomes a `Selector` and how a selector is matched with a saved
 * hub. Tables of texts go to `parse`, and the tests compare its fields, its `address()` or the
 * error message that `error_of` returns. The last test saves a hub in a temporary registry and
 * calls `resolve` and `validate`, which find that registry through environment variables. Those
 * variables therefore have to be set before the calls and hold while they run.
 */
#include "hubs/selector/selector.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "hubs/registry/store.hpp"

namespace hubs = rudivedava::hubs;
namespace reg = rudivedava::hubs::registry;
using hubs::Selector;
using hubs::StreamMode;
using rdv_fixtures::error_of;

namespace {

constexpr std::string_view kGrammar =
    "hub selectors look like hub:NAME/CAMERA[?stream=MODE&fps=F]; encode other characters in CAMERA as %XX";

// Spellings differ but the address is one: the scheme comes out in lower case, `stream` before
// `fps`, `stream=auto` is left out, and numbers lose extra zeros, so 2.50 becomes 2.5 and 007
// becomes 7. A `%2f` decodes to a slash inside the camera name and is written back as `%2F`, since
// a bare slash separates hub from camera.
TEST(HubSelector, ParsesToTheCanonicalAddress) {
  struct Case {
    std::string text, name, camera;
    StreamMode stream;
    std::optional<double> fps;
    std::string address;
  };
  const Case cases[] = {
      {"HUB:home/camera.door", "home", "camera.door", StreamMode::automatic, {}, "hub:home/camera.door"},
      {"hub:home/camera.door?fps=2.50&stream=snapshot", "home", "camera.door", StreamMode::snapshot, 2.5,
       "hub:home/camera.door?stream=snapshot&fps=2.5"},
      {"hub:home/camera.door?stream=auto", "home", "camera.door", StreamMode::automatic, {}, "hub:home/camera.door"},
      {"Hub:nvr/front%20door?stream=rtsp", "nvr", "front door", StreamMode::rtsp, {}, "hub:nvr/front%20door?stream=rtsp"},
      {"hub:nvr/a%2fb", "nvr", "a/b", StreamMode::automatic, {}, "hub:nvr/a%2Fb"},
      {"hub:nvr/caf%C3%A9", "nvr", "caf\xC3\xA9", StreamMode::automatic, {}, "hub:nvr/caf%C3%A9"},
      {"hub:nvr/x?fps=007", "nvr", "x", StreamMode::automatic, 7, "hub:nvr/x?fps=7"},
      {"hub:nvr/x?fps=0.01", "nvr", "x", StreamMode::automatic, 0.01, "hub:nvr/x?fps=0.01"},
      {"hub:nvr/x?fps=30.000", "nvr", "x", StreamMode::automatic, 30, "hub:nvr/x?fps=30"},
      {"hub:" + std::string(64, 'n') + "/x", std::string(64, 'n'), "x", StreamMode::automatic, {},
       "hub:" + std::string(64, 'n') + "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Selector s = Selector::parse(c.text);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.camera, c.camera);
    EXPECT_EQ(s.stream, c.stream);
    EXPECT_EQ(s.fps, c.fps);
    EXPECT_EQ(s.address(), c.address);
    EXPECT_EQ(Selector::parse(s.address()), s);
  }
  EXPECT_EQ(Selector::parse("hub:nvr/x?stream=auto"), Selector::parse("hub:nvr/x"));
}

TEST(HubSelector, RefusalsAndTheirMessages) {
  const std::string name_message = "hub names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'";
  const std::string fps_message = "fps must be 0.01..30";
  const std::string long_camera = std::string(257, 'c');
  struct Case {
    std::string text, message;
  };
  // Broken syntax, bad escapes and control characters share the grammar message, while a
  // well-formed selector with a bad hub name or option gets a message of its own. Option names
  // keep their case, so `Stream` is unknown, and an unknown name is quoted up to 32 characters:
  // forty `k` come back as thirty-two.
  const std::vector<Case> cases = {
      {"hub:nvr/front door", std::string(kGrammar)},
      {"hub:nvr/a/b", std::string(kGrammar)},
      {"hub:nvr/caf%C3", std::string(kGrammar)},
      {"hub:nvr/%0A", std::string(kGrammar)},
      {"hub:nvr/%C2%85", std::string(kGrammar)},
      {"hub:nvr/", std::string(kGrammar)},
      {"hub:nvr", std::string(kGrammar)},
      {"hub:nvr/x?", std::string(kGrammar)},
      {"hub:nvr/x?stream", std::string(kGrammar)},
      {"hub:nvr/x?stream=", std::string(kGrammar)},
      {"hub:nvr/x?stream=mjpeg&", std::string(kGrammar)},
      {"hub:nvr/rtsp%3A%2F%2Fhost", std::string(kGrammar)},
      {"hub:nvr/%4", std::string(kGrammar)},
      {"hub:nvr/%zz", std::string(kGrammar)},
      {"hub:nvr/caf\xC3\xA9", std::string(kGrammar)},
      {"hub:nvr/x?fps=1\t", std::string(kGrammar)},
      {"hubx:a/b", std::string(kGrammar)},
      {"hub:\x80x/y", std::string(kGrammar)},
      {"hub:nvr/" + long_camera, std::string(kGrammar)},
      {"hub:.home/x", name_message},
      {"hub:" + std::string(65, 'n') + "/x", name_message},
      {"hub:nvr/x?stream=mjpeg&stream=mjpeg", "duplicate hub selector option stream"},
      {"hub:nvr/x?stream=Snapshot", "hub stream must be auto, mjpeg, snapshot or rtsp"},
      {"hub:nvr/x?Stream=mjpeg", "unknown hub selector option Stream; use stream= or fps="},
      {"hub:nvr/x?" + std::string(40, 'k') + "=1",
       "unknown hub selector option " + std::string(32, 'k') + "; use stream= or fps="},
      {"hub:nvr/x?=1", "unknown hub selector option ; use stream= or fps="},
      {"hub:nvr/x?fps=1&fps=2", "duplicate hub selector option fps"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { Selector::parse(c.text); }), c.message) << c.text;
  // Value and form both count. 0.0100 equals the accepted 0.01 but has four decimals, while 30.000
  // with three passes above. Signs, exponents and a missing digit on either side of the point are
  // refused as well.
  for (std::string fps : {"0.009", "30.001", "0.0100", ".5", "5.", "+5", "1e1", "0", "-1", "1.2.3"})
    EXPECT_EQ(error_of([&] { Selector::parse("hub:nvr/x?fps=" + fps); }), fps_message) << fps;

  EXPECT_EQ(Selector::parse("hub:nvr/" + std::string(256, 'c')).camera.size(), 256u);
  // Meets the length limit exactly: 4 + 64 + 1 characters up to the slash, 256 * 3 for the
  // escapes, 5 for `?fps=` and 182 digits make 1024. The camera still fits, as its limit of 256
  // counts decoded characters.
  std::string longest = "hub:" + std::string(64, 'n') + "/";
  for (int i = 0; i < 256; ++i) longest += "%41";
  longest += "?fps=" + std::string(181, '0') + "1";
  ASSERT_EQ(longest.size(), 1024u);
  EXPECT_EQ(Selector::parse(longest).fps, 1.0);
  // One more zero leaves the value at 1 but makes 1025 characters, so length alone causes the
  // refusal.
  longest.insert(longest.size() - 1, "0");
  EXPECT_EQ(error_of([&] { Selector::parse(longest); }), kGrammar);
}

// A true answer does not promise that the text parses: `hub:` and `Hub:x` count here though
// neither names a camera.
TEST(HubSelector, RecognisesHubSelectors) {
  EXPECT_TRUE(hubs::is_source("hub:"));
  EXPECT_TRUE(hubs::is_source("Hub:x"));
  EXPECT_FALSE(hubs::is_source("hub"));
  EXPECT_FALSE(hubs::is_source("hubx:a/b"));
  EXPECT_FALSE(hubs::is_source("hub:\xA9"));
}

TEST(HubSelector, ResolvesAgainstTheSavedHubs) {
  rdv_fixtures::TempDir tmp;
  reg::Store store(tmp.path());
  reg::Hub protect;
  protect.name = "console";
  protect.kind = reg::Kind::unifi_protect;
  protect.url = "https://console";
  protect.secret = reg::SecretStorage::keychain;
  store.save(protect);
  // `resolve` and `validate` are given no store, so this variable is what leads them to the hub
  // saved above.
  rdv_fixtures::ScopedEnv dir("RUDIVEDAVA_SESSION_DIR", tmp.path().string());

  auto [hub, selector] = hubs::resolve("hub:console/65B2A0F1C3D4E5F60718293A?stream=snapshot&fps=1");
  EXPECT_EQ(hub.name, "console");
  // The camera ID was given in upper-case hexadecimal and comes back in lower case.
  EXPECT_EQ(selector.camera, "65b2a0f1c3d4e5f60718293a");
  EXPECT_EQ(error_of([] { hubs::validate("hub:console/65b2a0f1c3d4e5f60718293a?stream=mjpeg"); }),
            "UniFi Protect hubs take stream=auto, snapshot");
  EXPECT_EQ(error_of([] { hubs::validate("hub:console/front"); }),
            "front is not a UniFi Protect camera ID (24 hexadecimal digits); list cameras with `rudivedava hub cameras "
            "console`");
  EXPECT_EQ(error_of([] { hubs::validate("hub:Console/65b2a0f1c3d4e5f60718293a"); }),
            "hub Console not found; list hubs with `rudivedava hub list`");
  EXPECT_EQ(error_of([] { hubs::validate("hub:console/a b"); }), std::string(kGrammar));

  // An empty variable counts as unset: the default state directory is read.
  rdv_fixtures::TempDir home;
  rdv_fixtures::ScopedEnv state_home("XDG_STATE_HOME", (home.path() / "state").string());
  rdv_fixtures::ScopedEnv empty("RUDIVEDAVA_SESSION_DIR", "");
  // The new state directory holds no hubs yet, so the selector that worked before now fails, which
  // shows that the earlier directory is no longer read.
  EXPECT_EQ(error_of([] { hubs::validate("hub:console/65b2a0f1c3d4e5f60718293a"); }),
            "hub console not found; list hubs with `rudivedava hub list`");
  reg::Store((home.path() / "state" / "rudivedava")).save(protect);
  EXPECT_NO_THROW(hubs::validate("hub:console/65b2a0f1c3d4e5f60718293a"));
}

}  // namespace
