#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "media/url.hpp"

using namespace rudivedava;
using namespace rudivedava::media;

namespace {

std::string url_error(std::string_view url) {
  return rdv_fixtures::error_of([&] { validate_url(url, "L"); }, "");
}

std::string shape_error(std::string_view s) {
  return rdv_fixtures::error_of([&] { validate_source_shape(s); }, "");
}

}  // namespace

TEST(MediaUrl, SchemesAreCaseInsensitiveAndDrivePathsHaveNone) {
  EXPECT_EQ(url_scheme("RTSP://cam/live"), "rtsp");
  EXPECT_FALSE(url_scheme("C:\\clips\\a.mp4"));
  EXPECT_FALSE(url_scheme("C:/clips/a.mp4"));
  EXPECT_FALSE(url_scheme("1abc:x"));
  EXPECT_FALSE(url_scheme("clip.mp4"));
  EXPECT_EQ(with_lower_scheme("RTSP://Cam/Live"), "rtsp://Cam/Live");
  EXPECT_TRUE(is_url_source("RTSP://cam/live"));
  EXPECT_TRUE(is_host_camera("V4L2:/dev/video0"));
  EXPECT_FALSE(is_url_source("foo:bar"));
  EXPECT_TRUE(is_network_source("udp://@:5004"));
  EXPECT_FALSE(is_network_source("file:///x.mp4"));
}

TEST(MediaUrl, ValidationRulesInOrder) {
  struct Case {
    const char* url;
    const char* error;  // "" when valid
  } cases[] = {
      {"rtsp://cam/live", ""},
      {"rtsp://[fe80::1%25en0]:554/x", ""},
      {"udp://@:5004", ""},
      {"srt://:9000", ""},
      {"rtsp://user:pw@cam:554/x", ""},
      {"rtsp://cam:000554/x", ""},
      {"rtsp://cam:0000065536/x", "L port must be an integer within 1..65535"},
      {"c://host/x", "L protocol is invalid"},
      {"rtsp:/x://y", "L protocol is invalid"},
      {"cam/live", "L must include a protocol and host, for example rtsp://camera/live"},
      {"rtsp://cam/li ve", "L must not contain whitespace or control characters; percent-encode URL values"},
      {"rtsp://cam/li\xc2\xa0ve", "L must not contain whitespace or control characters; percent-encode URL values"},
      {"rtsp://cam:0/live", "L port must be an integer within 1..65535"},
      {"rtsp://cam:/live", "L port must be an integer within 1..65535"},
      {"rtsp://cam:65536/live", "L port must be an integer within 1..65535"},
      {"rtsp://[fe80::1%en0]/x", "L contains invalid percent escaping; use % followed by two hexadecimal digits"},
      {"rtsp://[fe80::1%25]/x", "L IPv6 zone is invalid"},
      {"rtsp://[fe80::1/x", "L IPv6 address is invalid; enclose it in brackets"},
      {"rtsp://[zz::1]/x", "L IPv6 address is invalid"},
      {"rtsp://[::1]x/x", "L port is invalid"},
      {"rtsp://fe80::1/x", "L IPv6 addresses must be enclosed in brackets"},
      {"rtsp://:554/x", "L needs a host"},
      {"rtsp://@cam/x", "L credentials are invalid"},
      {"rtsp://a@b@cam/x", "L credentials are invalid"},
      {"rtsp://ca$m/x", "L host is invalid; use a DNS name or an IP address"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_error(c.url), c.error) << c.url;
  EXPECT_EQ(url_error("rtsp://cam/" + std::string(16380, 'a')),
            "L must not contain whitespace or control characters; percent-encode URL values");
}

TEST(MediaUrl, SourceShapeAndFiles) {
  EXPECT_EQ(shape_error("foo:bar"), "unsupported media protocol foo");
  EXPECT_EQ(shape_error(""), "invalid media source URL");
  EXPECT_EQ(shape_error("my clip.mp4"), "");
  EXPECT_EQ(shape_error("rtsp://cam:99999/x"), "media source URL port must be an integer within 1..65535");
  try {
    validate_source("/nonexistent/clip.mp4");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "media file not found: /nonexistent/clip.mp4");
  }
  try {
    validate_source("/tmp");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "media source path must name a regular file");
  }
}

