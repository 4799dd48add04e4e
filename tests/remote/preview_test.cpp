/*
 * Tests the preview route from query parsing through frame lookup, image encoding and caching to
 * the HTTP answer. A fake session hands out frames with tags chosen by the test, and its read
 * counter together with the cache's encoding counter shows how much work each request caused. The
 * cache's time window sets how long a slot is served without looking at the session again, so
 * tests pass one hour or zero to force either path. Images are checked by reading a few header
 * bytes, and the last test repeats the main answers through a real server with curl.
 */
#include "fixtures/owner.hpp"
#include "remote/preview.hpp"

#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/run.hpp"
#include "frame/pixel_format.hpp"
#include "runtime/threads.hpp"
#include "remote/routes.hpp"

namespace rudivedava::remote {
namespace {

using namespace std::chrono_literals;

// A session whose cameras hold the frames the test gives them.
class FrameSession : public session::Client {
 public:
  // A preview must only read frames. Throwing here exposes a route that tries to run an operation.
  json::Value request(const session::SessionCommand&, const session::Call&) override {
    throw Error("no operations here");
  }
  std::optional<std::string> active_camera() override { return active; }
  std::optional<session::LatestFrame> latest_frame(std::string_view camera) override {
    std::lock_guard g(mutex);
    // Counted before the lookup, so a request for a camera without frames counts as well.
    ++frame_reads;
    auto it = frames.find(std::string(camera));
    if (it == frames.end()) return std::nullopt;
    // Hands out the shared frame under its tag, with the one full_size that applies to all cameras
    // here.
    return session::LatestFrame{it->second.first, it->second.second, full_size};
  }

  // Replaces the camera's previous frame. The tag is what the cache and the ETag go by, so a new
  // picture needs a new tag to be noticed.
  void put(const std::string& camera, std::uint64_t tag, types::Frame frame) {
    std::lock_guard g(mutex);
    frames[camera] = {tag, types::share(std::move(frame))};
  }

