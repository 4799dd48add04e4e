/*
 * Checks how output file names are validated and completed. validate_file_name judges a name as
 * typed, and photo_file_name and recording_file_name supply a default name or a missing photo
 * extension and match the extension to the format or codec. Their results pass through
 * name_or_issue, so one string column in a table can hold either a name or a refusal.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tools/values/values.hpp"

namespace rudivedava::tools::values {
namespace {

const std::string kEnter = "Enter a file name. Choose a folder destination to save somewhere else.";

// Turns success into the bare name and failure into "field: message", with "-" when the issue has
// no field, so a row checks the field as well as the wording.
std::string name_or_issue(const Result<std::string, Issue>& r) {
  if (r) return *r;
  return r.error().field.value_or("-") + ": " + r.error().message;
}

TEST(FileName, SingleNameRules) {
  // The limit is 200 characters: 201 fails here and 200 passes below. The literal holding \x85 is
  // split because the b that follows is a hex digit and would be read as part of the escape.
  const std::pair<std::string, std::string> rows[] = {
      {"", kEnter},
      {std::string(201, 'a'), kEnter},
      {".hidden.png", kEnter},
      {"~shot.png", kEnter},
      {"a..b.png", kEnter},
      {"day/shot.png", kEnter},
      {"C:shot.png", kEnter},
      {"a\\b.png", kEnter},
      {"a\tb.png", kEnter},
      {"a\xc2\x85" "b.png", kEnter},
      {"{seq}-{seq}.png", "Capture output may use {seq} only once."},
      {"{nope}.png", "Capture output supports only the {camera}, {date}, {time}, {datetime}, {seq}, {frame} and {tag:KEY} placeholders."},
  };
  for (const auto& [name, message] : rows) {
    // The result holds an issue on refusal and is empty when the name is accepted, so true means
    // refused.
    const auto issue = validate_file_name(name);
    ASSERT_TRUE(issue) << name;
    EXPECT_EQ(*issue, (Issue{IssueCode::usage, Severity::error, std::string("file_name"), message})) << name;
  }
  EXPECT_FALSE(validate_file_name(std::string(200, 'a')));
  EXPECT_FALSE(validate_file_name("{camera}-{seq}.png"));
}

TEST(FileName, PhotoNamesFollowTheFormatAndTheCount) {
  struct Row {
    std::optional<std::string> name;
    const char* format;
    std::uint64_t count;
    bool always;
    std::string want;
  };
  // With .png this makes exactly 200 characters. A count of 2 also adds -{seq}, giving 206, so the
  // length has to be checked on the finished name.
  const std::string a196(196, 'a');
  // Extensions match in any case and keep their typed spelling, but the format is matched exactly:
  // PNG and jpg are refused as formats. A count above one, or always, adds -{seq} to a plain name,
  // while {camera}-shot stays without it.
  const Row rows[] = {
      {"shot.PNG", "png", 1, false, "shot.PNG"},
      {"shot.jpg", "jpeg", 1, false, "shot.jpg"},
      {"shot.jpg", "png", 1, false, "file_name: Use the .png extension for PNG photos, or change the format."},
      {"shot.png", "jpeg", 1, false, "file_name: Use the .jpeg extension for JPEG photos, or change the format."},
      {"shot.", "png", 1, false, "file_name: Use the .png extension for PNG photos, or change the format."},
      {"shot", "raw", 1, false, "shot.raw"},
      {"shot", "raw", 3, false, "shot-{seq}.raw"},
      {"shot.png", "png", 1, true, "shot-{seq}.png"},
      {"{camera}-shot", "png", 3, false, "{camera}-shot.png"},
      {std::nullopt, "jpeg", 1, false, "{camera}-{datetime}-{seq}.jpeg"},
      {std::nullopt, "jpeg", 5, true, "{camera}-{datetime}-{seq}.jpeg"},
      {"shot", "PNG", 1, false, "format: Choose PNG, JPEG, raw, PGM or PPM photos."},
      {"shot", "jpg", 1, false, "format: Choose PNG, JPEG, raw, PGM or PPM photos."},
      {a196, "png", 1, false, a196 + ".png"},
      {a196, "png", 2, false, "file_name: " + kEnter},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(name_or_issue(photo_file_name(r.name, r.format, r.count, r.always)), r.want) << r.name.value_or("(none)") << " " << r.format;
  }
}

TEST(FileName, RecordingContainersSuitTheCodec) {
  const std::string other = "file_name: Use .mp4, .mkv, .mov, .ts or .webm for recordings (.webm requires AV1).";
  // The bad path in the last row is reported before its extension is considered.
  const std::pair<std::optional<std::string>, std::string> h264[] = {
      {std::nullopt, "{camera}-{datetime}.mp4"},
      {"clip", "clip.mp4"},
      {"clip.MKV", "clip.MKV"},
      {"clip.ts", "clip.ts"},
      {"clip.WEBM", "file_name: Use AV1 for a .webm recording, or choose .mp4, .mkv, .mov or .ts."},
      {"clip.avi", other},
      {"clip.", other},
      {"../clip.mp4", "file_name: " + kEnter},
  };
  for (const auto& [name, want] : h264) EXPECT_EQ(name_or_issue(recording_file_name(name, "h264")), want) << name.value_or("(none)");
  EXPECT_EQ(*recording_file_name(std::string("clip.WEBM"), "av1"), "clip.WEBM");
}

}  // namespace
}  // namespace rudivedava::tools::values
