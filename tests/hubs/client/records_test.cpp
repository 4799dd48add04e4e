// The records hub servers answer with, and the Frigate sign-in.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include <fmt/format.h>

#include "fixtures/fake_hub.hpp"
#include "hubs/frigate/frigate.hpp"
#include "hubs/go2rtc/go2rtc.hpp"
#include "hubs/homeassistant/homeassistant.hpp"
#include "hubs/unifi/unifi.hpp"
#include "sys/secret.hpp"

namespace rudivedava::hubs {
namespace {

// A state comes either as an object or as an array that gives id, state and attributes by
// position. The id is required, and a second "entity_id" or text after the value refuses the
// whole.
TEST(HubRecords, HomeAssistantStatesAndConfiguration) {
  auto s = homeassistant::parse_state(R"({"entity_id":"camera.door","attributes":{"friendly_name":"Door","x":1},"y":2})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->entity_id, "camera.door");
  // A missing state reads as empty text and is no reason to refuse.
  EXPECT_EQ(s->state, "");
  EXPECT_EQ(s->friendly_name, "Door");
  EXPECT_TRUE(homeassistant::parse_state(R"(["camera.a","idle",{"friendly_name":null}])"));
  EXPECT_FALSE(homeassistant::parse_state(R"({"state":"idle"})"));
  EXPECT_FALSE(homeassistant::parse_state(R"({"entity_id":"a","entity_id":"b"})"));
  EXPECT_FALSE(homeassistant::parse_state(R"({"entity_id":"a"} x)"));
  // Repeats in members nobody reads are no reason to refuse.
  EXPECT_TRUE(homeassistant::parse_state(R"({"entity_id":"a","extra":{"k":1,"k":2}})"));
  // Unlike the camera-only reader, this one keeps entities of other kinds, so the light counts.
  auto list = homeassistant::parse_states(R"([{"entity_id":"camera.a"},{"entity_id":"light.b","state":"on"}])");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
}

// The camera-only reader drops everything else while reading; it must give
// what the whole-document reader gives, cameras filtered, and refuse what
// that one refuses, also where the refusal lies in a dropped entity.
TEST(HubRecords, HomeAssistantCameraStatesReadAsTheWholeListWould) {
  struct Case {
    const char* body;
    std::vector<std::string> ids;  // empty with ok false: refused
    // True unless a row says otherwise, so only the refused lists spell it out.
    bool ok = true;
  };
  // Cameras keep the order of the document, so "camera.b" stays ahead of "camera.a". The faulty
  // rows put their fault mostly in lights: a reader that skipped these unread would accept a list
  // which the whole-document reader refuses.
  const Case cases[] = {
      {R"([{"entity_id":"light.a","attributes":{"deep":[[{"x":[1,{"y":2}]}]],"friendly_name":"L"}},
           {"entity_id":"camera.b","state":"idle","attributes":{"big":{"a":[1,2,{"b":3}]},"friendly_name":"B"},"context":{"id":"x"}},
           {"entity_id":"sensor.c","attributes":{"a":{"b":{"c":{}}}}},
           {"entity_id":"camera.a","attributes":{"friendly_name":"A"}}])",
       {"camera.b", "camera.a"}},
      {R"([["camera.c","idle",{"friendly_name":"C","junk":[1]}],["light.d","on"]])", {"camera.c"}},
      {R"([{"entity_id":"light.a","extra":{"k":1,"k":2}},{"entity_id":"camera.z"}])", {"camera.z"}},
      {R"([])", {}},
      {R"([{"entity_id":"light.a","entity_id":"light.b"},{"entity_id":"camera.z"}])", {}, false},
      {R"([{"entity_id":"light.a","attributes":{"friendly_name":"x","friendly_name":"y"}}])", {}, false},
      {R"([{"entity_id":"camera.a"}] [])", {}, false},
      {R"([{"entity_id":"camera.a"},{"state":"on"}])", {}, false},
      {R"([{"entity_id":"light.a","state":7}])", {}, false},
      {R"({"entity_id":"camera.a"})", {}, false},
  };
  for (const auto& c : cases) {
    const auto whole = homeassistant::parse_states(c.body);
    const auto cameras = homeassistant::parse_camera_states(c.body);
    ASSERT_EQ(cameras.has_value(), c.ok) << c.body;
    ASSERT_EQ(whole.has_value(), c.ok) << c.body;
    if (!c.ok) continue;
    std::vector<homeassistant::State> expected;
    // The prefix includes the dot, so an entity named just "camera" is not taken for one.
    for (const auto& s : *whole)
      if (s.entity_id.starts_with("camera.")) expected.push_back(s);
    std::vector<std::string> ids;
    for (const auto& s : *cameras) ids.push_back(s.entity_id);
    // The ids are also compared with a list written by hand; matching the two readers against each
    // other would miss a mistake they share.
    EXPECT_EQ(ids, c.ids) << c.body;
    ASSERT_EQ(cameras->size(), expected.size()) << c.body;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*cameras)[i].state, expected[i].state) << c.body;
      EXPECT_EQ((*cameras)[i].friendly_name, expected[i].friendly_name) << c.body;
    }
  }
}

