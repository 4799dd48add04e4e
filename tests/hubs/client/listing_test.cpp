// Which cameras each kind's listing shows, and how, from loopback servers
// answering as the real ones do.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "fixtures/fake_hub.hpp"
#include "hubs/check/check.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::hubs::client {
namespace {

using registry::Hub;
using registry::Kind;
using namespace std::chrono_literals;

// The hub holds just the address as text, so the server has to stay alive for as long as requests
// are made through the hub.
Hub hub_of(Kind kind, const rdv_fixtures::HttpServer& server) {
  Hub h;
  h.name = "nvr";
  h.kind = kind;
  h.url = server.url("");
  return h;
}

// Keeps the order of the listing, so comparing the result checks the order as well as the
// selection.
std::vector<std::string> ids(const std::vector<Listed>& listed) {
  std::vector<std::string> out;
  for (const auto& e : listed) out.push_back(e.id);
  return out;
}

// Of six cameras two remain. "attic" is disabled, "hidden" is not among the allowed ones, "bad
// name" has a space, and one name is a registered secret. The server gives "yard" first, yet
// "drive" leads the result because the listing is sorted.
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
    // The profile allows "bad name" and the secret as well, so their absence from the listing
    // comes from the names themselves and not from the profile.
    if (r.target == "/api/profile") return rdv_fixtures::json_answer(200, R"({"allowed_cameras":["yard","drive","bad name","frigate-listing-secret"]})");
    return rdv_fixtures::json_answer(404, "{}");
  });
  auto listed = list(hub_of(Kind::frigate, server), std::nullopt, 0ms);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"drive", "yard"}));
  // A camera without a friendly name is shown under its id. The friendly name of "yard" loses its
  // outer spaces and its control character.
  EXPECT_EQ((*listed)[0].name, "drive");
  EXPECT_EQ((*listed)[1].name, "Yard");
  for (const auto& e : *listed) {
    EXPECT_TRUE(e.online);
    EXPECT_FALSE(e.state.has_value());
    // Both offer RTSP, but by different ways: "drive" through its live stream "drive_main", "yard"
    // because a restream carries the camera's own name.
    EXPECT_EQ(e.streams, (std::vector<StreamMode>{StreamMode::mjpeg, StreamMode::snapshot, StreamMode::rtsp})) << e.id;
  }
}

// The profile request gets a 404 here, which is taken as no restriction instead of failing the
// listing. Camera "b" does not say whether it is enabled and counts as enabled.
TEST(HubListing, FrigateWithoutAProfileListsEveryEnabledCamera) {
  rdv_fixtures::HttpServer server([](const rdv_fixtures::HttpRequest& r) {
    if (r.target == "/api/config") return rdv_fixtures::json_answer(200, R"({"cameras":{"b":{},"a":{"enabled":true}}})");
    return rdv_fixtures::json_answer(404, "{}");
  });
  auto listed = list(hub_of(Kind::frigate, server), std::nullopt, 0ms);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"a", "b"}));
  // The configuration names no restreams, so RTSP is not offered.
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
    // A name that looks like a URL, one with a tab and one that is a registered secret are left
    // out; the rest come sorted.
    EXPECT_EQ(ids(*listed), (std::vector<std::string>{"attic", "porch"}));
    std::vector<StreamMode> streams{StreamMode::mjpeg, StreamMode::snapshot};
    // The modes are compared in order, and RTSP comes last.
    if (reachable) streams.push_back(StreamMode::rtsp);
    EXPECT_EQ((*listed)[0].streams, streams);
    EXPECT_TRUE((*listed)[0].online);

    // The same server is asked again through the check, where RTSP out of reach is a warning and
    // not a failure, since the cameras still open as snapshots.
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

// An id comes out in lower case, and the entry whose id is "too-short" is dropped without failing
// the rest of the list.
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
  // Stops the test on a mismatch, because the lines below index three entries.
  ASSERT_EQ(ids(*listed), (std::vector<std::string>{"65aaaaaaaaaaaaaaaaaaaaaa", "65bbbbbbbbbbbbbbbbbbbbbb",
                                                    "65cccccccccccccccccccccc"}));
  EXPECT_EQ((*listed)[0].name, "Gate");
  EXPECT_TRUE((*listed)[0].online);
  // The entry has no name, so its id stands in for one.
  EXPECT_EQ((*listed)[1].name, "65bbbbbbbbbbbbbbbbbbbbbb");
  EXPECT_FALSE((*listed)[1].online);
  // The state text is cut to 32 characters. Beginning with "connected" is not enough to count as
  // online.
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
  // All of these answer HTTP 200, so only the body can tell them apart from Home Assistant: a web
  // page, a message without its full stop, a message that is a number, the right object with text
  // after it, and the right text in an array.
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
    // The server lives inside the loop body, so it is gone before the case its handler refers to
    // changes.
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

