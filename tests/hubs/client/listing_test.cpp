// Which cameras each kind's listing shows, and how, from loopback servers
// answering as the real ones do.
#include <gtest/gtest.h>

#include "fixtures/fake_hub.hpp"
#include "hubs/check/check.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::hubs::client {
namespace {

using registry::Hub;
using registry::Kind;
using namespace std::chrono_literals;

Hub hub_of(Kind kind, const rdv_fixtures::HttpServer& server) {
  Hub h;
  h.name = "nvr";
  h.kind = kind;
  h.url = server.url("");
  return h;
}

std::vector<std::string> ids(const std::vector<Listed>& listed) {
  std::vector<std::string> out;
  for (const auto& e : listed) out.push_back(e.id);
  return out;
}

TEST(HubListing, FrigateListsEnabledAllowedCamerasByName) {
  scrub::register_secret("frigate-listing-secret");
  rdv_fixtures::HttpServer server([](const rdv_fixtures::HttpRequest& r) {
    if (r.target == "/api/config")
      return rdv_fixtures::json_answer(200, R"({"cameras":{
          "yard":{"enabled":true,"friendly_name":"  Yard\u0007 "},
          "drive":{"live":{"streams":{"Main":"drive_main"}}},
          "attic":{"enabled":false},
          "bad name":{},
          "frigate-listing-secret":{},
          "hidden":{}},
        "go2rtc":{"streams":{"drive_main":"rtsp://x","yard":"rtsp://y"}}})");
    if (r.target == "/api/profile") return rdv_fixtures::json_answer(200, R"({"allowed_cameras":["yard","drive","bad name","frigate-listing-secret"]})");
    return rdv_fixtures::json_answer(404, "{}");
  });
  auto listed = list(hub_of(Kind::frigate, server), std::nullopt, 0ms);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"drive", "yard"}));
  EXPECT_EQ((*listed)[0].name, "drive");
  EXPECT_EQ((*listed)[1].name, "Yard");
  for (const auto& e : *listed) {
    EXPECT_TRUE(e.online);
    EXPECT_FALSE(e.state.has_value());
    EXPECT_EQ(e.streams, (std::vector<StreamMode>{StreamMode::mjpeg, StreamMode::snapshot, StreamMode::rtsp})) << e.id;
  }
}

TEST(HubListing, FrigateWithoutAProfileListsEveryEnabledCamera) {
  rdv_fixtures::HttpServer server([](const rdv_fixtures::HttpRequest& r) {
    if (r.target == "/api/config") return rdv_fixtures::json_answer(200, R"({"cameras":{"b":{},"a":{"enabled":true}}})");
    return rdv_fixtures::json_answer(404, "{}");
  });
  auto listed = list(hub_of(Kind::frigate, server), std::nullopt, 0ms);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*listed)[0].streams, (std::vector<StreamMode>{StreamMode::mjpeg, StreamMode::snapshot}));
}