// The camera list as the listing reads it, from the text and from a body
// that arrives in pieces of a few bytes (cut inside names, numbers, escapes
// and characters), against the whole-document reading: well-formed and
// faulty lists alike.
TEST(HubRecords, HomeAssistantCameraStatesFromTextAndWireMatchTheWholeList) {
  struct Case {
    std::string body;
    bool ok;
    std::vector<std::string> names;  // of the cameras listed, "-" for none
  };
  // Nested as deep as a hub's answer may be inside an entity's attributes,
  // and far past that bound.
  const std::string deep = std::string(500, '[') + std::string(500, ']');
  // The 500 levels are accepted as an attribute's value, inside three more levels. The row that
  // makes them a list entry is therefore refused for having no entity id, not for its depth.
  const std::string too_deep = std::string(20'000, '[') + std::string(20'000, ']');
  const Case cases[] = {
      // Well-formed, with what a listing does not read.
      {R"([{"entity_id":"camera.a","state":"on","attributes":{"friendly_name":"A","x":[1,{"y":null}]},"z":1.5}])", true, {"A"}},
      {" \r\n\t[ {\"entity_id\" : \"camera.a\" } , [\"light.b\"] ]\n", true, {"-"}},
      {"\xEF\xBB\xBF[{\"entity_id\":\"camera.a\"}]", true, {"-"}},
      {R"([{"entity\u005fid":"camera.\u00e9\ud83d\ude00","attributes":{"friendly_name":"D\"o\\o\/r\n"}}])", true, {"D\"o\\o/r\n"}},
      {"[{\"entity_id\":\"camera.\xE2\x82\xAC\xEF\xBF\xBF\",\"attributes\":{\"friendly_name\":\"\xF0\x9F\x93\xB7\"}}]", true, {"\xF0\x9F\x93\xB7"}},
      {R"([{"entity_id":"camera.a","n":123456789012345678901234567890,"m":-1e-400,"k":-1.5e308,"i":-9223372036854775809}])", true, {"-"}},
      {R"([{"entity_id":"camera.a","attributes":{"friendly_name":null,"state":1,"state":2}},{"entity_id":"camera.b","x":1,"x":2}])", true, {"-", "-"}},
      {R"([{"entity_id":"light.a","x":{"y":{"state":1,"state":2}}},{"entity_id":"camera"},{"entity_id":"Camera.b"},{"entity_id":"camera."}])", true, {"-"}},
      {R"([["camera.a"],["camera.b","s",null],["camera.c","s",["N",5]],["camera.d","s",{"friendly_name":5,"friendly_name":"Late"}],["camera.e","s",[],7]])", true, {"-", "-", "N", "Late", "-"}},
      {R"([{"entity_id":"light.a","attributes":{"x":)" + deep + R"(}},{"entity_id":"camera.b"}])", true, {"-"}},
      {"[]", true, {}},
      // Repeats refused by the key that leads to their object, at any depth.
      {R"([{"entity_id":"camera.a","entity\u005fid":"camera.b"}])", false, {}},
      {R"([{"entity_id":"light.a","attributes":{"history":[{"state":1,"state":2}]}},{"entity_id":"camera.b"}])", false, {}},
      {R"([{"entity_id":"light.a","x":{"attributes":{"friendly_name":1,"friendly_name":2}}}])", false, {}},
      {R"([{"entity_id":"light.a","x":{"[]":{"attributes":1,"attributes":2}}}])", false, {}},
      {R"([["camera.a","s",{"state":1,"state":2}]])", false, {}},
      // Members of the wrong kind.
      {R"([{"entity_id":5}])", false, {}},
      {R"([{"entity_id":null}])", false, {}},
      {R"([{"entity_id":{"id":"camera.a"}}])", false, {}},
      {R"([{"entity_id":"light.a","state":null}])", false, {}},
      {R"([{"entity_id":"light.a","state":["on"]}])", false, {}},
      {R"([{"entity_id":"light.a","attributes":"x"}])", false, {}},
      {R"([{"entity_id":"light.a","attributes":{"friendly_name":5}}])", false, {}},
      {R"([{"entity_id":"light.a","attributes":{"friendly_name":{}}}])", false, {}},
      {R"([["camera.a",null]])", false, {}},
      {R"([["camera.a","s",[5]]])", false, {}},
      {R"([["camera.a","s",{"friendly_name":"Early","friendly_name":[]}]])", false, {}},
      {R"([[]])", false, {}},
      {R"([5])", false, {}},
      {R"([null])", false, {}},
      {R"(["camera.a"])", false, {}},
      {R"({"entity_id":"camera.a"})", false, {}},
      {R"(null)", false, {}},
      {"[" + deep + "]", false, {}},
      {R"([{"entity_id":"light.a","attributes":{"x":)" + too_deep + R"(}},{"entity_id":"camera.b"}])", false, {}},
      // Text that is no JSON.
      {"", false, {}},
      {R"([{"entity_id":"camera.a"})", false, {}},
      {R"([{"entity_id":"camera.a"},)", false, {}},
      {R"([{"entity_id":"cam)", false, {}},
      {R"([{"entity_id":"camera.a","x":tru}])", false, {}},
      {R"([{"entity_id":"camera.a",}])", false, {}},
      {R"([] [])", false, {}},
      {R"([]x)", false, {}},
      {R"([/* c */])", false, {}},
      {R"([{"entity_id":"camera.a","n":1e400}])", false, {}},
      {R"([{"entity_id":"camera.a","n":01}])", false, {}},
      {R"([{"entity_id":"camera.a","n":1.}])", false, {}},
      {R"([{"entity_id":"camera.a","n":-}])", false, {}},
      {R"([{"entity_id":"camera.a","x":"\ud800"}])", false, {}},
      {R"([{"entity_id":"camera.a","x":"\udc00\ud800"}])", false, {}},
      {R"([{"entity_id":"camera.a","x":"\q"}])", false, {}},
      {"[{\"entity_id\":\"camera.a\",\"x\":\"\xFF\"}]", false, {}},
      {"[{\"entity_id\":\"camera.a\",\"x\":\"\xC0\xAF\"}]", false, {}},
      {"[{\"entity_id\":\"camera.a\",\"x\":\"\xED\xA0\x80\"}]", false, {}},
      {"[{\"entity_id\":\"camera.a\",\"x\":\"\xE2\x82\"}]", false, {}},
      {"[{\"entity_id\":\"camera.a\",\"x\":\"\x01\"}]", false, {}},
      {std::string("[{\"entity_id\":\"camera.a\"}]\0", 25), false, {}},
  };
  // The body in chunks of seven bytes.
  std::string body;
  // The handler looks at the body when a request comes in, so the body has to be set before the
  // exchange and left alone until the answer has been read.
  rdv_fixtures::HttpServer server([&](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
    c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    // A body of 20 bytes goes out as 7, 7 and 6. An empty body sends no piece at all, only the
    // closing chunk.
    for (std::size_t at = 0; at < body.size(); at += 7) {
      const std::string piece = body.substr(at, 7);
      if (!c.send(fmt::format("{:x}\r\n{}\r\n", piece.size(), piece))) return;
    }
    // The chunk of size zero ends the body; without it the client would have to take the answer as
    // cut short, and the rows that should read would fail.
    c.send("0\r\n\r\n");
  });
  registry::Hub h;
  h.name = "home";
  h.kind = registry::Kind::home_assistant;
  h.url = server.url("");
  for (const auto& c : cases) {
    // The deeply nested rows run to tens of thousands of brackets, so a trace shows only the first
    // 200 bytes.
    SCOPED_TRACE(c.body.size() > 200 ? c.body.substr(0, 200) : c.body);
    const auto whole = homeassistant::parse_states(c.body);
    const auto cameras = homeassistant::parse_camera_states(c.body);
    body = c.body;
    http::Request r;
    r.path = "/api/states";
    r.what = "the entity states";
    auto answered = client::exchange(client::connection(h), r, http::Auth::none());
    ASSERT_TRUE(answered) << answered.error().message;
    const auto wire = homeassistant::read_camera_states(*answered);
    // All three readings have to agree with the row before any result is looked into; a refused
    // list has nothing to compare.
    ASSERT_EQ(whole.has_value(), c.ok);
    ASSERT_EQ(cameras.has_value(), c.ok);
    ASSERT_EQ(wire.has_value(), c.ok);
    if (!c.ok) continue;
    std::vector<homeassistant::State> expected;
    for (const auto& s : *whole)
      if (s.entity_id.starts_with("camera.")) expected.push_back(s);
    std::vector<std::string> names;
    // Having no name shows as "-", which keeps it apart from a name that is empty text.
    for (const auto& s : expected) names.push_back(s.friendly_name.value_or("-"));
    EXPECT_EQ(names, c.names);
    // The reading from text and the one from the wire go through the same checks against the
    // filtered whole list.
    for (const auto* read : {&*cameras, &*wire}) {
      ASSERT_EQ(read->size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*read)[i].entity_id, expected[i].entity_id);
        EXPECT_EQ((*read)[i].state, expected[i].state);
        EXPECT_EQ((*read)[i].friendly_name, expected[i].friendly_name);
      }
    }
  }
}