TEST(MediaUrl, FileUrls) {
  EXPECT_EQ(local_file_path("file:///tmp/a%2Fb.mp4"), "/tmp/a/b.mp4");
  EXPECT_EQ(local_file_path("file://LOCALHOST/Users/me/My%20Clip.mov"), "/Users/me/My Clip.mov");
  EXPECT_EQ(local_file_path("file:/tmp/a.mp4"), "/tmp/a.mp4");
  EXPECT_EQ(local_file_path("file:clip.mp4"), "clip.mp4");
  EXPECT_EQ(local_file_path("rtsp://x/y"), "rtsp://x/y");
  struct Case {
    const char* url;
    const char* error;
  } cases[] = {
      {"file:", "file URL needs a path"},
      {"file://nas/share/a.mp4", "file URL host must be localhost; use a mounted network folder for other hosts"},
      {"file:///tmp/a%00.mp4", "file URL path must not contain encoded control characters"},
      {"file:///tmp/a.mp4?x=1",
       "file URL cannot contain a query or fragment; percent-encode filename characters or use a plain path"},
      {"file://localhost", "file URL needs a local file path"},
      {"file:///tmp/a%zz.mp4", "file URL path contains invalid percent escaping"},
      {"file:///tmp/a%ff.mp4", "file URL path must be valid UTF-8: invalid utf-8 sequence"},
  };
  for (const auto& c : cases) {
    try {
      local_file_path(c.url);
      ADD_FAILURE() << c.url;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.error) << c.url;
    }
  }
}

TEST(MediaUrl, NativeOptions) {
  auto n = parse_native("v4l2:/dev/video0?size=640x480&fps=30");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->source, "v4l2:/dev/video0");
  EXPECT_EQ(n->size, (Size{640, 480}));
  EXPECT_EQ(n->fps, 30.0);
  EXPECT_FALSE(parse_native("rtsp://cam/x"));
  EXPECT_TRUE(parse_native("avfoundation:0?fps=240.0"));
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"avfoundation:0?size=15x480", "native camera size is outside 16..8192 or frame memory bound"},
      {"avfoundation:0?fps=240.01", "native camera fps must be 0.1..240"},
      {"avfoundation:0?fps=abc", "native camera fps must be a number: invalid float literal"},
      {"avfoundation:0?bitrate=1", "unsupported native camera option bitrate; use size=1280x720 and fps=30"},
      {"avfoundation:", "native media source needs a device name or index"},
      {"avfoundation:  ", "native media source needs a device name or index"},
      {"v4l2:x?size=640", "native camera size must be WIDTHxHEIGHT"},
      {"v4l2:x?size=x480", "cannot parse integer from empty string"},
      {"v4l2:x?size=6a0x480", "invalid digit found in string"},
      {"v4l2:x?size=99999999999x480", "number too large to fit in target type"},
      {"v4l2:x?size=640x480&size=640x480", "native camera size option was supplied more than once"},
      {"v4l2:x?fps=1&fps=2", "native camera fps option was supplied more than once"},
      {"v4l2:x?fps", "native camera options need key=value"},
      {"dshow:video=\\?\\usb", "write the ? of a DirectShow alternative name as %3F, as rudivedava native lists it"},
  };
  for (const auto& c : cases) {
    try {
      parse_native(c.text);
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.error) << c.text;
    }
  }
}

