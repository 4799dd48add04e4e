/*
 * Checks how the output text of a capture or recording is accepted, turned into file paths and
 * tested against the disk beforehand. The calls under test refuse by throwing, and the failure
 * helper turns that into the message, or into an empty string when nothing was thrown. Real files
 * in a temporary folder serve as the obstacles.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/output.hpp"
#include "error/error.hpp"
#include "fixture.hpp"

namespace rudivedava::engine {
namespace {

using engine_fixture::TempDir;
using engine_fixture::failure;

TEST(CaptureOutputs, RequestChecksInOrder) {
  const std::string control = "capture output needs a path without control characters (maximum 16384 bytes)";
  const std::string stream = "capture output must be a file or directory; use forward for a network stream";
  // Each row breaks at most one rule, often right at a limit: 60000 ms passes and 60001 fails,
  // 16384 bytes pass and 16385 fail. The name file is accepted but file:/tmp/a.png is not, so the
  // letters alone must not decide.
  struct Case {
    std::string output;
    std::uint32_t count;
    std::uint64_t timeout;
    std::string format;
    std::string fault;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"a.png", 1, 0, "png", "timeout must be 1..60000 milliseconds"},
      {"a.png", 1, 60001, "png", "timeout must be 1..60000 milliseconds"},
      {"a.png", 1, 1, "png", ""},
      {"a.png", 1, 60000, "jpeg", ""},
      {"a.png", 0, 10, "png", "count must be 1..100000"},
      {"a.png", 100001, 10, "png", "count must be 1..100000"},
      {"a.png", 1, 10, "jpg", "format must be png, jpeg, raw, pgm or ppm"},
      {"a.png", 1, 10, "JPEG", "format must be png, jpeg, raw, pgm or ppm"},
      {std::string(16384, 'a'), 1, 10, "png", ""},
      {std::string(16385, 'a'), 1, 10, "png", control},
      {"   ", 1, 10, "png", control},
      {"a\tb", 1, 10, "png", control},
      {"a\u0085b", 1, 10, "png", control},
      {"rtsp://host/stream", 1, 10, "png", stream},
      {"file:/tmp/a.png", 1, 10, "png", stream},
      {"file", 1, 10, "png", ""},
      {"files/a.png", 1, 10, "png", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { validate_capture(c.output, c.count, c.timeout, c.format); }), c.fault)
        << c.output.substr(0, 40) << " " << c.count << " " << c.timeout << " " << c.format;
  }
}

TEST(CaptureOutputs, FramePathsOfEachPlan) {
  TempDir dir;
  EXPECT_EQ(frame_path("-", 1, 0, "png"), "-");
  EXPECT_EQ(frame_path(dir / "one.png", 1, 0, "png"), dir / "one.png");
  // The index counts from 0 and the file number from 1, so index 1 gives 000002.
  EXPECT_EQ(frame_path(dir / "shots/", 3, 1, "png"), std::filesystem::path(dir / "shots/") / "frame-000002.png");
  EXPECT_EQ(frame_path(dir / "t-{frame}.png", 3, 2, "png"), dir / "t-000003.png");
}

TEST(CaptureOutputs, PreChecksEveryKnownFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "shots");
  // Only the second of the three planned files exists, so a check of the first name alone would
  // miss it.
  std::ofstream(dir / "shots/000002.png") << "x";
  const std::string tmpl = dir / "shots/{frame}.png";
  EXPECT_NE(failure([&] { capture_count(tmpl, 3, "png", false); }).find("000002.png"), std::string::npos);
  EXPECT_EQ(failure([&] { capture_count(tmpl, 3, "png", true); }), "");

  // Missing folders are no obstacle; a file where a folder should be is.
  std::filesystem::create_directories(dir.path() / "a");
  EXPECT_EQ(failure([&] { capture_count(dir / "a/b/c/x.png", 1, "png", false); }), "");
  std::ofstream(dir / "f") << "x";
  // The message names f, the part that blocks the way, and not the missing folders below it.
  EXPECT_EQ(failure([&] { capture_count(dir / "f/b/c/x.png", 1, "png", false); }),
            "capture output parent is not a directory: " + dir / "f");
  EXPECT_EQ(failure([&] { capture_count(dir / "f/{seq}.png", 2, "png", false); }),
            "capture output parent is not a directory: " + dir / "f");
  EXPECT_EQ(failure([&] { capture_count(dir / "f/run/", 2, "png", false); }),
            "capture output parent is not a directory: " + dir / "f");
}

TEST(CaptureOutputs, AbsoluteFormOfAPathThatDoesNotExistYet) {
  TempDir dir;
  auto cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back right after the call,
  // before the checks.
  std::filesystem::current_path(dir.path());
  auto abs = absolute_output("new/dir/x.png");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(abs, std::filesystem::canonical(dir.path()) / "new/dir/x.png");
  EXPECT_EQ(failure([] { (void)absolute_output(""); }), "cannot make an empty path absolute");
  // A path that ends in two dots names a folder, so there is no file to write.
  EXPECT_EQ(failure([&] { (void)absolute_output(dir / "missing/.."); }), "capture output has no file name");
}

TEST(CaptureOutputs, RecordingPreCheck) {
  TempDir dir;
  std::ofstream(dir / "out.mkv") << "x";
  EXPECT_EQ(failure([] { resolve_output("rtsp://host/live", std::nullopt, false); }), "");
  // The folder out does not exist yet, which is no obstacle for a recording either.
  EXPECT_EQ(failure([&] { resolve_output(dir / "out/{date}.mkv", std::nullopt, false); }), "");
  EXPECT_EQ(failure([&] { resolve_output(dir / "out.mkv", std::nullopt, true); }), "");
  EXPECT_NE(failure([&] { resolve_output(dir / "out.mkv", std::nullopt, false); }).find("output already exists"),
            std::string::npos);
}

}  // namespace
}  // namespace rudivedava::engine
