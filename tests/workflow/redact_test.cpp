#include "workflow_redact/redact.hpp"

#include <gtest/gtest.h>

namespace rudivedava::workflow {
namespace {

TEST(RedactError, ReplacesEveryArgumentTextThatCarriesSignInDetails) {
  const json::Value args = json::parse(R"({
    "camera": "rtsp://admin:secret@cam/stream",
    "nested": {"list": [1, "rtsp://viewer:pw@cam/stream", null, "http://h/x?token=abc&size=2"]},
    "plain": "cam",
    "rtsp://key:only@h/": true
  })");
  EXPECT_EQ(redact_error("rtsp://admin:secret@cam/stream refused; rtsp://viewer:pw@cam/stream and "
                         "rtsp://admin:secret@cam/stream again; http://h/x?token=abc&size=2; cam; "
                         "rtsp://key:only@h/",
                         args),
            "rtsp://<redacted>@cam/stream refused; rtsp://<redacted>@cam/stream and "
            "rtsp://<redacted>@cam/stream again; http://h/x?token=<redacted>&size=2; cam; "
            "rtsp://key:only@h/");  // keys are no arguments
  EXPECT_EQ(redact_error("rtsp://a:b@h failed", json::Value(nullptr)), "rtsp://a:b@h failed");
  EXPECT_EQ(redact_error("nothing to hide", json::parse(R"(["", "x"])")), "nothing to hide");
}

TEST(RedactError, TakesLongerTextsFirstSoOneInsideAnotherDoesNotSplitIt) {
  // The shorter text is a prefix of the longer one; both end up redacted.
  const json::Value args = json::parse(R"(["rtsp://u:p@h", "rtsp://u:p@h/main?password=z"])");
  EXPECT_EQ(redact_error("open rtsp://u:p@h/main?password=z (host rtsp://u:p@h)", args),
            "open rtsp://<redacted>@h/main?password=<redacted> (host rtsp://<redacted>@h)");
}

TEST(RedactValue, RedactsEveryStringAndNothingElse) {
  json::Value v = json::parse(R"({"rtsp://k:v@h": ["rtsp://u:p@h/s", 5, true, null, {"x": "http://h/?token=t"}]})");
  redact_value(v);
  EXPECT_EQ(json::dump(v), R"({"rtsp://k:v@h":["rtsp://<redacted>@h/s",5,true,null,{"x":"http://h/?token=<redacted>"}]})");
}

}  // namespace
}  // namespace rudivedava::workflow