// Lists with a few random edits (bytes cut, tokens and pieces of the list
// put in) read alike by the camera reading and the whole-document one.
TEST(HubRecords, HomeAssistantCameraStatesMatchTheWholeListOverEditedLists) {
  // Three lists to start from: entities as objects, entities by position, and one whose members
  // look like what the readers search for but lie elsewhere, such as a key spelled "[]" and
  // attributes given as an array.
  const std::string seeds[] = {
      R"([{"entity_id":"light.a","attributes":{"deep":[[{"x":[1,{"y":2}]}]],"friendly_name":"L"}},)"
      R"({"entity_id":"camera.b","state":"idle","attributes":{"friendly_name":"B"},"context":{"id":"x"}}])",
      R"([["camera.c","idle",{"friendly_name":"C","junk":[1]}],["light.d","on"],["camera.e","s",["N",5]]])",
      R"([{"entity_id":"camera.q","x":{"attributes":{"friendly_name":"a"},"[]":{"state":"s"}},"attributes":["n"]}])",
  };
  // The tokens are pieces that change the structure or the meaning of a list, along with two that
  // make it invalid in most places: a byte that is not UTF-8 and a number too large for a double.
  const std::string_view tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\"entity_id\"", "\"state\"",
                                     "\"attributes\"", "\"friendly_name\"", "\"[]\"", "null", "1", "\"camera.x\"",
                                     "\\u0041", "\xff", "1e400", "true"};
  // The fixed seed gives the same numbers on each run, so a list that fails once fails again when
  // the same build is rerun.
  std::mt19937 random(7);
  int read = 0;
  for (int round = 0; round < 20'000; ++round) {
    std::string s = seeds[random() % std::size(seeds)];
    // Makes one to four edits, each on the result of the one before.
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
      // The position may be just past the last byte, so that pieces can also be added after the
      // list, where trailing text has to be refused.
      const std::size_t at = random() % (s.size() + 1);
      switch (random() % 3) {
        case 0:
          // Cuts one to three bytes, or fewer near the end. Past the last byte there is nothing to
          // cut and the edit does nothing.
          if (at < s.size()) s.erase(at, 1 + random() % 3);
          break;
        case 1:
          s.insert(at, tokens[random() % std::size(tokens)]);
          break;
        default:
          // Copies 1 to 20 bytes of the list to another place, which can repeat a key or split a
          // token. The text cannot be empty here: three earlier edits remove at most nine bytes,
          // and the lists are far longer.
          s.insert(at, s.substr(random() % s.size(), 1 + random() % 20));
      }
    }
    const auto whole = homeassistant::parse_states(s);
    const auto cameras = homeassistant::parse_camera_states(s);
    // No outcome is written down for edited lists. The whole-document reader is the measure, both
    // for what is refused and for what is read.
    ASSERT_EQ(cameras.has_value(), whole.has_value()) << s;
    if (!whole) continue;
    ++read;
    std::vector<homeassistant::State> expected;
    for (const auto& e : *whole)
      if (e.entity_id.starts_with("camera.")) expected.push_back(e);
    ASSERT_EQ(cameras->size(), expected.size()) << s;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ((*cameras)[i].entity_id, expected[i].entity_id) << s;
      ASSERT_EQ((*cameras)[i].state, expected[i].state) << s;
      ASSERT_EQ((*cameras)[i].friendly_name, expected[i].friendly_name) << s;
    }
  }
  EXPECT_GT(read, 1000);  // the edits leave enough lists readable to compare
}