TEST(HubListing, Go2rtcListsUsableStreamNamesAndRtspOnlyWhenReachable) {
  scrub::register_secret("go2rtc-listing-secret");
  for (const bool reachable : {true, false}) {
    rdv_fixtures::HttpServer server([reachable](const rdv_fixtures::HttpRequest& r) {
      if (r.target == "/api")
        return rdv_fixtures::json_answer(200, reachable ? R"({"rtsp":{"listen":":8554"}})" : R"({"rtsp":{"listen":"192.0.2.7:8554"}})");
      if (r.target == "/api/streams")
        return rdv_fixtures::json_answer(200, R"({"porch":{},"rtsp://cam":{},"tab\there":{},"go2rtc-listing-secret":{},"attic":{}})");
      return rdv_fixtures::json_answer(404, "{}");
    });
    auto listed = list(hub_of(Kind::go2rtc, server), std::nullopt, 0ms);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(ids(*listed), (std::vector<std::string>{"attic", "porch"}));
    std::vector<StreamMode> streams{StreamMode::mjpeg, StreamMode::snapshot};
    if (reachable) streams.push_back(StreamMode::rtsp);
    EXPECT_EQ((*listed)[0].streams, streams);
    EXPECT_TRUE((*listed)[0].online);

    auto checked = check(hub_of(Kind::go2rtc, server), std::nullopt, 0ms);
    ASSERT_TRUE(checked) << checked.error().message;
    if (reachable) {
      EXPECT_TRUE(checked->warnings.empty());
    } else {
      EXPECT_EQ(checked->warnings,
                std::vector<std::string>{"go2rtc's RTSP server is not reachable from this computer; cameras open as snapshots"});
    }
  }
}

TEST(HubListing, UnifiProtectKeepsTheServersOrderAndValidIds) {
  rdv_fixtures::HttpServer server([](const rdv_fixtures::HttpRequest& r) {
    if (r.target == "/proxy/protect/integration/v1/cameras")
      return rdv_fixtures::json_answer(200, R"([
          {"id":"65AAAAAAAAAAAAAAAAAAAAAA","name":"Gate","state":"CONNECTED"},
          {"id":"too-short","name":"Bad"},
          {"id":"65bbbbbbbbbbbbbbbbbbbbbb","state":"DISCONNECTED"},
          {"id":"65cccccccccccccccccccccc","name":"","state":"connected and then some more words past the limit"}])");
    return rdv_fixtures::json_answer(404, "{}");
  });
  const std::optional<secret::Secret> key =
      secret::Secret::make(Kind::unifi_protect, sys::SecretBuffer(std::string_view("unifi-listing-key-0123456789")));
  auto listed = list(hub_of(Kind::unifi_protect, server), key, 0ms);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(ids(*listed), (std::vector<std::string>{"65aaaaaaaaaaaaaaaaaaaaaa", "65bbbbbbbbbbbbbbbbbbbbbb",
                                                    "65cccccccccccccccccccccc"}));
  EXPECT_EQ((*listed)[0].name, "Gate");
  EXPECT_TRUE((*listed)[0].online);
  EXPECT_EQ((*listed)[1].name, "65bbbbbbbbbbbbbbbbbbbbbb");
  EXPECT_FALSE((*listed)[1].online);
  EXPECT_EQ((*listed)[2].state->size(), 32u);
  EXPECT_FALSE((*listed)[2].online);
  for (const auto& e : *listed) EXPECT_EQ(e.streams, std::vector<StreamMode>{StreamMode::snapshot});
}

// A URL that reaches some other web server (a router's page, a proxy's
// error) is told as such, whatever the page holds.
TEST(HubCheck, AnApiAnswerThatIsNotHomeAssistantsIsSaidToBeSo) {
  struct Case {
    std::string answer;
  };
  const Case cases[] = {
      {rdv_fixtures::http_response(200, "OK", "<!DOCTYPE html><html><body>Router login</body></html>",
                                   "Content-Type: text/html\r\n")},
      {rdv_fixtures::json_answer(200, R"({"message":"API running"})")},
      {rdv_fixtures::json_answer(200, R"({"message":5})")},
      {rdv_fixtures::json_answer(200, R"({"message":"API running."} trailing)")},
      {rdv_fixtures::json_answer(200, R"(["API running."])")},
  };
  const std::optional<secret::Secret> token =
      secret::Secret::make(Kind::home_assistant, sys::SecretBuffer(std::string_view("ha-check-token-0123456789")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    rdv_fixtures::HttpServer server([&](const rdv_fixtures::HttpRequest& r) {
      if (r.target == "/api/") return c.answer;
      return rdv_fixtures::json_answer(404, "{}");
    });
    Hub hub = hub_of(Kind::home_assistant, server);
    auto checked = check(hub, token, 0ms);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message,
              "hub nvr at http://127.0.0.1:" + std::to_string(server.port()) + " did not answer like Home Assistant");
  }
}

}  // namespace
}  // namespace rudivedava::hubs::client