TEST(MediaUrl, RedactionRemovesSignInKeysAndStreamKeys) {
  EXPECT_EQ(redact_url("rtsp://admin:secret@cam:554/live"), "rtsp://<redacted>@cam:554/live");
  EXPECT_EQ(redact_url("http://cam/x?token=abc&user=me&empty="), "http://cam/x?token=<redacted>&user=me&empty");
  EXPECT_EQ(redact_url("rtmps://cam/app/live/key1"), "rtmps://cam/app/<redacted>");
  EXPECT_EQ(redact_url("rtmp://cam/app/streamkey?x=1"), "rtmp://cam/app/<redacted>?x=1");
  EXPECT_EQ(redact_url("rtmp://cam/app"), "rtmp://cam/app");
  EXPECT_EQ(redact_url("http://cam/x?Api-Key"), "http://cam/x?Api-Key=<redacted>");
  EXPECT_EQ(redact_url("/tmp/a b.mp4"), "/tmp/a b.mp4");
  for (auto key : {"X-Amz-Signature", "api_key", "Stream-Id", "%70assword", "pw"}) EXPECT_TRUE(is_sensitive_query_key(key)) << key;
  for (auto key : {"user", "%7", "keys"}) EXPECT_FALSE(is_sensitive_query_key(key)) << key;
  EXPECT_EQ(redact_diagnostic_word("rtsp://a:b@cam/x?timeout=5"), "rtsp://<redacted>@cam/x");
  EXPECT_EQ(redact_diagnostic_word("?timeout=5"), "");
}

// An address handed on in a query value (a proxy's "?src=", a player's
// "?url=") loses its sign-in as a top-level one does, plain or encoded; a
// value that is no address, or one without secrets, stays as written, and
// redacting twice changes nothing more.
TEST(MediaUrl, AnAddressInAQueryValueLosesItsSignInToo) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://proxy/s?src=rtsp://admin:secret@cam/live", "http://proxy/s?src=rtsp://<redacted>@cam/live"},
      {"rtsp://relay/x?url=rtsp%3A%2F%2Fadmin%3Asecret%40cam%3A554%2Flive&ch=1",
       "rtsp://relay/x?url=rtsp://<redacted>@cam:554/live&ch=1"},
      {"http://proxy/s?src=rtsp%3a%2f%2fcam%2flive%3fa%3d1%26token%3dabc",
       "http://proxy/s?src=rtsp://cam/live?a=1%26token=<redacted>"},
      {"http://proxy/s?src=http%3A%2F%2Fproxy2%2F%3Fsrc%3Drtsp%253A%252F%252Fu%253Ap%2540cam",
       "http://proxy/s?src=http://proxy2/?src=rtsp://<redacted>@cam"},
      {"http://proxy/s?src=rtsp%3A%2F%2Fcam%2Flive", "http://proxy/s?src=rtsp%3A%2F%2Fcam%2Flive"},
      {"http://proxy/s?src=rtsp%3A%2F%2Fa%40b%2F%ZZ%2", "http://proxy/s?src=rtsp://<redacted>@b/%25ZZ%252"},
      {"http://cam/x?name=a%40b&empty=", "http://cam/x?name=a%40b&empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_url(c.url), c.shown) << c.url;
    EXPECT_EQ(redact_url(c.shown), c.shown) << c.url;
  }
  EXPECT_EQ(redact_query_pair("next=rtsp%3A%2F%2Fviewer%3Apw%40cam"), "next=rtsp://<redacted>@cam");
  EXPECT_EQ(redact_diagnostic_word("http://proxy/s?src=rtsp://u:p@cam/live?timeout=5"),
            "http://proxy/s?src=rtsp://<redacted>@cam/live");
}

namespace {

// Every byte but the unreserved ones percent-encoded, `times` over.
std::string encoded(std::string text, int times) {
  for (int i = 0; i < times; ++i) {
    std::string out;
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
        out.push_back(c);
      } else {
        out += fmt::format("%{:02X}", b);
      }
    }
    text = std::move(out);
  }
  return text;
}

}  // namespace

