// What people read after login add, list and remove, and what --json
// writes, from the results the command makes.

#include "cli/login/login.hpp"

#include <gtest/gtest.h>

#include "cli/output.hpp"
#include "json/json.hpp"

namespace rudivedava::cli::login {
namespace {

TEST(LoginText, AddListAndRemove) {
  const logins::Entry saved{"rtsp://10.0.0.5:554/live", "u", "2026-12-28T07:00:00Z", std::nullopt};
  const logins::Entry other{"onvif://cam", "", "", std::nullopt};
  struct Case {
    LoginResult result;
    std::string text;
  } cases[] = {
      {LoginAdded{std::nullopt, saved, false}, "Saved a sign-in for rtsp://10.0.0.5:554/live as u\n"},
      {LoginAdded{LoginCheck{nullptr}, saved, true}, "Replaced the sign-in for rtsp://10.0.0.5:554/live as u\n"},
      {LoginList{{saved, other}}, "rtsp://10.0.0.5:554/live  u  saved 2026-12-28T07:00:00Z\nonvif://cam    saved \n"},
      {LoginList{},
       "No saved camera sign-ins. Add one with `rudivedava login add ADDRESS --user USER --password-stdin`.\n"},
      {LoginRemoved{"rtsp://10.0.0.5:554/live", false}, "Forgot the sign-in for rtsp://10.0.0.5:554/live\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(human(c.result), c.text) << c.text;
}

// The documents scripts read, in the bytes --json writes.
TEST(LoginDocument, AddListAndRemove) {
  const logins::Entry saved{"rtsp://10.0.0.5:554/live", "u", "2026-12-28T07:00:00Z", std::nullopt};
  logins::Entry used = saved;
  used.last_used_at = "2026-12-29T08:00:00Z";
  struct Case {
    LoginResult result;
    std::string document;
  } cases[] = {
      {LoginAdded{std::nullopt, saved, false},
       R"({"login":{"address":"rtsp://10.0.0.5:554/live","saved_at":"2026-12-28T07:00:00Z","user":"u"},"replaced":false})"},
      {LoginAdded{LoginCheck{json::Value{{"id", "onvif://cam"}}}, saved, true},
       R"({"check":{"camera":{"id":"onvif://cam"},"ok":true},"login":{"address":"rtsp://10.0.0.5:554/live",)"
       R"("saved_at":"2026-12-28T07:00:00Z","user":"u"},"replaced":true})"},
      {LoginAdded{LoginCheck{nullptr}, saved, false},
       R"({"check":{"camera":null,"ok":true},"login":{"address":"rtsp://10.0.0.5:554/live","saved_at":"2026-12-28T07:00:00Z",)"
       R"("user":"u"},"replaced":false})"},
      {LoginList{{used}},
       R"({"logins":[{"address":"rtsp://10.0.0.5:554/live","last_used_at":"2026-12-29T08:00:00Z",)"
       R"("saved_at":"2026-12-28T07:00:00Z","user":"u"}],"supported":true})"},
      {LoginList{}, R"({"logins":[],"supported":true})"},
      {LoginRemoved{"rtsp://10.0.0.5:554/live", true}, R"({"removed":"rtsp://10.0.0.5:554/live","secret_forgotten":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::dump(document_of(c.result)), c.document);
}

}  // namespace
}  // namespace rudivedava::cli::login
