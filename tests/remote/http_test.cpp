/*
 * Checks the HTTP building blocks under the remote server without starting one. The response tests
 * compare exact bytes, headers and entity tags. The request tests cover asset paths, host values
 * and timed reads, where a refusal is a Failure holding a status and a message. Socket pairs stand
 * in for network connections, and a temporary folder is changed step by step to reach each web
 * root check in turn.
 */
#include "remote/http.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/temp_dir.hpp"
#include "sys/fd.hpp"

namespace rudivedava::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Header order is part of what is checked: the fixed headers come first, then the response's own
// in the order given, then a blank line and the body.
TEST(Response, WireFormCarriesFixedHeadersAndLengthRules) {
  Response r{200, "text/plain", {{"X-One", "1"}, {"X-Two", "2"}}, "hello"};
  const std::string full = wire_form(r, Body::sent);
  // Checked from both ends, which leaves the middle of the Content-Security-Policy value free to
  // change without touching this test.
  EXPECT_TRUE(full.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
                               "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                               "Referrer-Policy: no-referrer\r\nContent-Security-Policy: default-src 'self'; "))
      << full;
  EXPECT_TRUE(full.ends_with("form-action 'self'\r\nX-One: 1\r\nX-Two: 2\r\n\r\nhello")) << full;
  // HEAD keeps the length of the body it does not send.
  const std::string head = wire_form(r, Body::omitted);
  EXPECT_NE(head.find("Content-Length: 5\r\n"), std::string::npos);
  EXPECT_TRUE(head.ends_with("\r\n\r\n"));

  // These two statuses carry no body by definition, so even Content-Length: 0 must not appear.
  for (std::uint16_t status : {204, 304}) {
    Response empty{status, "image/png", {}, ""};
    EXPECT_EQ(wire_form(empty, Body::sent).find("Content-Length"), std::string::npos) << status;
  }
  EXPECT_TRUE(wire_form(Response{500}, Body::sent).starts_with("HTTP/1.1 500 Internal Server Error\r\n"));
  // A status without a phrase of its own keeps its number and borrows the phrase of 500.
  EXPECT_TRUE(wire_form(Response{502}, Body::sent).starts_with("HTTP/1.1 502 Internal Server Error\r\n"));
  EXPECT_EQ(reason_phrase(413), "Content Too Large");
  EXPECT_EQ(reason_phrase(431), "Request Header Fields Too Large");
}

// Writing to a socket whose peer has closed raises SIGPIPE by default, which would end the whole
// process. Getting an Error instead shows that the write reports the failure as a return value.
TEST(Response, WriteToClosedPeerFails) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // Fd closes this end when the test leaves, while the other end is closed by hand to make the
  // peer vanish.
  sys::Fd a(pair[0]);
  ::close(pair[1]);
  EXPECT_THROW(write_response(a.get(), Response{200, "text/plain", {}, "x"}, Body::sent), Error);
}

TEST(Response, JsonAndFrameAnswers) {
  const Response j = json_response(422, json::Value({{"b", 1}, {"a", "x y"}}));
  // Keys come out sorted and without spacing, whatever order they were given in. The space inside
  // the string value stays.
  EXPECT_EQ(j.body, R"({"a":"x y","b":1})");
  EXPECT_STREQ(j.content_type, "application/json; charset=utf-8");

  const FrameMeta meta{7, 123456789, 1280, 720};
  // The tag is the frame's number in hexadecimal joined to the format, so 31 as JPEG becomes
  // "1f-jpeg", with the quotes as part of the value.
  const Response full = frame_response(31, PreviewFormat::jpeg, meta, std::string("JPEG"));
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.body, "JPEG");
  EXPECT_STREQ(full.content_type, "image/jpeg");
  const std::vector<std::pair<const char*, std::string>> expected{{"ETag", "\"1f-jpeg\""},
                                                                  {"X-Frame-Id", "7"},
                                                                  {"X-Frame-Timestamp-Ns", "123456789"},
                                                                  {"X-Frame-Width", "1280"},
                                                                  {"X-Frame-Height", "720"}};
  // Equal sizes are required before the loop indexes both lists.
  ASSERT_EQ(full.headers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(full.headers[i].first, expected[i].first);
    EXPECT_EQ(full.headers[i].second, expected[i].second);
  }
  // Passing no body means that the caller already holds this frame: the answer is 304 with the
  // same five headers, so the page can still read the frame's details.
  const Response same = frame_response(31, PreviewFormat::png, meta, std::nullopt);
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());
  EXPECT_EQ(same.headers.size(), 5u);
  EXPECT_EQ(same.headers[0].second, "\"1f-png\"");
}