// An address handed on through several relays is encoded once by each: it
// loses its sign-in however often, its readable parts stay readable, and an
// escape inside the password (an encoded "/") does not keep it in view once
// the address around it is decoded. A value that never settles is hidden.
// So does one handed on as a bare query piece, in the fragment or without
// a scheme; and what one redaction shows a second leaves as it is.
TEST(MediaUrl, AnAddressEncodedOverAndOverInAQueryValueLosesItsSignIn) {
  const std::string nested = "rtsp://v:NestedPw@other/x";
  const std::string base = "rtsp://127.0.0.1:9/live?next=";
  const struct {
    std::string url;
    std::string shown;
  } cases[] = {
      {base + "rtsp%253A%252F%252Fv%253ANestedPw%2540other%252Fx", base + "rtsp://<redacted>@other/x"},
      {base + encoded(nested, 1), base + "rtsp://<redacted>@other/x"},
      {base + encoded(nested, 10), base + "rtsp://<redacted>@other/x"},
      {base + encoded(nested, 16), base + "rtsp://<redacted>@other/x"},
      {base + encoded(nested, 17), base + "<redacted>"},
      {"rtsp://u:OuterPw@cam/live?next=" + encoded(nested, 2),
       "rtsp://<redacted>@cam/live?next=rtsp://<redacted>@other/x"},
      {base + encoded("rtsp://v:Nested%2FPw@other/x", 2), base + "rtsp://<redacted>@other/x"},
      {base + encoded("rtsp://v:NestedPw@other/live one?a=1&token=NestedPw", 3) + "&ch=2",
       base + "rtsp://<redacted>@other/live%20one?a=1%26token=<redacted>&ch=2"},
      {base + encoded("a@b c", 2), base + encoded("a@b c", 2)},
      // A secret pair followed by another pair inside the handed-on
      // address, an address given as a bare query piece, one in the
      // fragment, and one without a scheme ("//host").
      {base + "rtsp%3A%2F%2Fh1%2Fp%3Fpwd%3DS1Pw%26j0%3Dx", base + "rtsp://h1/p?pwd=<redacted>%26j0=x"},
      {base + encoded("rtsp://h1/p?pwd=S1Pw&token=S2Pw&j0=x", 3),
       base + "rtsp://h1/p?pwd=<redacted>%26token=<redacted>%26j0=x"},
      {base + encoded("rtsp://h1/p?pwd=S1Pw#frag", 1), base + "rtsp://h1/p?pwd=<redacted>%23frag"},
      {base + encoded("rtmp://h1/app/KeyPw#frag", 2), base + "rtmp://h1/app/<redacted>%23frag"},
      {"http://proxy/s?rtsp://v:Pw@h/x", "http://proxy/s?rtsp://<redacted>@h/x"},
      {"http://proxy/s?a=1&" + encoded(nested, 2), "http://proxy/s?a=1&rtsp://<redacted>@other/x"},
      {"http://proxy/s?rtsp://v:Pw@h/x?a=1", "http://proxy/s?rtsp://<redacted>@h/x?a=1"},
      {"http://proxy/s?rtsp://h/p?pwd=S1Pw&j0=x", "http://proxy/s?rtsp://h/p?pwd=<redacted>&j0=x"},
      {"http://cam/x#next=rtsp://v:Pw@h/x", "http://cam/x#next=rtsp://<redacted>@h/x"},
      {"http://cam/x?a=1#next=" + encoded(nested, 1) + "&token=Pw",
       "http://cam/x?a=1#next=rtsp://<redacted>@other/x&token=<redacted>"},
      {"rtsp://cam/live?src=rtsp://v:Pw@h/x#t=1", "rtsp://cam/live?src=rtsp://<redacted>@h/x#t=1"},
      {base + "//v:Pw@h/x", base + "//<redacted>@h/x"},
      {base + encoded("//v:Pw@h/x?token=Pw", 2), base + "//<redacted>@h/x?token=<redacted>"},
      {"http://proxy/s?//v:Pw@h/x", "http://proxy/s?//<redacted>@h/x"},
      // Encoded ten times, with a fragment inside or after it.
      {base + encoded(nested + "#next=rtsp://w:FragPw@h/y", 10),
       base + "rtsp://<redacted>@other/x%23next=rtsp://<redacted>@h/y"},
      {"rtsp://cam/live#next=" + encoded(nested, 10), "rtsp://cam/live#next=rtsp://<redacted>@other/x"},
      {"rtsp://cam/live#next=" + encoded(nested, 17), "rtsp://cam/live#next=<redacted>"},
      // Addresses written into another's path or authority, each with
      // its own sign-in, stream key or query.
      {"http://proxy/rtsp://u:Pw@cam/x", "http://proxy/rtsp://<redacted>@cam/x"},
      {"http://rtsp://u:Pw@cam/x", "http://rtsp://<redacted>@cam/x"},
      {"http://u:Pw@proxy/a/rtsp://v:Pw2@cam/x/srt://w:Pw3@h:9000?token=Pw",
       "http://<redacted>@proxy/a/rtsp://<redacted>@cam/x/srt://<redacted>@h:9000?token=<redacted>"},
      {"http://proxy/rtmp://h/app/KeyPw?x=1", "http://proxy/rtmp://h/app/<redacted>?x=1"},
      {base + encoded("http://proxy/rtsp://v:Pw@other/x", 3), base + "http://proxy/rtsp://<redacted>@other/x"},
      {"http://proxy/http://cam/x?a=1", "http://proxy/http://cam/x?a=1"},
      {"see?token=Pw&rtmp://h/app/KeyPw", "see?token=<redacted>&rtmp://h/app/<redacted>"},
      // A password typed with a bare "#": an "@" after it before any "/".
      {"rtsp://u:Pw#w@h/x", "rtsp://<redacted>@h/x"},
      {"rtsp://u:P#w#Pw@h:554/x?a=1#t=1", "rtsp://<redacted>@h:554/x?a=1#t=1"},
      {"rtsp://u:Pw#w@h?token=Pw#t=1", "rtsp://<redacted>@h?token=<redacted>#t=1"},
      {"http://proxy/rtsp://u:Pw#w@cam/x", "http://proxy/rtsp://<redacted>@cam/x"},
      {base + encoded("rtsp://v:Pw#x@other/x", 2), base + "rtsp://<redacted>@other/x"},
      {base + "rtsp://v:Pw#x@other/x#t=1", base + "rtsp://<redacted>@other/x#t=1"},
      {"http://proxy/s?a=1&rtsp://v:Pw#x@h/x", "http://proxy/s?a=1&rtsp://<redacted>@h/x"},
      {"http://proxy/s?a=//v:Pw#x@h", "http://proxy/s?a=//<redacted>@h"},
      {base + "rtsp://other/x#a@b", base + "rtsp://other/x#a@b"},
      {base + "rtsp://other#t=1", base + "rtsp://other#t=1"},
      // Plain fragments and paths stay as written.
      {"rtsp://h/x#frag", "rtsp://h/x#frag"},
      {"rtsp://u:Pw@h/x#a@b", "rtsp://<redacted>@h/x#a@b"},
      {"rtsp://h/x#next=a@b/c", "rtsp://h/x#next=a@b/c"},
      {"rtsp://cam#next=rtsp://v:Pw@h/x", "rtsp://cam#next=rtsp://<redacted>@h/x"},
      {"rtsp://cam/live#t=1&name=a%40b", "rtsp://cam/live#t=1&name=a%40b"},
      {"/clips/take#2.mp4", "/clips/take#2.mp4"},
      {base + "%2F%2Fcam%2Fx", base + "%2F%2Fcam%2Fx"},
  };
  for (const auto& c : cases) {
    const std::string shown = redact_url(c.url);
    EXPECT_EQ(shown, c.shown) << c.url;
    EXPECT_EQ(redact_url(shown), shown) << c.url;
    EXPECT_EQ(shown.find("Pw"), std::string::npos) << shown;
  }
}