TEST(HubRecords, HomeAssistantConfigurationBodies) {
  // The handler answers with whatever this holds when the request arrives, so one server does for
  // all the bodies below.
  std::string body;
  rdv_fixtures::HttpServer server([&](const rdv_fixtures::HttpRequest&) { return rdv_fixtures::json_answer(200, body); });
  registry::Hub h;
  h.name = "home";
  h.kind = registry::Kind::home_assistant;
  h.url = server.url("");
  // Sets the body, asks for it over HTTP and passes the answer on to the reader under test. The
  // body has to change before the exchange, or the answer would be the previous one.
  auto read = [&](std::string text) {
    body = std::move(text);
    http::Request r;
    r.path = "/api/config";
    r.what = "the configuration";
    auto answered = client::exchange(client::connection(h), r, http::Auth::none());
    return homeassistant::config(h, *answered);
  };
  auto full = read(R"({"version":"2024.6.1","location_name":"Home","unit_system":{}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->version, "2024.6.1");
  EXPECT_EQ(full->location_name, "Home");
  // A configuration without a version is still readable; only the version is missing.
  EXPECT_FALSE(read(R"({"location_name":"Home"})")->version);
  // A repeated member, text after the object and a value that is no object all end in the same
  // sentence.
  for (const char* bad : {R"({"version":"1","version":"2"})", R"({"version":"1"} trailing)", "[1]"}) {
    auto r = read(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "Home Assistant hub home sent an unreadable configuration");
  }
  h.url = "not a url";
  // No address can be taken from this URL, so its place in the sentence stays empty, which is why
  // two spaces follow "at".
  EXPECT_EQ(homeassistant::not_home_assistant(h).message, "hub home at  did not answer like Home Assistant");
}

TEST(HubRecords, Go2rtcInformationAndStreams) {
  auto info = go2rtc::parse_info(R"({"version":"1.9.2","rtsp":{"listen":":8554","default_query":"x"}})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->listen, ":8554");
  // An "rtsp" that is null reads like one that is missing: the information is valid but names no
  // listen address.
  EXPECT_FALSE(go2rtc::parse_info(R"({"rtsp":null})")->listen);
  EXPECT_FALSE(go2rtc::parse_info(R"({"version":"1","version":"2"})"));
  // Only the names are kept, in sorted order; the values may be an object, null or an array.
  EXPECT_EQ(*go2rtc::parse_streams(R"({"b":{},"a":null,"c":[]})"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(go2rtc::parse_streams("{}")->empty());
  EXPECT_FALSE(go2rtc::parse_streams("[]"));
}

TEST(HubRecords, FrigateConfigurationProfileAndRestreams) {
  // Camera "front" comes twice, which is allowed for a camera's name though not for the members
  // inside a camera. Only the second "front" survives, and "back" shows that "live" and "detect"
  // may be null.
  auto c = frigate::parse_config(R"({
    "cameras": {
      "front": {"friendly_name": "Front", "live": {"streams": {"main": "front_main", "sub": "front_sub", "n": 3}},
                "detect": {"height": 720}},
      "back": {"enabled": false, "live": null, "detect": null},
      "front": {"friendly_name": "Front door", "live": {"streams": {"main": "front_main", "sub": "front_sub"}}}
    },
    "go2rtc": {"streams": {"front_sub": ["rtsp://x"], "front_main": ["rtsp://y"], "rtsp://bad": []}},
    "other": 1})");
  ASSERT_TRUE(c);
  const auto& front = c->cameras.at("front");
  EXPECT_EQ(front.friendly_name, "Front door");  // the later value of a repeated camera
  // The later "front" replaces the earlier one whole. The height of 720 stood only in the first
  // and is not carried over.
  EXPECT_FALSE(front.detect_height);
  EXPECT_FALSE(c->cameras.at("back").enabled);
  ASSERT_EQ(front.live.size(), 2u);
  EXPECT_EQ(front.live[0].second, "front_main");
  const auto names = frigate::restream_names(*c);
  // The names come sorted, and the one that looks like a URL is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"front_main", "front_sub"}));
  // Both live streams of "front" are among the restreams, and the first of them, "front_main", is
  // taken.
  EXPECT_EQ(frigate::restream_name("front", front, names), "front_main");
  frigate::Camera plain;
  // Without live streams a camera falls back on a restream that has its own name; "front_sub" has
  // one and "front" on the next line has none.
  EXPECT_EQ(frigate::restream_name("front_sub", plain, names), "front_sub");
  EXPECT_EQ(frigate::restream_name("front", plain, names), std::nullopt);
  // A live stream counts only if it is among the restreams, so with none of those there is nothing
  // to give.
  EXPECT_EQ(frigate::restream_name("front", front, {}), std::nullopt);

  EXPECT_FALSE(frigate::parse_config(R"({"go2rtc":null})"));  // no cameras
  EXPECT_FALSE(frigate::parse_config(R"({"cameras":{"a":{"enabled":true,"enabled":false}}})"));
  EXPECT_FALSE(frigate::parse_config(R"({"cameras":{"a":{"live":{"streams":[]}}}})"));

  // There are two layers here: the profile was read, but it holds no list of allowed cameras. Null
  // and a missing member both mean this, while an empty array is a list that allows no camera. The
  // two must stay apart, because no list stands for no restriction.
  EXPECT_FALSE(frigate::parse_profile(R"({"allowed_cameras":null})")->has_value());
  EXPECT_FALSE(frigate::parse_profile("{}")->has_value());
  EXPECT_TRUE(frigate::parse_profile(R"({"allowed_cameras":[]})")->value().empty());
  EXPECT_FALSE(frigate::parse_profile(R"({"allowed_cameras":[],"allowed_cameras":[]})"));
}

// Base64 with the URL alphabet and no padding. Bits gather in acc and leave six at a time: "a" is
// 0x61, whose top six bits give 24, "Y"; the two bits left are filled up with zeros to 16, "Q", so
// the result is "YQ".
std::string b64url(std::string_view text) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    // No more than 12 bits are ever waiting, so whatever is shifted out at the top of the 32 has
    // already been written.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += a[(acc >> bits) & 63];
    }
  }
  // Two or four bits are left unless the length is a multiple of three, and they become the high
  // bits of one last character.
  if (bits > 0) out += a[(acc << (6 - bits)) & 63];
  return out;
}

