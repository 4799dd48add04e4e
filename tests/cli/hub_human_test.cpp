// The hub command's texts for people, read from result documents.

#include <gtest/gtest.h>

#include "cli/hub/hub.hpp"

namespace rudivedava::hubs::command {
namespace {

TEST(HubTable, PadsByCharactersAndDropsTrailingSpace) {
  // "äöü" is six bytes but three columns; the empty last cell leaves no trailing spaces.
  EXPECT_EQ(table({{"ID", "NAME", "STATE"}, {"a", "äöü", ""}, {"bb", "x", "on"}}),
            "ID  NAME  STATE\n"
            "a   äöü\n"
            "bb  x     on\n");
}

TEST(HubHuman, ListSecretCellsFollowTheFirstRuleThatApplies) {
  const json::Value result = json::parse(R"({"hubs":[
    {"name":"a","kind":"home_assistant","url":"http://h","secret":"keychain","secret_saved":false},
    {"name":"b","kind":"frigate","url":"http://f","secret":"keychain","secret_saved":false,"rejected":{"at":"x","status":401}},
    {"name":"c","kind":"go2rtc","url":"http://g","secret":"environment","secret_env":"TOKEN"},
    {"name":"d","kind":"go2rtc","url":"http://g","secret":"none"},
    {"name":"e","kind":"go2rtc","url":"http://g","secret":"keychain","secret_saved":true}]})");
  EXPECT_EQ(human(HubCommand{HubCommand::List{}}, result),
            "NAME  KIND            URL       SECRET\n"
            "a     home_assistant  http://h  keychain (missing)\n"
            "b     frigate         http://f  rejected (HTTP 401)\n"
            "c     go2rtc          http://g  env TOKEN\n"
            "d     go2rtc          http://g  none\n"
            "e     go2rtc          http://g  keychain\n");
  EXPECT_EQ(human(HubCommand{HubCommand::List{}}, json::parse(R"({"hubs":[]})")),
            "No saved hubs. Add one with: rudivedava hub add-home-assistant NAME --url URL --secret-stdin < token.txt\n");
}

TEST(HubHuman, ResultTextsTreatMissingMembersAsEmpty) {
  struct Case {
    HubCommand command;
    const char* result;
    const char* text;
  };
  const Case cases[] = {
      {{HubCommand::Test{"home"}}, R"({"hub":"home","product":"Frigate","version":null,"name":null,"cameras":2})",
       "Hub home: Frigate, 2 cameras\n"},
      {{HubCommand::Test{"home"}}, R"({"hub":"home","product":"Home Assistant","version":"2024.1","name":"Flat","cameras":0})",
       "Hub home: Home Assistant 2024.1 (Flat), 0 cameras\n"},
      {{HubCommand::Remove{"Home", true}}, R"({"removed":"home"})", "Removed hub Home\n"},
      {{HubCommand::AddGo2rtc{"g", {}, {}}}, R"({"hub":{"name":"g","url":"http://g"},"replaced":true})",
       "Replaced hub g without checking it; check it with: rudivedava hub test g\n"},
      {{HubCommand::AddGo2rtc{"g", {}, {}}},
       R"({"hub":{"name":"g","url":"http://g"},"replaced":false,"check":{"product":"go2rtc","version":"1.9","cameras":3}})",
       "Saved hub g: go2rtc 1.9 at http://g with 3 cameras\nList them with: rudivedava hub cameras g\n"},
      {{HubCommand::Cameras{}}, R"({"cameras":[]})", "No hub cameras.\n"},
      {{HubCommand::Cameras{}},
       R"({"cameras":[{"id":"hub:h/camera.a","name":"A","state":null,"online":false},{"id":"hub:h/b","name":"B","state":"idle","online":true}]})",
       "ID              NAME  STATE\nhub:h/camera.a  A     offline\nhub:h/b         B     idle\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(human(c.command, json::parse(c.result)), c.text) << c.result;
}

}  // namespace
}  // namespace rudivedava::hubs::command
