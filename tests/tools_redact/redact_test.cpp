#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tools_redact/redact.hpp"

namespace rudivedava::tools::redact {
namespace {

// Sets HOME for one test and puts the old value back.
class HomeIs {
 public:
  explicit HomeIs(const char* home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (home) {
      ::setenv("HOME", home, 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~HomeIs() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

struct Row {
  const char* in;
  const char* out;
};

TEST(ForOutputText, HidesCredentialsAndKeepsEverythingElse) {
  const Row rows[] = {
      {"open rtsp://admin:pw@cam/stream failed", "open rtsp://<redacted>@cam/stream failed"},
      // The authority is not cut at white space: a later "@" still ends it.
      {"see http://a b@c/x", "see http://<redacted>@c/x"},
      {"rtsp://<redacted>@cam/x", "rtsp://<redacted>@cam/x"},
      {"https://h/p?token=abc&x=1 done", "https://h/p?token=<redacted>&x=1 done"},
      // A key and value after a question mark, without a scheme.
      {"use key?password=hunter2 here", "use key?password=<redacted> here"},
      {"Is the camera ready?", "Is the camera ready?"},
      {"rtmp://live.example.com/app/streamkey123", "rtmp://live.example.com/app/<redacted>"},
      {"RTMPS://h/live/k", "RTMPS://h/live/<redacted>"},
      {"rtmp://h/app", "rtmp://h/app"},
      {"rtmp://h/app/", "rtmp://h/app/"},
      {"rtmp://h/app/key?x=1#f", "rtmp://h/app/<redacted>?x=1#f"},
      // Sentence punctuation after a URL stays outside it.
      {"Streaming to rtmp://h/app/key.", "Streaming to rtmp://h/app/<redacted>."},
      {"(rtmp://h/app/key), then", "(rtmp://h/app/<redacted>), then"},
      {"\"rtmp://h/app/key\"", "\"rtmp://h/app/<redacted>\""},
      {"no scheme ://h/app/key", "no scheme ://h/app/key"},
      // Access-key ids: exactly twenty capitals and digits, not glued to a
      // letter or digit before them.
      {"AKIAIOSFODNN7EXAMPLE", "<redacted>"},
      {"id=ASIAIOSFODNN7EXAMPLE;", "id=<redacted>;"},
      {"AKIAIOSFODNN7EXAMPLEabc", "<redacted>abc"},
      {"AKIAIOSFODNN7EXAMPLEX", "AKIAIOSFODNN7EXAMPLEX"},
      {"xAKIAIOSFODNN7EXAMPLE", "xAKIAIOSFODNN7EXAMPLE"},
      {"7AKIAIOSFODNN7EXAMPLE", "7AKIAIOSFODNN7EXAMPLE"},
      {"AKIA1234", "AKIA1234"},
      {"plain text, nothing to hide", "plain text, nothing to hide"},
      {"", ""},
  };
  for (const auto& r : rows) {
    const std::string once = for_output_text(r.in);
    EXPECT_EQ(once, r.out) << r.in;
    EXPECT_EQ(for_output_text(once), once) << "twice: " << r.in;
  }
}

TEST(ForOutputText, WhiteSpaceBetweenTokensIsKeptExactly) {
  EXPECT_EQ(for_output_text("a\u00a0rtsp://u:p@h/x\t\u3000b  c"), "a\u00a0rtsp://<redacted>@h/x\t\u3000b  c");
}

TEST(ForOutput, SecretKeysAtEveryDepthAndEveryString) {
  json::Value in = json::Value::parse(R"({
    "password": 5,
    "nested": [{"secret": {"a": 1}, "access_key_id": null, "Password": "rtsp://u:p@h/s"}],
    "url": "rtsp://u:p@h/s?token=x",
    "note": "sent to rtmp://h/live/key now",
    "count": 3
  })");
  EXPECT_EQ(for_output(in), json::Value::parse(R"({
    "password": "<redacted>",
    "nested": [{"secret": "<redacted>", "access_key_id": "<redacted>", "Password": "rtsp://<redacted>@h/s"}],
    "url": "rtsp://<redacted>@h/s?token=<redacted>",
    "note": "sent to rtmp://h/live/<redacted> now",
    "count": 3
  })"));
}

TEST(ForOutputError, ArgumentsAreScrubbedWhereTheTextRulesCannotSeeThem) {
  // The argument holds a blank, so the token rules alone would leave "b".
  const json::Value args = {{"url", "rtsp://cam/x?password=a b"}};
  EXPECT_EQ(for_output_error("rtsp://cam/x?password=a b is invalid", args), "rtsp://cam/x?password=<redacted> is invalid");
  EXPECT_EQ(for_output_error("rtsp://u:p@cam failed", nullptr), "rtsp://<redacted>@cam failed");
}

TEST(ForModelText, KeepsOnlySchemeHostAndPortOfNetworkUrls) {
  HomeIs home("/home/ana");
  const Row rows[] = {
      {"rtsp://u:p@cam:554/stream?x=1", "rtsp://cam:554"},
      {"at https://h/a/b). Done", "at https://h). Done"},
      {"rtmp://h/live/key", "rtmp://h"},
      {"file:///home/ana/clips/a.mp4", "file:~/clips/a.mp4"},
      {"FILE:///home/ana/a%20b.mp4", "file:~/a b.mp4"},
      {"file:///srv/clips/a.mp4", "file:///srv/clips/a.mp4"},
      {"file://remote/home/ana/a.mp4", "file://remote/home/ana/a.mp4"},
      {"key AKIAIOSFODNN7EXAMPLE", "key <redacted>"},
      {"saved in /home/ana/Movies", "saved in ~/Movies"},
  };
  for (const auto& r : rows) EXPECT_EQ(for_model_text(r.in), r.out) << r.in;
}

TEST(HomeAbbreviation, OnlyWholeHomeFoldersBetweenBoundaries) {
  HomeIs home("/home/ana/");
  const Row rows[] = {
      {"/home/ana/Movies", "~/Movies"},
      {"(/home/ana)", "(~)"},
      {"\"/home/ana\" and '/home/ana'", "\"~\" and '~'"},
      {"dir:/home/ana;", "dir:~;"},
      {"/home/anna", "/home/anna"},
      {"/home/ana:", "/home/ana:"},
      {"x=/home/ana", "x=/home/ana"},
      {"/home/ana/home/ana", "~/home/ana"},
  };
  for (const auto& r : rows) EXPECT_EQ(home_path(r.in), r.out) << r.in;
  EXPECT_EQ(home_path("/home/ana/\xff.png"), "~/\xef\xbf\xbd.png");
}

TEST(HomeAbbreviation, WithoutAUsableHomeNothingChanges) {
  for (const char* h : {static_cast<const char*>(nullptr), "", "/", "//", "/home/\xff"}) {
    HomeIs home(h);
    EXPECT_EQ(home_path("/home/ana/x"), "/home/ana/x");
    EXPECT_EQ(for_model_text("/ x"), "/ x");
  }
}

TEST(ForModel, PrunesIdentifyingEntriesAtEveryDepth) {
  HomeIs home("/home/ana");
  json::Value in = json::Value::parse(R"({
    "features": [
      {"name": "DeviceSerialNumber", "value": "X1", "before": "a", "after": "b", "choices": [], "error": "e", "writable": false},
      {"name": "GevCurrentIPAddress", "value": 1},
      {"name": "Gev Subnet-Mask", "value": 2},
      {"name": "DeviceID", "value": "d"},
      {"name": "DeviceIDx", "value": "kept"},
      {"name": "ExposureTime", "value": 100}
    ],
    "cameras": [{"serial": "S1", "model": "M", "info": {"address": "10.0.0.1", "Address": "kept", "profile": {}, "auth": 1}}],
    "password": "p", "secret": "s", "access_key_id": "k",
    "path": "/home/ana/x.png",
    "url": "rtsp://u:p@h/x"
  })");
  EXPECT_EQ(for_model(in), json::Value::parse(R"({
    "features": [
      {"name": "DeviceSerialNumber", "writable": false},
      {"name": "GevCurrentIPAddress"},
      {"name": "Gev Subnet-Mask"},
      {"name": "DeviceID"},
      {"name": "DeviceIDx", "value": "kept"},
      {"name": "ExposureTime", "value": 100}
    ],
    "cameras": [{"model": "M", "info": {"Address": "kept"}}],
    "path": "~/x.png",
    "url": "rtsp://h"
  })"));
}

TEST(ExpandHome, LeadingTildeOnly) {
  {
    HomeIs home("/home/ana");
    const Row rows[] = {{"~", "/home/ana"}, {"~/out", "/home/ana/out"}, {"~user/out", "~user/out"}, {"out/~", "out/~"}, {"", ""}};
    for (const auto& r : rows) EXPECT_EQ(expand_home(r.in), r.out) << r.in;
  }
  {
    HomeIs home("/home/\xff");
    EXPECT_EQ(expand_home("~/a"), "/home/\xef\xbf\xbd/a");
  }
  HomeIs none(nullptr);
  EXPECT_EQ(expand_home("~/out"), "~/out");
}

}  // namespace
}  // namespace rudivedava::tools::redact
