#include <gtest/gtest.h>

#include "cli/report.hpp"
#include "storage/writer.hpp"

namespace rudivedava::cli {
namespace {

TEST(ErrorCode, TypedCategoriesAndOwnCodesComeBeforeTheWordTable) {
  // The text says "timed out" but the category decides.
  EXPECT_EQ(error_code(Error(Category::unsupported, "camera timed out")), (ErrorCodeWord{"unsupported", 5}));
  EXPECT_EQ(error_code(invalid_input("bad value: connection refused")), (ErrorCodeWord{"usage", 2}));
  // A category deeper in the chain still counts.
  EXPECT_EQ(error_code(Error(Category::storage_full, "disk").context("capturing shot.png")), (ErrorCodeWord{"storage_full", 6}));
  EXPECT_EQ(error_code(Error(Category::auth_rejected, "refused")), (ErrorCodeWord{"auth_rejected", 1}));
  EXPECT_EQ(error_code(Error(Category::auth_required, "sign in")), (ErrorCodeWord{"auth_required", 1}));
  EXPECT_EQ(error_code(Error(Category::usage, "x")), (ErrorCodeWord{"usage", 2}));
}

TEST(ErrorCode, ForeignTextsAreReadLowerCasedInTableOrder) {
  struct Case {
    const char* text;
    ErrorCodeWord want;
  };
  const Case cases[] = {
      {"Connection Refused by peer", {"unavailable", 3}},
      {"No space left on device", {"storage_full", 6}},
      {"STORAGE FULL", {"storage_full", 6}},
      {"request timed out: device not found", {"timeout", 4}},  // timeout rows come before "not found"
      {"feature not supported", {"unsupported", 5}},
      {"trigger disabled", {"unsupported", 5}},
      {"temporary failure in name resolution", {"unavailable", 3}},
      {"camera is in use by another application", {"unavailable", 3}},
      {"deadline exceeded", {"timeout", 4}},
      {"/media/usb is not mounted", {"unavailable", 3}},
      {"something odd happened", {"operation_failed", 1}},
      {"", {"operation_failed", 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_code(Error(c.text)), c.want) << c.text;
  }
  // The whole chain text is searched, not only the outermost link.
  EXPECT_EQ(error_code(Error("host is down").context("connecting to 10.0.0.2")), (ErrorCodeWord{"unavailable", 3}));
}

TEST(ExistsHint, CandidateGetsTheSequenceBeforeTheLastDotOfTheName) {
  const Error exists = Error("output already exists: x; choose a new name");
  struct Case {
    const char* path;
    const char* candidate;
  };
  const Case cases[] = {
      {"shot.png", "'shot-{seq}.png'"},
      {"frames/shot.png", "'frames/shot-{seq}.png'"},
      {"shots/a.tar.gz", "'shots/a.tar-{seq}.gz'"},
      {"shot", "'shot-{seq}'"},
      {".hidden", "'.hidden-{seq}'"},
      {"a.b/c", "'a.b/c-{seq}'"},
      {"it's.png", "'it'\\''s-{seq}.png'"},  // quoted as one shell word
  };
  for (const auto& c : cases) {
    auto hint = exists_hint(exists, c.path);
    ASSERT_TRUE(hint) << c.path;
    EXPECT_EQ(*hint, std::string("add {seq} to the name (-o ") + c.candidate + ") or pass --on-exists number") << c.path;
  }
}

TEST(ExistsHint, OnlyForOutputExistsFailures) {
  EXPECT_FALSE(exists_hint(Error("disk full"), "shot.png"));
  // The text test is case-sensitive; the code is found anywhere in the chain.
  EXPECT_FALSE(exists_hint(Error("Output Already Exists"), "shot.png"));
  EXPECT_TRUE(exists_hint(storage::output_exists("shot.png").context("capture"), "shot.png"));
}

TEST(ErrorEnvelope, KeysInByteOrderAndDetailsOnlyWhenThereAreAny) {
  EXPECT_EQ(json::dump(error_envelope("timeout", "late", nullptr)),
            R"({"error":{"code":"timeout","message":"late"},"ok":false,"version":1})");
  EXPECT_EQ(json::dump(error_envelope("usage", "m", json::Value{{"hint", "h"}})),
            R"({"error":{"code":"usage","details":{"hint":"h"},"message":"m"},"ok":false,"version":1})");
}

}  // namespace
}  // namespace rudivedava::cli