// Only the middle part follows from the claims. The first and last are the same for every token,
// so what the tests get out of a token comes from its claims.
std::string jwt(std::string_view claims) { return "eyJhbGciOiJIUzI1NiJ9." + b64url(claims) + ".c2ln"; }

// A cookie qualifies by its value and not its name: three parts separated by dots, with an expiry
// that is a whole number and not negative. In the second row "a.b" has two parts and is passed
// over for the next cookie. Claims given as an array are read by position, so [42] expires at 42.
TEST(HubRecords, FrigateTokensComeFromTheFirstQualifyingCookie) {
  const std::string good = jwt(R"({"exp":1700000000,"sub":"u"})");
  struct Row {
    http::Headers headers;
    std::optional<std::uint64_t> exp;
  } rows[] = {
      {{{"set-cookie", "frigate_token=" + good + "; Path=/; HttpOnly"}}, 1700000000},
      {{{"set-cookie", "t=a.b"}, {"set-cookie", "t=" + good}}, 1700000000},
      {{{"set-cookie", "t=" + jwt(R"({"exp":-1})")}}, std::nullopt},
      {{{"set-cookie", "t=" + jwt(R"({"exp":1.5})")}}, std::nullopt},
      {{{"set-cookie", "t=" + jwt(R"([42])")}}, 42},
      {{{"set-cookie", "t=a.b.c.d"}}, std::nullopt},
  };
  for (const auto& row : rows) {
    auto t = frigate::token_from(row.headers);
    // The second half of the result is the expiry; no token at all shows as an empty value.
    EXPECT_EQ(t ? std::optional<std::uint64_t>(t->second) : std::nullopt, row.exp) << row.headers.back().second;
  }
  // "=" padding of the middle part reads as without it.
  const std::string padded = "eyJhbGciOiJIUzI1NiJ9." + b64url(R"({"exp":7})") + "==.c2ln";
  // This header name is capitalised, unlike those in the rows, and has to be found all the same.
  EXPECT_EQ(frigate::token_from({{"Set-Cookie", "x=" + padded}})->second, 7u);
}