// The state list is read as it arrives; a body that is cut short or runs
// over its cap is still told as such, as reading it whole first told it,
// also when what came of it was already no list.
TEST(HubListing, HomeAssistantTellsABodyCutShortOrTooLargeBeforeAnUnreadableList) {
  struct Case {
    std::string name;
    std::function<void(rdv_fixtures::Connection&)> send;
    bool unreadable;  // told as an unreadable list rather than a failed read
  };
  // The handlers below hold this by reference, so it has to outlive them.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const Case cases[] = {
      {"cut short after a start that is no list",
       [&](rdv_fixtures::Connection& c) { c.send(head + "Content-Length: 100000\r\n\r\n{\"entity_id\":\"camera.a\"}"); },
       false},
      {"cut short after a whole list",
       [&](rdv_fixtures::Connection& c) { c.send(head + "Content-Length: 1000\r\n\r\n[{\"entity_id\":\"camera.a\"}]"); },
       false},
      {"over the cap after a start that is no list",
       [&](rdv_fixtures::Connection& c) {
         // A chunked answer announces no length, so the client can notice the excess only while it
         // reads.
         if (!c.send(head + "Transfer-Encoding: chunked\r\n\r\n")) return;
         // Each piece is one chunk of exactly 1 MiB: an opening brace and 1,048,575 spaces, with
         // the size in hex in front. The doubled brace in the format stands for a single one.
         const std::string piece = fmt::format("{:x}\r\n{{{}\r\n", 1 << 20, std::string((1 << 20) - 1, ' '));
         // 65 pieces make 65 MiB, one more than the 64 MiB cap. The client may hang up once it is
         // over the cap, and the failed send then ends the loop.
         for (int i = 0; i < 65 && c.send(piece); ++i) {
         }
       },
       false},
      {"whole, but no list",
       [&](rdv_fixtures::Connection& c) { c.send(rdv_fixtures::json_answer(200, R"({"entity_id":"camera.a"})")); },
       true},
  };
  const std::optional<secret::Secret> token =
      secret::Secret::make(Kind::home_assistant, sys::SecretBuffer(std::string_view("ha-listing-token-0123456789")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This handler writes to the connection itself, so it can announce 1000 bytes and send only
    // 26, which a ready-made answer would not do.
    rdv_fixtures::HttpServer server([&](rdv_fixtures::Connection& connection, const rdv_fixtures::HttpRequest&) {
      c.send(connection);
    });
    const Hub hub = hub_of(Kind::home_assistant, server);
    auto listed = list(hub, token, 0ms);
    ASSERT_FALSE(listed);
    // Only a body that arrived whole is judged as a list. In the other cases the failed read has
    // to win, even where the first byte already ruled out a list.
    if (c.unreadable) {
      EXPECT_EQ(listed.error().message, "Home Assistant hub nvr sent an unreadable list of entity states");
      continue;
    }
    // The failure of reading the same body whole.
    http::Request r;
    r.path = "/api/states";
    r.what = "the entity states";
    // The cap has to match the one the listing reads with, or the failures compared below would
    // differ for the oversized body.
    r.limits.body_cap = 64ull << 20;
    auto answered = exchange(connection(hub), r, http::Auth::none());
    // The head arrives intact in these cases, so the exchange itself succeeds and the failure
    // shows only when the body is read.
    ASSERT_TRUE(answered) << answered.error().message;
    auto whole = read_body(*answered, 64ull << 20);
    ASSERT_FALSE(whole);
    // The expected failure is taken from a real read and not spelled out, so a change in the
    // wording of read failures does not break this test.
    EXPECT_EQ(listed.error().message, whole.error().message);
    EXPECT_EQ(listed.error().permanent, whole.error().permanent);
    EXPECT_EQ(listed.error().try_next, whole.error().try_next);
    EXPECT_EQ(listed.error().category, whole.error().category);
  }
}

}  // namespace
}  // namespace rudivedava::hubs::client