  // Guards frames and frame_reads, which the concurrent and loopback tests reach from other
  // threads.
  std::mutex mutex;
  std::map<std::string, std::pair<std::uint64_t, types::SharedFrame>> frames;
  std::optional<std::string> active;
  // When set, it stands for the camera's true size, and the X-Frame-Width and X-Frame-Height
  // headers report it instead of the size of the stored frame.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> full_size;
  int frame_reads = 0;
};

// Fills the frame with a repeating ramp, for example pixel 300 gets 300 % 251 = 49. A colour frame
// has 255 - 49 = 206 as green there. As 255 is odd, v and 255 - v are never equal, so no pixel of
// a colour frame is gray by chance.
types::Frame rgb_frame(std::uint32_t w, std::uint32_t h, bool gray, std::uint64_t id = 7) {
  types::Frame f;
  f.width = w, f.height = h, f.pixel_format = frame::pfnc::RGB8, f.frame_id = id, f.timestamp_ns = 123456789;
  // Widening w first makes the product a size_t and keeps it from wrapping at 32 bits.
  f.data.resize(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < f.data.size(); i += 3) {
    const auto v = static_cast<std::uint8_t>(i / 3 % 251);
    f.data[i] = v, f.data[i + 1] = gray ? v : static_cast<std::uint8_t>(255 - v), f.data[i + 2] = v;
  }
  return f;
}

// Names are compared exactly, including case. A header that is absent gives an empty string, so
// comparing with an expected value fails cleanly.
std::string header(const Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

std::string message(const Response& r) { return json::parse(r.body)["error"]["message"].get<std::string>(); }

// Width, height and colour type from a PNG's IHDR.
struct PngHead {
  // A PNG opens with 8 signature bytes, then the 4-byte length and 4-byte type of IHDR. Width is
  // therefore at offset 16, height at 20, and the colour type at 25, after the bit depth.
  std::uint32_t width, height;
  int colour;
};
PngHead png_head(const std::string& png) {
  auto be32 = [&](std::size_t at) {
    // Each byte passes through uint8_t first, because a plain char of 0x80 or more may be negative
    // and would fill the upper bits.
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  EXPECT_EQ(png.substr(1, 3), "PNG");
  return {be32(16), be32(20), std::uint8_t(png[25])};
}

// The component count of a baseline JPEG's SOF0 segment.
int jpeg_components(const std::string& jpeg) {
  // The marker takes 2 bytes, followed by length (2), precision (1), height (2) and width (2),
  // which puts the component count 9 bytes after the marker's start.
  const std::size_t sof = jpeg.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  return std::uint8_t(jpeg[sof + 9]);
}

// Both keys are optional and may come in either order, and the format defaults to PNG. A repeated
// or unknown key is refused, as is an empty pair such as the one after a trailing "&". Percent
// codes are decoded but "+" stays a plus sign, and format names are case-sensitive.
TEST(PreviewRoute, Queries) {
  const std::string keys = "preview query accepts one camera and one format";
  struct Case {
    const char* query;
    std::expected<PreviewQuery, Failure> result;
  } cases[] = {
      {"", PreviewQuery{}},
      {"camera=sim%3A0&format=jpeg", PreviewQuery{"sim:0", PreviewFormat::jpeg}},
      {"format=png", PreviewQuery{std::nullopt, PreviewFormat::png}},
      {"camera=a+b", PreviewQuery{"a+b", PreviewFormat::png}},
      {"format=gif", std::unexpected(Failure{400, "preview format must be png or jpeg"})},
      {"format=JPEG", std::unexpected(Failure{400, "preview format must be png or jpeg"})},
      {"camera=a&camera=b", std::unexpected(Failure{400, keys})},
      {"format=png&format=jpeg", std::unexpected(Failure{400, keys})},
      {"size=1", std::unexpected(Failure{400, keys})},
      {"camera", std::unexpected(Failure{400, "preview query requires key=value"})},
      {"camera=a&", std::unexpected(Failure{400, "preview query requires key=value"})},
      {"camera=%zz", std::unexpected(Failure{400, "invalid percent encoding"})},
      {"camera=%00", std::unexpected(Failure{400, "URL must not contain control characters"})},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_preview_query(rdv_fixtures::families(), c.query), c.result) << c.query;
  // A selector of the wrong shape is refused with the selector's own reason.
  auto bad = parse_preview_query(rdv_fixtures::families(), "camera=");
  // error() may only be read when there is no value, so the test has to stop here otherwise.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().status, 400);
  // Only the presence of a reason is checked, which leaves the wording to the selector code.
  EXPECT_FALSE(bad.error().message.empty());
}

TEST(PreviewRoute, NoCameraOrNoFrameIsEmpty) {
  FrameSession session;
  PreviewCache cache;
  // The two ways to have nothing to show: no camera named while none is active, and a named camera
  // that has no frame. Both give 204, not an error, so a page can simply keep polling.
  for (const char* query : {"", "camera=sim:9"}) {
    const Response r = handle_preview(session, rdv_fixtures::families(), cache, query, nullptr);
    EXPECT_EQ(r.status, 204) << query;
    EXPECT_STREQ(r.content_type, "image/png");
    EXPECT_TRUE(r.body.empty());
  }
  // The active camera is the default.
  session.active = "sim:0";
  session.put("sim:0", 5, rgb_frame(64, 48, false));
  EXPECT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "", nullptr).status, 200);
}

TEST(PreviewRoute, EncodesOncePerFrameAndAnswersKnownFramesWith304) {
  FrameSession session;
  // The tag 0x1f shows up as "1f" in the ETags below.
  session.put("sim:0", 0x1f, rgb_frame(64, 48, false));
  PreviewCache cache(1h);  // every later request is within the fresh window

  // The browser already holds this frame: 304 with its headers, no work.
  const std::string held = "W/\"1f-jpeg\"";
  Response r = handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0&format=jpeg", &held);
  EXPECT_EQ(r.status, 304);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(header(r, "ETag"), "\"1f-jpeg\"");
  EXPECT_EQ(header(r, "X-Frame-Id"), "7");
  EXPECT_EQ(header(r, "X-Frame-Timestamp-Ns"), "123456789");
  // Zero encodings proves that the tag was compared before any image was made.
  EXPECT_EQ(cache.encodings(), 0u);

  // Two browsers within the window: one encoding, one look at the frames.
  const int reads = session.frame_reads;
  const Response a = handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0&format=jpeg", nullptr);
  // The same pair with its keys swapped, which must land in the same slot.
  const Response b = handle_preview(session, rdv_fixtures::families(), cache, "format=jpeg&camera=sim:0", nullptr);
  EXPECT_EQ(a.status, 200);
  EXPECT_STREQ(a.content_type, "image/jpeg");
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(header(a, "ETag"), header(b, "ETag"));
  EXPECT_EQ(cache.encodings(), 1u);
  // Only the first of the two requests asked the session. The second was answered from the slot
  // within its window.
  EXPECT_EQ(session.frame_reads, reads + 1);
  const std::string etag = header(a, "ETag");
  // A browser that returns the tag it was given gets 304 from a filled slot too.
  EXPECT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0&format=jpeg", &etag).status, 304);

  // The same frame as PNG: its own encoding and a tag that differs only in format.
  const Response png = handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0", nullptr);
  EXPECT_STREQ(png.content_type, "image/png");
  EXPECT_EQ(header(png, "ETag"), "\"1f-png\"");
  // Slots are kept by camera and format, so PNG adds one encoding beside the JPEG and does not
  // replace it.
  EXPECT_EQ(cache.encodings(), 2u);
}

TEST(PreviewRoute, StaleSlotsReencodeOnlyNewFrames) {
  FrameSession session;
  session.put("sim:0", 1, rgb_frame(64, 48, false));
  PreviewCache cache(0s);  // never fresh: every request looks at the frames
  EXPECT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0", nullptr).status, 200);
  // The slot counts as stale, so the frame is looked up again, but its tag is still 1 and the
  // stored image is used. The encoding count stays at one.
  EXPECT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0", nullptr).status, 200);
  EXPECT_EQ(cache.encodings(), 1u);
  // Tag and frame id change separately: the tag 2 goes into the ETag, the id 8 into X-Frame-Id.
  session.put("sim:0", 2, rgb_frame(64, 48, false, 8));
  const Response r = handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0", nullptr);
  EXPECT_EQ(header(r, "ETag"), "\"2-png\"");
  EXPECT_EQ(header(r, "X-Frame-Id"), "8");
  EXPECT_EQ(cache.encodings(), 2u);
  // An older tag in If-None-Match no longer matches.
  const std::string old = "\"1-png\"";
  EXPECT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0", &old).status, 200);
}

TEST(PreviewRoute, LeastRecentlyUsedPairIsDropped) {
  FrameSession session;
  PreviewCache cache(1h);
  // The cache holds 16 pairs, so the 17th pushes out the one used longest ago, sim:0. With a
  // window of one hour nothing goes stale, and the encoding count rises only for pairs that are
  // not in the cache.
  for (int i = 0; i < 17; ++i) {
    session.put("sim:" + std::to_string(i), 1, rgb_frame(16, 16, false));
    ASSERT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:" + std::to_string(i), nullptr).status, 200);
  }
  EXPECT_EQ(cache.encodings(), 17u);
  // sim:1 .. sim:16 are cached; sim:0 was dropped and encodes anew.
  EXPECT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:16", nullptr).status, 200);
  EXPECT_EQ(cache.encodings(), 17u);
  EXPECT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0", nullptr).status, 200);
  // One more than before: sim:0 had to be encoded again although its frame and tag never changed.
  EXPECT_EQ(cache.encodings(), 18u);
}

TEST(PreviewRoute, ImagesFitAndGrayScenesUseOneChannel) {
  FrameSession session;
  PreviewCache cache;
  // Too large in both directions. Keeping its shape, the limit on height decides: 3000 down to 720
  // is a factor of 0.24, which gives 960 by 720.
  session.put("big", 1, rgb_frame(4000, 3000, false));
  Response r = handle_preview(session, rdv_fixtures::families(), cache, "camera=big", nullptr);
  ASSERT_EQ(r.status, 200);
  PngHead head = png_head(r.body);
  EXPECT_LE(head.width, 1280u);
  EXPECT_LE(head.height, 720u);
  // Without a lower bound, a picture shrunk far more than needed would pass as well.
  EXPECT_GT(head.width, 640u);
  EXPECT_EQ(head.colour, 2);  // RGB
  // The headers give the frame's own size and not that of the reduced picture.
  EXPECT_EQ(header(r, "X-Frame-Width"), "4000");
  EXPECT_EQ(header(r, "X-Frame-Height"), "3000");

  // A gray scene from a colour camera, reduced and whole, in both formats.
  session.put("gray-big", 1, rgb_frame(2000, 1000, true));
  session.put("gray", 1, rgb_frame(320, 240, true));
  session.full_size = {{1920, 1080}};  // frames arrive as reduced previews of this size
  // The first is above 1280 by 720 and gets reduced, the second already fits. Gray has to be
  // recognised on both paths, although both frames arrive as RGB8.
  for (const char* camera : {"gray-big", "gray"}) {
    r = handle_preview(session, rdv_fixtures::families(), cache, std::string("camera=") + camera, nullptr);
    ASSERT_EQ(r.status, 200) << camera;
    // PNG colour type 0 is grayscale with a single channel.
    EXPECT_EQ(png_head(r.body).colour, 0) << camera;
    EXPECT_EQ(header(r, "X-Frame-Width"), "1920");
    EXPECT_EQ(header(r, "X-Frame-Height"), "1080");
    r = handle_preview(session, rdv_fixtures::families(), cache, std::string("camera=") + camera + "&format=jpeg", nullptr);
    EXPECT_EQ(jpeg_components(r.body), 1) << camera;
  }
  session.put("colour", 1, rgb_frame(320, 240, false));
  // The counterpart to the gray frames: a scene with colour must keep its three components.
  EXPECT_EQ(jpeg_components(handle_preview(session, rdv_fixtures::families(), cache, "camera=colour&format=jpeg", nullptr).body), 3);

  // Mono8 is gray as it stands.
  types::Frame mono;
  // One byte per pixel, so 8 by 8 needs exactly 64 bytes.
  mono.width = 8, mono.height = 8, mono.pixel_format = frame::pfnc::Mono8, mono.data.assign(64, 200);
  session.put("mono", 1, std::move(mono));
  EXPECT_EQ(png_head(handle_preview(session, rdv_fixtures::families(), cache, "camera=mono", nullptr).body).colour, 0);
}

TEST(PreviewRoute, UnconvertibleFrameIsRefusedAndRetried) {
  FrameSession session;
  // The long window matters here: if the failure were kept as a fresh entry, the second request
  // would be refused too.
  PreviewCache cache(1h);
  types::Frame odd;
  // A format code that the converter does not accept, on a frame that is otherwise well formed.
  odd.width = 8, odd.height = 8, odd.pixel_format = 0x7fff0001, odd.data.assign(64, 1);
  session.put("odd", 1, std::move(odd));
  Response r = handle_preview(session, rdv_fixtures::families(), cache, "camera=odd", nullptr);
  // The trouble lies in the frame and not in the request, so the answer is 422 with the reason
  // attached, not a 400 or an empty 204.
  EXPECT_EQ(r.status, 422);
  EXPECT_TRUE(message(r).starts_with("preview unavailable: ")) << message(r);
  // The failure left the slot empty: a convertible frame is served next.
  session.put("odd", 2, rgb_frame(8, 8, false));
  EXPECT_EQ(handle_preview(session, rdv_fixtures::families(), cache, "camera=odd", nullptr).status, 200);
}

TEST(PreviewRoute, ConcurrentPollsOfOnePairShareOneEncoding) {
  FrameSession session;
  session.put("sim:0", 3, rgb_frame(1920, 1080, false));
  PreviewCache cache(1h);
  std::vector<std::thread> browsers;
  // Sized before the threads start, so each one writes its own element and the vector never moves
  // underneath them.
  std::vector<std::string> tags(8);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // i is captured by value, because the loop changes it while the threads run.
    browsers.emplace_back([&, i] { tags[i] = header(handle_preview(session, rdv_fixtures::families(), cache, "camera=sim:0&format=jpeg", nullptr), "ETag"); });
  }
  for (auto& t : browsers) t.join();
  // The requests that come while the first is encoding must wait for its result. Encoding on their
  // own would raise this count.
  EXPECT_EQ(cache.encodings(), 1u);
  for (const std::string& t : tags) EXPECT_EQ(t, "\"3-jpeg\"");
}

TEST(PreviewRoute, ServedOverLoopback) {
  // Declared before the server that uses it, so it is destroyed after the server.
  runtime::Threads threads;
  auto session = std::make_shared<FrameSession>();
  session->put("sim:0", 0xabc, rgb_frame(640, 480, false));
  // Port 0 lets the system pick a free one, so parallel test runs do not collide. The URL below
  // reads the chosen port back from the server.
  Server server = Server::start_with(std::make_shared<SessionRoutes>(session, rdv_fixtures::families(), rdv_fixtures::resources(), rdv_fixtures::ledgers()),
                                     ipc::SocketAddress{false, "127.0.0.1", 0}, {}, threads);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.local_addr().port) + "/api/preview?camera=sim%3A0&format=jpeg";
  // Curl prints the response headers to standard output and throws the body away, so the returned
  // text holds headers only.
  auto get = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"curl", "-sS", "-D", "-", "-o", "/dev/null", "-H",
                                  "Authorization: Bearer " + server.access_token()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    return rdv_fixtures::run(args).out;
  };
  const std::string ok = get({});
  EXPECT_NE(ok.find("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"), std::string::npos) << ok;
  EXPECT_NE(ok.find("ETag: \"abc-jpeg\"\r\nX-Frame-Id: 7\r\n"), std::string::npos) << ok;
  // The first tag in the list is for the other format and must not match. The 304 comes from the
  // second one, despite its weak prefix.
  const std::string again = get({"-H", "If-None-Match: \"abc-png\", W/\"abc-jpeg\""});
  EXPECT_NE(again.find("HTTP/1.1 304 Not Modified\r\n"), std::string::npos) << again;
  EXPECT_EQ(again.find("Content-Length"), std::string::npos) << again;
  EXPECT_NE(again.find("X-Frame-Height: 480\r\n"), std::string::npos) << again;
  // A camera without frames: 204 with no length and no body.
  const std::string none = rdv_fixtures::run({"curl", "-sS", "-i", "-H", "Authorization: Bearer " + server.access_token(),
                                              url.substr(0, url.find('?')) + "?camera=sim:9"}).out;
  EXPECT_TRUE(none.starts_with("HTTP/1.1 204 No Content\r\nContent-Type: image/png\r\n")) << none;
  EXPECT_EQ(none.find("Content-Length"), std::string::npos) << none;
  EXPECT_TRUE(none.ends_with("\r\n\r\n")) << none;
  // Previews need the credential like every other route of the interface.
  const std::string bare = rdv_fixtures::run({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", url}).out;
  EXPECT_EQ(bare, "403");
}

}  // namespace
}  // namespace rudivedava::remote