TEST(HubRecords, UnifiCameras) {
  auto c = unifi::parse_camera(R"({"id":"65a1b2c3d4e5f60718293a4b","name":"Gate","featureFlags":{"supportFullHdSnapshot":true},"z":1})");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->full_hd_snapshot);
  // Null feature flags are refused, while leaving them out, as in the last check below, just means
  // no full HD snapshot.
  EXPECT_FALSE(unifi::parse_camera(R"({"id":"a","featureFlags":null})"));
  EXPECT_FALSE(unifi::parse_cameras(R"({"id":"a"})"));
  // One entry without an id refuses the whole list here, so a faulty entry is not silently dropped
  // by this reader.
  EXPECT_FALSE(unifi::parse_cameras(R"([{"name":"x"}])"));
  EXPECT_TRUE(unifi::parse_cameras("[]")->empty());
  EXPECT_FALSE(unifi::parse_camera(R"({"id":"a"})")->full_hd_snapshot);
}

// A Frigate server with a sign-in whose tokens expire at `expiry`.
struct FrigateServer {
  // Counts only sign-ins that succeed, since refused ones return before the count. The fields are
  // atomic because the test waits in a request while the handler, on another thread, uses them.
  std::atomic<int> logins{0};
  // Written into a token when it is issued, so a change affects the next sign-in and not a token
  // the client already holds.
  std::atomic<std::uint64_t> expiry{2'000'000'000};
  std::atomic<int> refuse_next{0};  // 401s to give to authorised requests
  std::atomic<bool> wrong_password{false};
  // Declared after the fields its handler uses, so it starts once they exist and is destroyed
  // before they are.
  rdv_fixtures::HttpServer server{[this](const rdv_fixtures::HttpRequest& r) {
    if (r.target == "/api/login") {
      // The body is compared as exact text, so the order of the members and the escaped quote in
      // the password both matter to this server.
      if (r.body != R"({"password":"pa\"ss","user":"admin"})" || wrong_password) return rdv_fixtures::json_answer(401, "{}");
      ++logins;
      return rdv_fixtures::json_answer(
          200, "{}", "Set-Cookie: frigate_token=" + jwt("{\"exp\":" + std::to_string(expiry.load()) + "}") + "; Path=/\r\n");
    }
    // Only the presence of the header is looked at, not the token in it, so an expired token would
    // pass here. Renewal has to be observed through the number of sign-ins.
    const auto auth = r.headers.find("authorization");
    if (auth == r.headers.end()) return rdv_fixtures::json_answer(401, "{}");
    // Counts down with each refusal, so a value of 1 fails one request and lets its repeat
    // through.
    if (refuse_next > 0) {
      --refuse_next;
      return rdv_fixtures::json_answer(401, "{}");
    }
    return rdv_fixtures::json_answer(200, R"({"cameras":{}})");
  }};