// Addresses handed on inside one another, each with a fragment, spend one
// bounded budget: the work stays small however deep the text goes, and a
// value reached once it is spent is hidden whole.
TEST(MediaUrl, AddressesNestedDeepWithFragmentsStayBoundedAndHidden) {
  const auto nest = [](int levels) {
    std::string url = "rtsp://v:Pw0@h0/x";
    for (int level = 1; level <= levels; ++level) {
      const std::string inner = encoded(url, 1);
      url = fmt::format("rtsp://v:Pw{}@h{}/x?next={}#back={}", level, level, inner, inner);
    }
    return url;
  };
  // Thousands of addresses one after another in a path.
  std::string chain = "http://proxy";
  for (int i = 0; i < 4000; ++i) chain += "/a://u:Pw@h";
  const std::string chain_shown = redact_url(chain);
  EXPECT_EQ(chain_shown.find("Pw"), std::string::npos);
  EXPECT_EQ(redact_url(chain_shown), chain_shown);
  EXPECT_TRUE(chain_shown.ends_with("/a://<redacted>@h/a://<redacted>@h")) << chain_shown.substr(chain_shown.size() - 80);
  for (int levels : {3, 8}) {
    const std::string shown = redact_url(nest(levels));
    EXPECT_EQ(shown.find("Pw"), std::string::npos) << shown;
    EXPECT_EQ(redact_url(shown), shown) << levels;
    if (levels == 3) {
      EXPECT_TRUE(shown.starts_with("rtsp://<redacted>@h3/x?next=rtsp://<redacted>@h2/x?next=rtsp://<redacted>@h1/x"))
          << shown;
    } else {
      EXPECT_EQ(shown, "rtsp://<redacted>@h8/x?next=<redacted>#back=<redacted>");
    }
  }
}

