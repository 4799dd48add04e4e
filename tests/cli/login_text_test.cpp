// What people read after login add, list and remove, from results as the
// command builds them and from ones missing members.

#include "cli/login/login.hpp"

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace rudivedava::cli::login {
namespace {

TEST(LoginText, AddListAndRemove) {
  const LoginCommand add{LoginCommand::Add{"rtsp://10.0.0.5/live", "u", true, false}};
  const LoginCommand list{LoginCommand::List{}};
  const LoginCommand remove{LoginCommand::Remove{"rtsp://10.0.0.5/live"}};
  const json::Value saved = json::parse(R"({"address":"rtsp://10.0.0.5:554/live","last_used_at":null,
      "saved_at":"2026-12-28T07:00:00Z","user":"u"})");
  struct Case {
    const LoginCommand& command;
    json::Value result;
    std::string text;
  } cases[] = {
      {add, {{"login", saved}, {"replaced", false}}, "Saved a sign-in for rtsp://10.0.0.5:554/live as u\n"},
      {add, {{"login", saved}, {"replaced", true}}, "Replaced the sign-in for rtsp://10.0.0.5:554/live as u\n"},
      {add, {{"login", saved}, {"replaced", "yes"}}, "Saved a sign-in for rtsp://10.0.0.5:554/live as u\n"},
      {add, json::Value::object(), "Saved a sign-in for  as \n"},
      {list, {{"logins", json::Value::array({saved, {{"address", "onvif://cam"}, {"user", 7}}})}, {"supported", true}},
       "rtsp://10.0.0.5:554/live  u  saved 2026-12-28T07:00:00Z\nonvif://cam    saved \n"},
      {list, {{"logins", json::Value::array()}, {"supported", true}},
       "No saved camera sign-ins. Add one with `rudivedava login add ADDRESS --user USER --password-stdin`.\n"},
      {list, json::Value::object(),
       "No saved camera sign-ins. Add one with `rudivedava login add ADDRESS --user USER --password-stdin`.\n"},
      {remove, {{"removed", "rtsp://10.0.0.5:554/live"}, {"secret_forgotten", false}}, "Forgot the sign-in for rtsp://10.0.0.5:554/live\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(human(c.command, c.result), c.text) << c.result.dump();
}

}  // namespace
}  // namespace rudivedava::cli::login