  // Each call makes a separate client that holds no token yet. The password contains a quote, so a
  // sign-in succeeds only if the client escapes it when building the JSON body.
  std::shared_ptr<const frigate::Frigate> client(std::optional<std::string> user = "admin") {
    registry::Hub h;
    h.name = "nvr";
    h.kind = registry::Kind::frigate;
    h.url = "http://127.0.0.1:" + std::to_string(server.port());
    h.user = std::move(user);
    auto secret = secret::Secret::make(registry::Kind::frigate, sys::SecretBuffer("pa\"ss"));
    return *frigate::Frigate::make(h, client::connection(h), std::move(secret));
  }
};

TEST(HubFrigate, SignsInOnceAndRenewsSixtySecondsBeforeExpiry) {
  FrigateServer fs;
  auto c = fs.client();
  // The client is handed out as const, and the cast is there only to replace its clock. This has
  // to happen before the first request, which already compares times.
  auto* mutable_client = const_cast<frigate::Frigate*>(c.get());
  std::atomic<std::uint64_t> now{1'000'000'000};
  mutable_client->clock = [&] { return now.load(); };
  // Has to be set before the first request, since the token issued there carries this expiry.
  fs.expiry = now + 61;
  ASSERT_TRUE(frigate::config(*c, std::chrono::milliseconds(0)));
  ASSERT_TRUE(frigate::config(*c, std::chrono::milliseconds(0)));
  EXPECT_EQ(fs.logins.load(), 1);  // expires at now + 61: still used
  now += 1;  // now it expires at now + 60
  // The next token lasts an hour on a clock that no longer moves, so any further sign-in by this
  // client comes from a 401 and not from its age.
  fs.expiry = now + 3600;
  ASSERT_TRUE(frigate::config(*c, std::chrono::milliseconds(0)));
  EXPECT_EQ(fs.logins.load(), 2);

  fs.refuse_next = 1;  // a 401 with a valid token signs in again and repeats once
  ASSERT_TRUE(frigate::config(*c, std::chrono::milliseconds(0)));
  EXPECT_EQ(fs.logins.load(), 3);
  // The first 401 leads to a new sign-in, and the repeated request meets the second. The client
  // then gives up, even though the sign-in itself went well, so a server that keeps refusing
  // cannot keep it in a loop.
  fs.refuse_next = 2;
  auto twice = frigate::config(*c, std::chrono::milliseconds(0));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "Frigate hub nvr rejected the user name or password (HTTP 401)");
  EXPECT_EQ(twice.error().rejected, 401);

  fs.wrong_password = true;
  // Needs a new client: the first still holds a valid token and would not sign in, so it would
  // never meet the refused password.
  auto refused = frigate::config(*fs.client(), std::chrono::milliseconds(0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Frigate hub nvr rejected the user name or password (HTTP 401)");
  EXPECT_TRUE(refused.error().permanent);
  EXPECT_FALSE(refused.error().try_next);

  // Without a user the request goes out with no authorization and gets a 401. The sentence then
  // asks for a sign-in instead of speaking of a rejected password.
  auto anonymous = frigate::config(*fs.client(std::nullopt), std::chrono::milliseconds(0));
  ASSERT_FALSE(anonymous);
  EXPECT_EQ(anonymous.error().message,
            "Frigate hub nvr requires a sign-in (HTTP 401); add it again with --user USER --secret-stdin");
}

}  // namespace
}  // namespace rudivedava::hubs