// Matching is weak, so a W/ prefix is ignored on the header's side. The header may be a list with
// loose spacing, and a star matches anywhere in it. A tag without its quotes is not a tag and does
// not match.
TEST(Response, EntityTagMatching) {
  const std::string tag = "\"1f-jpeg\"";
  struct Case {
    const char* header;
    bool matches;
  } cases[] = {
      {"*", true},
      {"\"1f-jpeg\"", true},
      {"W/\"1f-jpeg\"", true},
      {"\"1f-png\"", false},
      {"\"2-jpeg\", W/\"1f-jpeg\"", true},
      {" \"0-png\" ,  * ", true},
      {"1f-jpeg", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(etag_matches(c.header, tag), c.matches) << c.header;
}

// The extension is case-sensitive and taken from the last path component only. A leading dot does
// not start one, so ".js" is a name without an extension, and the dot in "dir.v1/README" belongs
// to the folder. Whatever is not recognised is served as plain bytes.
TEST(Response, ContentTypes) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"a/b/rudivedava_web.js", "text/javascript; charset=utf-8"},
      {"x.mjs", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"rudivedava_web_bg.wasm", "application/wasm"},
      {"icon.ico", "image/x-icon"},
      {"x.JS", "application/octet-stream"},
      {".js", "application/octet-stream"},
      {"dir.v1/README", "application/octet-stream"},
      {"..", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_STREQ(content_type_for(c.path), c.type) << c.path;
}

// Paths are decoded before they are judged, so %2e%2E is refused like a literal "..", and %5c like
// a backslash. Decoding happens once and leaves "+" alone. %c2%85 is valid UTF-8 for U+0085, a
// control character beyond ASCII, while %ff is not UTF-8 at all.
TEST(Request, AssetPaths) {
  struct Case {
    const char* path;
    std::expected<std::string, Failure> result;
  } cases[] = {
      {"/", "index.html"},
      {"/style.css", "style.css"},
      {"/a//b", "a//b"},
      {"/a+b", "a+b"},
      {"/%41.js", "A.js"},
      {"/../etc/passwd", std::unexpected(Failure{403, "web assets must stay inside the web root"})},
      {"/a/%2e%2E/b", std::unexpected(Failure{403, "web assets must stay inside the web root"})},
      {"/./x", std::unexpected(Failure{403, "web assets must stay inside the web root"})},
      {"//evil", std::unexpected(Failure{400, "invalid web asset path"})},
      {"/a%5cb", std::unexpected(Failure{400, "invalid web asset path"})},
      {"/%zz", std::unexpected(Failure{400, "invalid percent encoding"})},
      {"/%4", std::unexpected(Failure{400, "invalid percent encoding"})},
      {"/%00", std::unexpected(Failure{400, "URL must not contain control characters"})},
      {"/%c2%85", std::unexpected(Failure{400, "URL must not contain control characters"})},
      {"/%ff", std::unexpected(Failure{400, "URL must contain valid UTF-8"})},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_path(c.path), c.result) << c.path;
}

TEST(Request, HostValues) {
  // The port is optional and may be anything from 0 to 65535. An IPv6 address needs its brackets.
  for (const char* ok : {"localhost:8080", "127.0.0.1", "[::1]:80", "[::1]", "example.org:0", "a-b.c:65535"}) {
    EXPECT_TRUE(valid_host(ok)) << ok;
  }
  // Covers the near misses: a colon with no port after it, a port one past the limit, text after
  // the closing bracket, brackets around a name and an underscore.
  for (const char* bad : {"", "[::1]x", "[::1]:", "[nothost]", "name:", "name:65536", "a_b", ":80", "a b", "[::1"}) {
    EXPECT_FALSE(valid_host(bad)) << bad;
  }
}

TEST(Request, ReadWithDeadline) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  sys::Fd a(pair[0]), b(pair[1]);
  char buf[16];
  // The deadline is a point in time, not a duration. One that has already passed gives the same
  // 408 as one that runs out while waiting.
  EXPECT_EQ(read_with_deadline(a.get(), buf, Clock::now() - 1ms), std::unexpected(Failure{408, "request timed out"}));
  EXPECT_EQ(read_with_deadline(a.get(), buf, Clock::now() + 20ms), std::unexpected(Failure{408, "request timed out"}));
  sys::write_all(b.get(), "abc");
  // Returns as soon as some bytes are there: 3 are read although the buffer holds 16, so a caller
  // has to loop until it has a full request.
  EXPECT_EQ(read_with_deadline(a.get(), buf, Clock::now() + 1s), 3u);
  // Closing the peer makes the next read report end of stream. That is a 400 for a request cut
  // short, not a timeout.
  b.reset();
  EXPECT_EQ(read_with_deadline(a.get(), buf, Clock::now() + 1s), std::unexpected(Failure{400, "incomplete request"}));
}

TEST(WebRoot, Checks) {
  rdv_fixtures::TempDir dir("remote-web");
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  // Turns the outcome into text, so that a root accepted too early shows up as "accepted" in a
  // failed comparison.
  auto message = [](const fs::path& p) {
    try {
      validate_web_root(p);
    } catch (const Error& e) {
      return e.text();
    }
    return std::string("accepted");
  };
  // From here each step repairs just the fault last reported, which lets the next check come into
  // play. The steps therefore depend on their order.
  EXPECT_EQ(message(dir.path() / "none"),
            "remote web root " + (dir.path() / "none").string() + " is unavailable; build the web-client first");
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_EQ(message(dir.path() / "file"), "remote web root must be a directory");
  EXPECT_EQ(message(root), "remote web asset index.html is missing; build the web-client first");
  std::ofstream(dir.path() / "outside.html") << "x";
  // The link sits inside the root but its target does not, so a check of the name alone would let
  // it pass.
  fs::create_symlink(dir.path() / "outside.html", root / "index.html");
  EXPECT_EQ(message(root), "remote web asset index.html must be a file inside the web root");
  // Removes the link and not its target, which makes room for a real file of the same name.
  fs::remove(root / "index.html");
  std::ofstream(root / "index.html") << "<html>";
  // With index.html now in order, the check moves on to this name, where a folder must not pass
  // for a file.
  fs::create_directory(root / "rudivedava_web_bg.wasm");
  EXPECT_EQ(message(root), "remote web asset rudivedava_web_bg.wasm must be a file inside the web root");
  fs::remove(root / "rudivedava_web_bg.wasm");
  std::ofstream(root / "rudivedava_web_bg.wasm") << "wasm";
  // The result is the canonical path, without the trailing "/.", so later comparisons against the
  // root have one fixed form to work with.
  EXPECT_EQ(validate_web_root(dir.path() / "root/."), fs::canonical(root));
}

}  // namespace
}  // namespace rudivedava::remote
