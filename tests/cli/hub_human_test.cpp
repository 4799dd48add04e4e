// The hub command's results: their texts for people and their documents.

#include <gtest/gtest.h>

#include "cli/hub/hub.hpp"
#include "cli/output.hpp"

namespace rudivedava::hubs::command {
namespace {

TEST(HubTable, PadsByCharactersAndDropsTrailingSpace) {
  // "äöü" is six bytes but three columns; the empty last cell leaves no trailing spaces.
  EXPECT_EQ(table({{"ID", "NAME", "STATE"}, {"a", "äöü", ""}, {"bb", "x", "on"}}),
            "ID  NAME  STATE\n"
            "a   äöü\n"
            "bb  x     on\n");
}

SavedHub saved(std::string name, registry::Kind kind, std::string url, registry::SecretStorage secret) {
  SavedHub h;
  h.name = std::move(name);
  h.kind = kind;
  h.url = std::move(url);
  h.secret = secret;
  return h;
}

TEST(HubHuman, ListSecretCellsFollowTheFirstRuleThatApplies) {
  using registry::Kind;
  using registry::SecretStorage;
  HubList list;
  list.hubs.push_back(saved("a", Kind::home_assistant, "http://h", SecretStorage::keychain));
  list.hubs.back().secret_saved = false;
  list.hubs.push_back(saved("b", Kind::frigate, "http://f", SecretStorage::keychain));
  list.hubs.back().secret_saved = false;
  list.hubs.back().rejected = registry::Rejected{"x", 401};
  list.hubs.push_back(saved("c", Kind::go2rtc, "http://g", SecretStorage::environment));
  list.hubs.back().secret_env = "TOKEN";
  list.hubs.push_back(saved("d", Kind::go2rtc, "http://g", SecretStorage::none));
  list.hubs.push_back(saved("e", Kind::go2rtc, "http://g", SecretStorage::keychain));
  list.hubs.back().secret_saved = true;
  EXPECT_EQ(human(list),
            "NAME  KIND            URL       SECRET\n"
            "a     home_assistant  http://h  keychain (missing)\n"
            "b     frigate         http://f  rejected (HTTP 401)\n"
            "c     go2rtc          http://g  env TOKEN\n"
            "d     go2rtc          http://g  none\n"
            "e     go2rtc          http://g  keychain\n");
  EXPECT_EQ(human(HubList{}),
            "No saved hubs. Add one with: rudivedava hub add-home-assistant NAME --url URL --secret-stdin < token.txt\n");
}

TEST(HubHuman, ResultTextsLeaveOutWhatTheServerDidNotName) {
  HubCheck bare;
  bare.hub = "home";
  bare.product = "Frigate";
  bare.cameras = 2;
  HubCheck named = bare;
  named.product = "Home Assistant";
  named.version = "2024.1";
  named.name = "Flat";
  named.cameras = 0;
  HubAdded unchecked{std::nullopt, std::nullopt, saved("g", registry::Kind::go2rtc, "http://g", {}), true, {}};
  HubAdded checked = unchecked;
  checked.replaced = false;
  checked.check = HubCheck{};
  checked.check->product = "go2rtc";
  checked.check->version = "1.9";
  checked.check->cameras = 3;
  HubCameras cameras;
  cameras.cameras.push_back({"camera.a", "h", "hub:h/camera.a", registry::Kind::home_assistant, "A", false, {}, {}});
  cameras.cameras.push_back({"b", "h", "hub:h/b", registry::Kind::frigate, "B", true, "idle", {}});
  struct Case {
    HubResult result;
    const char* text;
  };
  const Case cases[] = {
      {bare, "Hub home: Frigate, 2 cameras\n"},
      {named, "Hub home: Home Assistant 2024.1 (Flat), 0 cameras\n"},
      // The name as the user gave it, whatever case the list kept.
      {HubRemoved{"home", true, {}, "Home"}, "Removed hub Home\n"},
      {unchecked, "Replaced hub g without checking it; check it with: rudivedava hub test g\n"},
      {checked, "Saved hub g: go2rtc 1.9 at http://g with 3 cameras\nList them with: rudivedava hub cameras g\n"},
      {HubCameras{}, "No hub cameras.\n"},
      {cameras, "ID              NAME  STATE\nhub:h/camera.a  A     offline\nhub:h/b         B     idle\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(human(c.result), c.text) << c.text;
}

// The documents scripts read: every key, null where a value is unknown and
// left out where the hub has no such setting, in the bytes --json writes.
TEST(HubDocument, ResultsWriteTheirMembersAsScriptsReadThem) {
  using registry::Kind;
  SavedHub plain = saved("g", Kind::go2rtc, "http://g", registry::SecretStorage::none);
  SavedHub full = saved("f", Kind::frigate, "https://f", registry::SecretStorage::environment);
  full.certificate = "SHA256:AB";
  full.rejected = registry::Rejected{"2026-01-02T03:04:05Z", 401};
  full.rtsp_port = 8554;
  full.secret_env = "TOKEN";
  full.tls_server_name = "nvr.local";
  full.user = "admin";
  HubCheck tested;
  tested.cameras = 2;
  tested.hub = "f";
  tested.kind = Kind::frigate;
  tested.product = "Frigate";
  tested.warnings = {"slow"};
  HubCheck answered;
  answered.product = "go2rtc";
  answered.version = "1.9";
  struct Case {
    HubResult result;
    const char* document;
  };
  const Case cases[] = {
      {HubList{}, R"({"hubs":[]})"},
      {HubList{{plain, full}},
       R"({"hubs":[{"insecure":false,"kind":"go2rtc","name":"g","secret":"none","url":"http://g"},)"
       R"({"certificate":"SHA256:AB","insecure":false,"kind":"frigate","name":"f","rejected":{"at":"2026-01-02T03:04:05Z","status":401},)"
       R"("rtsp_port":8554,"secret":"environment","secret_env":"TOKEN","tls_server_name":"nvr.local","url":"https://f","user":"admin"}]})"},
      {HubCameras{{{"a", "h", "hub:h/a", Kind::frigate, "A", true, std::nullopt, {StreamMode::mjpeg, StreamMode::rtsp}}}, {"w"}},
       R"({"cameras":[{"camera":"a","hub":"h","id":"hub:h/a","kind":"frigate","name":"A","online":true,"state":null,)"
       R"("streams":["mjpeg","rtsp"]}],"warnings":["w"]})"},
      {tested, R"({"cameras":2,"hub":"f","kind":"frigate","name":null,"ok":true,"product":"Frigate","version":null,"warnings":["slow"]})"},
      {HubAdded{Certificate{"SHA256:AB", "pinned"}, answered, plain, false, {}},
       R"({"certificate":{"fingerprint":"SHA256:AB","trust":"pinned"},"check":{"cameras":0,"name":null,"ok":true,)"
       R"("product":"go2rtc","version":"1.9","warnings":[]},"hub":{"insecure":false,"kind":"go2rtc","name":"g","secret":"none",)"
       R"("url":"http://g"},"replaced":false,"warnings":[]})"},
      {HubAdded{std::nullopt, std::nullopt, plain, true, {"old item kept"}},
       R"({"hub":{"insecure":false,"kind":"go2rtc","name":"g","secret":"none","url":"http://g"},"replaced":true,"warnings":["old item kept"]})"},
      {HubRemoved{"home", false, {}, "Home"}, R"({"removed":"home","secret_forgotten":false,"warnings":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::dump(cli::document_of(c.result)), c.document);
}

}  // namespace
}  // namespace rudivedava::hubs::command
