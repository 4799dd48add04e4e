/*
 * Checks how the hub client words and sorts HTTP failures, reads Retry-After, cleans names, judges
 * RTSP listen addresses and bounds JSON nesting. The status test sends real requests to a loopback
 * server that answers with whatever status the path names; the other tests call plain functions on
 * literal input. Most tests walk a table whose rows pair an input with its expected outcome, so a
 * new rule is covered by a new row. The text test has to register its secret before it checks what
 * happens to texts holding it.
 */
#include "hubs/client/client.hpp"

#include <gtest/gtest.h>

#include "fixtures/fake_hub.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::hubs::client {
namespace {

using registry::Hub;
using registry::Kind;

// The name is fixed at "nvr" because the sentences expected below spell it out. The user decides
// between two of the 401 wordings: a hub with a user had its password rejected, one without is
// told that it needs one.
Hub hub_of(Kind kind, std::string url, std::optional<std::string> user = std::nullopt) {
  Hub h;
  h.name = "nvr";
  h.kind = kind;
  h.url = std::move(url);
  h.user = std::move(user);
  return h;
}

// Every status of every kind's table, asked of a server that answers with it.
TEST(HubStatus, EveryKindTurnsStatusesIntoItsSentences) {
  rdv_fixtures::HttpServer server([](const rdv_fixtures::HttpRequest& r) {
    // The target is a slash and the status, so "/401" becomes 401.
    const int status = std::stoi(r.target.substr(1));
    // Retry-After goes out with each status, so a row that expects no retry time shows the client
    // leaving the header aside, not a server that sent none.
    return rdv_fixtures::json_answer(status, "{}", "Retry-After: 7\r\n");
  });
  struct Row {
    Kind kind;
    bool user;
    int status;
    // Whether the request is made for camera "front" or for the hub as a whole; for some statuses
    // this changes the sentence, the category and the flags.
    bool camera;
    std::string message;
    // Set to the status where the hub turned the credentials or the address away. Frigate's 403
    // for a single camera leaves it empty, and try_next stays true there, while its 403 without a
    // camera sets it.
    std::optional<std::uint16_t> rejected;
    bool permanent, try_next;
    Category category;
    bool retry;
  };
  const std::string ha = "Home Assistant hub nvr", fr = "Frigate hub nvr", go = "go2rtc hub nvr",
                    un = "UniFi Protect hub nvr";
  // The port is known only once the server runs, so the 404 sentences that quote the URL are put
  // together here.
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string missing = "camera front not found on hub nvr; list cameras with `rudivedava hub cameras nvr`";
  // Home Assistant's 503 shows why camera and hub need rows of their own: with a camera it means
  // that the camera is offline and carries no retry time, without one it means that the hub failed
  // and the 7 seconds are kept.
  const Row rows[] = {
      {Kind::home_assistant, false, 401, true,
       ha + " rejected the access token (HTTP 401); create a long-lived access token (Profile > Security) and add "
            "the hub again",
       401, true, false, Category::operation_failed, false},
      {Kind::home_assistant, false, 403, false,
       ha + " refused access (HTTP 403); after repeated failed logins Home Assistant bans the address until the ban "
            "is removed",
       403, true, false, Category::operation_failed, false},
      {Kind::home_assistant, false, 404, true, missing, {}, true, true, Category::unavailable, false},
      {Kind::home_assistant, false, 404, false,
       ha + " at " + base + " answered HTTP 404 for the things; check that the URL is the Home Assistant server", {}, true,
       true, Category::operation_failed, false},
      {Kind::home_assistant, false, 503, true, "camera front on hub nvr is offline (HTTP 503)", {}, false, true,
       Category::unavailable, false},
      {Kind::home_assistant, false, 503, false, ha + " failed (HTTP 503) while reading the things", {}, false, true,
       Category::unavailable, true},
      {Kind::home_assistant, false, 429, true, ha + " failed (HTTP 429) while reading the things", {}, false, true,
       Category::operation_failed, true},
      {Kind::home_assistant, false, 418, true, ha + " refused the request for the things (HTTP 418)", {}, true, true,
       Category::operation_failed, false},
      {Kind::go2rtc, true, 401, true, go + " rejected the user name or password (HTTP 401)", 401, true, false,
       Category::operation_failed, false},
      {Kind::go2rtc, false, 401, true,
       go + " requires a user name and password (HTTP 401); add it again with --user USER --secret-stdin", 401, true,
       false, Category::operation_failed, false},
      {Kind::go2rtc, false, 403, true, go + " refused access (HTTP 403)", 403, true, false, Category::operation_failed,
       false},
      {Kind::go2rtc, false, 404, false,
       go + " at " + base + " answered HTTP 404 for the things; check that the URL is the go2rtc server", {}, true, true,
       Category::operation_failed, false},
      {Kind::frigate, false, 401, false,
       fr + " requires a sign-in (HTTP 401); add it again with --user USER --secret-stdin", 401, true, false,
       Category::operation_failed, false},
      {Kind::frigate, false, 403, true, fr + " refused access to camera front (HTTP 403)", {}, true, true,
       Category::operation_failed, false},
      {Kind::frigate, false, 403, false, fr + " refused access (HTTP 403)", 403, true, false, Category::operation_failed,
       false},
      {Kind::frigate, false, 500, false, fr + " failed (HTTP 500) while reading the things", {}, false, true,
       Category::operation_failed, true},
      {Kind::unifi_protect, false, 403, true,
       un + " rejected the API key (HTTP 403); create an API key under Settings > Control Plane > Integrations and "
            "add the hub again",
       403, true, false, Category::operation_failed, false},
      {Kind::unifi_protect, false, 404, false,
       un + " at " + base + " answered HTTP 404 for the things; check that the URL is the UniFi Protect server", {}, true,
       true, Category::operation_failed, false},
  };
  for (const Row& row : rows) {
    const Hub hub = hub_of(row.kind, base, row.user ? std::optional<std::string>("admin") : std::nullopt);
    http::Request r;
    r.path = "/" + std::to_string(row.status);
    r.what = "the things";
    auto got = send(hub, connection(hub), r, http::Auth::none(), nullptr,
                    {"the things", row.camera ? std::optional<std::string>("front") : std::nullopt});
    // The trace is set only after this line, so the status is streamed here to tell which row got
    // an answer where a failure was due.
    ASSERT_FALSE(got) << row.status;
    const pump::Failure& f = got.error();
    SCOPED_TRACE(row.message);
    EXPECT_EQ(f.message, row.message);
    EXPECT_EQ(f.rejected, row.rejected);
    EXPECT_EQ(f.permanent, row.permanent);
    EXPECT_EQ(f.try_next, row.try_next);
    EXPECT_EQ(f.category, row.category);
    // Presence is compared first, so that the value is read only in rows that expect one.
    EXPECT_EQ(f.retry_after.has_value(), row.retry);
    if (row.retry) {
      EXPECT_EQ(*f.retry_after, std::chrono::seconds(7));
    }
  }
}

// Surrounding spaces and one leading plus are accepted, so "  +30 " gives 30. A sign alone, a
// fraction, a date and a negative number give nothing, and so does 18446744073709551616, which is
// one more than 64 bits can hold. With "soon" before "5" the result is empty too: the first header
// decides, and a later good one does not rescue it.
TEST(HubStatus, RetryAfterTakesWholeSecondsOfTheFirstHeader) {
  struct Row {
    http::Headers headers;
    std::optional<std::uint64_t> seconds;
  } rows[] = {
      {{{"retry-after", "120"}}, 120},
      {{{"retry-after", "  +30 "}}, 30},
      {{{"retry-after", "-5"}}, std::nullopt},
      {{{"retry-after", "+"}}, std::nullopt},
      {{{"retry-after", "1.5"}}, std::nullopt},
      {{{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
      {{{"retry-after", "18446744073709551616"}}, std::nullopt},
      {{{"retry-after", "soon"}, {"retry-after", "5"}}, std::nullopt},
      {{{"x-other", "5"}}, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(retry_after(row.headers), row.seconds);
}

TEST(HubTexts, CleaningDropsSecretsAndControlsAndCountsCharacters) {
  // Registration has to come first: the calls below expect this text to be cut out of cleaned
  // names and to make a restream name unusable.
  scrub::register_secret("hunter2-secret-value");
  EXPECT_EQ(clean_text("  Door\x01 cam hunter2-secret-value ", 128).find("hunter2"), std::string::npos);
  // The literal is split because a hex escape takes in all hex digits that follow, and "c" is one.
  // The tab and the DEL vanish without leaving a space.
  EXPECT_EQ(clean_text("a\tb\x7f" "c", 128), "abc");
  const std::string long_name(300, 'x');
  EXPECT_EQ(clean_text(long_name, 128).size(), 128u);
  // The limit counts characters, not bytes: each of these takes two bytes, so a limit of 2 keeps
  // four bytes and never cuts a character in half.
  EXPECT_EQ(clean_text("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(clean_text(" \x01\x02 ", 128), "");

  EXPECT_TRUE(restream_name_ok("front_main"));
  EXPECT_FALSE(restream_name_ok("rtsp://cam/stream"));
  EXPECT_FALSE(restream_name_ok(std::string(300, 'a')));
  EXPECT_FALSE(restream_name_ok("a\tb"));
  EXPECT_FALSE(restream_name_ok("x-hunter2-secret-value"));
  EXPECT_FALSE(restream_name_ok(""));
}

TEST(HubTexts, RtspListenIsReachableOnlyWhereItListensForUs) {
  struct Row {
    std::optional<std::string> listen;
    std::string host;
    bool reachable;
    std::uint16_t port;
  } rows[] = {
      {":8554", "192.168.1.5", true, 8554},
      {"127.0.0.1:8554", "localhost", true, 8554},
      {"127.0.0.1:8554", "192.168.1.5", false, 0},
      {"192.168.1.9:8554", "192.168.1.9", false, 0},
      {"[::]:8554", "nvr.local", true, 8554},
      {"[::1]:8554", "127.0.0.1", true, 8554},
      {":0", "x", false, 0},
      {"8554", "x", false, 0},
      {std::nullopt, "x", false, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(rtsp_reachable(row.listen, row.host), std::pair(row.reachable, row.port)) << row.listen.value_or("-");
  }
}

// Nesting is bounded so that a hub's answer of nothing but brackets cannot
// grow a document many times its size; a document at the bound still reads.
TEST(HubJson, ADocumentNestedPastItsBoundIsRefusedAndOneAtItReads) {
  // Two levels give [[1]] for arrays and {"a":{"a":1}} for objects, so the text is well formed at
  // any depth and only the depth can get it refused.
  const auto nested = [](std::size_t levels, bool objects) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
  };
  const auto never = [](const std::vector<std::string>&, std::string_view) { return false; };
  struct Case {
    std::size_t levels;
    bool objects, reads;
  };
  // Both sides of the bound are tried for arrays and for objects, so an off-by-one in either
  // shows. Four million levels make about 8 MB of text, where a reader that recursed without a
  // bound could run out of stack.
  for (const Case c : {Case{kDeepestJson, false, true}, Case{kDeepestJson, true, true},
                       Case{kDeepestJson + 1, false, false}, Case{kDeepestJson + 1, true, false},
                       Case{4'000'000, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.levels << (c.objects ? " objects" : " arrays"));
    EXPECT_EQ(parse_json(nested(c.levels, c.objects), never).has_value(), c.reads);
  }
}

}  // namespace
}  // namespace rudivedava::hubs::client