namespace {

// Each decoding of a text in turn, as far as 20 rounds go or it settles.
std::vector<std::string> decodings(std::string text) {
  std::vector<std::string> forms{text};
  for (int round = 0; round < 20; ++round) {
    std::string next;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        next.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        next.push_back(text[i]);
      }
    }
    if (next == text) break;
    forms.push_back(next);
    text = std::move(next);
  }
  return forms;
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// Addresses that read two ways, or that redaction read wrongly: the host
// that is dialled stays in view when a "#" ends the authority and an "@"
// follows it (a fragment's, or a password typed as it is: what stands
// between, and the host after the "@", is hidden); an RTMP key handed on
// inside an address keeps the pair after it through a second redaction;
// an address after a space ("%20" or "+") is read from its own scheme;
// inputs the fuzz target found. And bad input: "@", "#" and "%20" in every
// part, and 10,000 characters. Each is redacted once for good, and its
// secret shows in no decoding of the result.
TEST(MediaUrl, RedactionIsOnceForGoodAndHidesTheSecretInEveryDecoding) {
  const std::string secret = "Sx7q";  // letters: encoding leaves it as it is
  std::string long_path;
  while (long_path.size() < 10'000) long_path += "a%20@/b#";
  const struct {
    std::string url;
    std::optional<std::string> shown;  // none: the two rules alone
  } cases[] = {
      {"rtsp://127.0.0.1:9#Sx7q@b/x", "rtsp://127.0.0.1:9#<redacted>/x"},
      {"rtsp://[::1]:9#Sx7q@b/x", "rtsp://[::1]:9#<redacted>/x"},
      {"rtsp://u:p@h:9#Sx7q@b/x?token=Sx7q", "rtsp://<redacted>@h:9#<redacted>/x?token=<redacted>"},
      // The password's part before the "#" is the host and port it dials.
      {"rtsp://u:12#Sx7q@cam/live", "rtsp://u:12#<redacted>/live"},
      {"rtsp://u:Sx7q#w@h/x", "rtsp://<redacted>@h/x"},
      {"http://a/p?u=http%3A%2F%2Fh%2Fp%3Fsrc%3Drtmp%3A%2F%2Fh2%2Fapp%2FSx7q%26j0%3Dx",
       "http://a/p?u=http://h/p?src=rtmp://h2/app/<redacted>%26j0=x"},
      {"rtsp://h/x?b=2%20rtmp://h/app/Sx7q", "rtsp://h/x?b=2%20rtmp://h/app/<redacted>"},
      {"rtsp://h/x?b=2+rtmp://h/app/Sx7q", "rtsp://h/x?b=2+rtmp://h/app/<redacted>"},
      {"rtsp://h/x?b=2+rtmp%3A%2F%2Fh%2Fapp%2FSx7q", "rtsp://h/x?b=2+rtmp://h/app/<redacted>"},
      // An RTMP address whose path is read from its query, as FFmpeg does.
      {"rtmp://cam?app/live/Sx7q", "rtmp://cam?app/live/<redacted>"},
      {"rtmps://%40999@cam?RTMP://cam:57344/app/++Sx7q++?rtmps://99:%40%26Sx7q%26+@@cam:1/app/++Sx7q+x", std::nullopt},
      {"udp://127.0.0.1?rtmps%3A%2F%2F%5B%3A%3A1%5D%2F9%23rtsp%3A%2F%2Fcam%26token%3DSx7q%26token%3Dx&token=x",
       std::nullopt},
      {"RTMP://x9:12835#a=9%23xx-:&X-Amz-Signature==@%20x-:&passphrase=%23Sx7q", std::nullopt},
      {"rtsps://[::1]/rtsp://x%20%20Q~:~#+@cam:65535?%70assword=~@/%26Sx7q?x/:%26&token=x", std::nullopt},
      {"http://%40%40:##Sx7q##@127.0.0.1:46518/rtsps://%40%40:%20x%2F%3F#Sx7q##@127.0.0.1:46392/rtsp://cam",
       std::nullopt},
      {"r://#@#@#@#@#Sx7q@", "r://<redacted>@<redacted>"},
      {"r://u#@?@?@?@?@", "r://u#<redacted>?@?@?@?@"},
      {"rtsps://[::1]/tcp://%20@cam:4097#streamid=@9@%23=-Sx7q&2%252520udp", std::nullopt},
      {"rtsp://u%20@h:9#:Sx7q#@c%20@/p%20@?a=%20@#&token=Sx7q#@%20&b=%20@#",
       "rtsp://<redacted>@h:9#<redacted>/p%20@?a=%20@#&token=<redacted>&b=%20@#"},
      {"rtsp://%20@%20#%20@%20/%20@%20#%20?%20@%20#%20=%20@%20",
       "rtsp://<redacted>@<redacted>/%20@%20#%20?%20@%20#%20=%20@%20"},
      {"rtsp://u:Sx7q@cam/" + long_path + "&token=Sx7q", std::nullopt},
      // A "?" or "#" inside a piece of the query or the fragment begins
      // another pair.
      {"rtsp://h/x#y?token=Sx7q", "rtsp://h/x#y?token=<redacted>"},
      {"tcp://h:1#x?pwd=Sx7q", "tcp://h:1#x?pwd=<redacted>"},
      {"rtsp://h/x?a=1?token=Sx7q&b=2", "rtsp://h/x?a=1?token=<redacted>&b=2"},
      {"rtsp://h/x#a=1#key=Sx7q&b=2", "rtsp://h/x#a=1#key=<redacted>&b=2"},
      {"rtsp://h/x#y?Api-Key", "rtsp://h/x#y?Api-Key=<redacted>"},
      {"rtsp://h/x#y?token?pwd&a=1", "rtsp://h/x#y?token=<redacted>&a=1"},
      {"rtsp://h/x?" + std::string(10'000, '?') + "pwd=Sx7q", std::nullopt},
      // A "#" typed in a password still belongs to it.
      {"rtsp://h/x#next=rtsp://u:Sx7q#pwd=Sx7q@cam/x", "rtsp://h/x#next=rtsp://<redacted>@cam/x"},
      {"rtsp://h/x?src=rtmp://h2?app/live/Sx7q?token=Sx7q", "rtsp://h/x?src=rtmp://h2?app/live/<redacted>"},
      {"rtsp://h/x#y?src=rtmps%3A%2F%2Fh%2Fapp%2F%26%2FSx7q", std::nullopt},
      {"rtsp://h/x?u=http%3A%2F%2Fh%2Fp%23y%3Ftoken%3DSx7q", std::nullopt},
      {"rtsp://h/x#next=rtsp%3A%2F%2Fh2%2Fv%23z%3Fpwd%3DSx7q", std::nullopt},
      // Each pass over these uncovers one more piece to hide: a redaction
      // that would never settle hides all after the scheme.
      {"rtmp://:///#@/#@/#@/#@", "rtmp://<redacted>"},
      {"rtmp://://" + repeated("/#@", 2'000) + "Sx7q", "rtmp://<redacted>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 120));
    const std::string shown = redact_url(c.url);
    if (c.shown) {
      EXPECT_EQ(shown, *c.shown);
    }
    EXPECT_EQ(redact_url(shown), shown);
    for (const std::string& form : decodings(shown)) EXPECT_EQ(form.find(secret), std::string::npos) << form;
  }
}

// A listener makes FFmpeg a server that anyone who reaches the port may
// take the video from; a caller, or a listener on a loopback address, does
// not. Options are read as FFmpeg reads them (first of a name, exact case).
TEST(MediaUrl, AnOpenServerIsAListenerOnAnyAddressButLoopback) {
  const struct {
    const char* url;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"srt://0.0.0.0:9000?mode=listener", 9000},
      {"SRT://:9001?latency=20&mode=listener", 9001},
      {"srt://[::]:9002?mode=listener", 9002},
      {"srt://192.168.10.5:9003?mode=listener&latency=20", 9003},
      {"tcp://0.0.0.0:9004?listen", 9004},
      {"tcp://mediahost:9005?a=1&listen=2", 9005},
      {"tcp://0.0.0.0:9006?listen=yes", 9006},
      {"srt://127.0.0.1:9000?mode=listener", std::nullopt},
      {"tcp://localhost:9000?listen=1", std::nullopt},
      {"srt://[::1]:9000?mode=listener", std::nullopt},
      {"srt://0.0.0.0:9000", std::nullopt},
      {"srt://0.0.0.0:9000?mode=caller&mode=listener", std::nullopt},
      {"srt://0.0.0.0:9000?mode=Listener", std::nullopt},
      {"srt://0.0.0.0:9000?mode=rendezvous", std::nullopt},
      {"tcp://0.0.0.0:9000?listen=0", std::nullopt},
      {"tcp://0.0.0.0:9000?listen=3", std::nullopt},
      {"srt://0.0.0.0?mode=listener", std::nullopt},
      {"srt://0.0.0.0:0?mode=listener", std::nullopt},
      // FFmpeg takes these options only from its command line, never from
      // the URL: these connect to the host.
      {"rtmp://0.0.0.0:1935/app/live?listen=1", std::nullopt},
      {"http://0.0.0.0:8080/live?listen=1", std::nullopt},
      {"rtsp://0.0.0.0:8554/live?listen", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(open_server_port(c.url), c.port) << c.url;
  // A listener on a loopback address still waits for a client to connect.
  for (const char* url : {"srt://127.0.0.1:9000?mode=listener", "tcp://localhost:9000?listen=1"})
    EXPECT_TRUE(url_listens(url)) << url;
  for (const char* url : {"srt://0.0.0.0:9000", "srt://127.0.0.1:9000?mode=caller", "rtmp://h:1935/app/live?listen=1"})
    EXPECT_FALSE(url_listens(url)) << url;
}
