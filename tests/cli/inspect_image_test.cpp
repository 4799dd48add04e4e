// Where the preview of a frame inspection goes: a new file where the user
// said, through the storage budget, or the private inspect folder, which
// stays at 64 files and 64 MiB with the image just written always kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "cli/tools/tools.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "jpeg/jpeg.hpp"
#include "storage/manager.hpp"
#include "sys/sha256.hpp"
#include "tools/read/read.hpp"

namespace rudivedava::cli::tools {
namespace {

namespace fs = std::filesystem;

rt::read::Image png(std::string bytes) {
  return {"preview", "image/png", std::make_shared<const std::string>(std::move(bytes)), 4, 3};
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A sparse file of `size` bytes, modified `age` seconds ago.
void file(const fs::path& p, std::uint64_t size, int age) {
  std::ofstream(p, std::ios::binary).put('x');
  fs::resize_file(p, size);
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age));
}

class InspectImage : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir dir_;
  rdv_fixtures::ScopedEnv env_{"RUDIVEDAVA_SESSION_DIR", dir_.path().string()};
  rudivedava::storage::Ledgers ledgers_;
  fs::path folder() const { return dir_.path() / "inspect"; }
};

TEST(InspectImageLabel, NamePartsAreShortPlainWords) {
  struct Case {
    std::string text;
    std::string label;
  } cases[] = {
      {"sim:Pattern 1", "sim-Pattern-1"},
      {"", "camera"},
      {std::string(80, 'a'), std::string(64, 'a')},
      {"caméra_2", "cam-ra_2"},
      {"rtsp://user:hunter2@cam/x", "rtsp----redacted--cam-x"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_label(c.text), c.label) << c.text;
}

TEST_F(InspectImage, PrivateFileIsNamedAfterSessionCameraAndFrame) {
  const json::Value args = json::parse(R"({"camera":"sim:Pattern 1"})");
  const json::Value d = save_inspect_image(std::string("bench"), args, png("PNGDATA"), 42, std::nullopt, true, {}, ledgers_);
  const fs::path path = d["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), folder());
  EXPECT_TRUE(path.filename().string().starts_with("bench-sim-Pattern-1-42-")) << path;
  EXPECT_EQ(path.extension(), ".png");
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(d["bytes"], 7u);
  EXPECT_EQ(d["width"], 4u);
  EXPECT_EQ(d["height"], 3u);
  EXPECT_EQ(d["mime"], "image/png");
  EXPECT_EQ(d["sha256"], sys::sha256_hex("PNGDATA"));
  EXPECT_EQ(rt::read::decode_base64(d["base64"].get<std::string>()), "PNGDATA");

  const json::Value plain = save_inspect_image(std::nullopt, json::Value::object(), png("x"), 7, std::nullopt, false, {}, ledgers_);
  EXPECT_TRUE(fs::path(plain["path"].get<std::string>()).filename().string().starts_with("session-camera-7-"));
  EXPECT_FALSE(plain.contains("base64"));
}

TEST_F(InspectImage, FolderKeepsTheNewestSixtyFour) {
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  for (int i = 0; i < 64; ++i) file(folder() / ("old-" + std::to_string(i) + ".png"), 10, 100 + i);
  // Only regular files count, and a link is never followed.
  fs::create_symlink(dir_.path() / "elsewhere.png", folder() / "link.png");
  const json::Value d = save_inspect_image(std::nullopt, nullptr, png("new"), 1, std::nullopt, false, {}, ledgers_);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 65);
  EXPECT_TRUE(fs::is_symlink(folder() / "link.png"));
  EXPECT_TRUE(fs::exists(d["path"].get<std::string>()));
  EXPECT_FALSE(fs::exists(folder() / "old-63.png"));  // the oldest
  EXPECT_TRUE(fs::exists(folder() / "old-62.png"));
}

TEST_F(InspectImage, FolderKeepsSixtyFourMebibytesNewestFirst) {
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  file(folder() / "newer.png", 40ull << 20, 10);
  file(folder() / "older.png", 30ull << 20, 20);
  file(folder() / "new.png", 1ull << 20, 30);  // written last, however old its time
  prune_images(folder(), folder() / "new.png");
  EXPECT_TRUE(fs::exists(folder() / "new.png"));
  EXPECT_TRUE(fs::exists(folder() / "newer.png"));
  EXPECT_FALSE(fs::exists(folder() / "older.png"));

  // An image larger than the whole budget is still the answer of its call.
  file(folder() / "huge.png", kMaxInspectBytes + 1, 0);
  prune_images(folder(), folder() / "huge.png");
  EXPECT_TRUE(fs::exists(folder() / "huge.png"));
  EXPECT_FALSE(fs::exists(folder() / "newer.png"));
}

TEST_F(InspectImage, ImageOutIsANewFileNeverAnOverwrite) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  const json::Value d = save_inspect_image(std::nullopt, nullptr, png("first"), 1, fs::path("shot.png"), false, {}, ledgers_);
  EXPECT_EQ(d["path"], (dir_.path() / "shot.png").string());
  const std::string refused = rdv_fixtures::error_of(
      [&] { (void)save_inspect_image(std::nullopt, nullptr, png("second"), 1, dir_.path() / "shot.png", false, {}, ledgers_); });
  fs::current_path(cwd);
  EXPECT_NE(refused, "(no error)");
  std::ifstream in(dir_.path() / "shot.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first");
  EXPECT_FALSE(fs::exists(folder()));  // nothing went to the private folder
}

TEST_F(InspectImage, ImageOutHoldsTheFormatItsNameSays) {
  const std::vector<std::uint8_t> red(4 * 3 * 3, 0);
  const jpeg::Bytes encoded = jpeg::compress(red, 4, 3, jpeg::Layout::Rgb);
  const rt::read::Image preview{"preview", "image/jpeg",
                                std::make_shared<const std::string>(encoded.begin(), encoded.end()), 4, 3};
  const struct {
    const char* name;
    const char* mime;
    std::string magic;
  } cases[] = {{"shot.png", "image/png", "\x89PNG\r\n\x1a\n"}, {"shot.JPEG", "image/jpeg", "\xff\xd8\xff"}};
  for (const auto& c : cases) {
    const json::Value d = save_inspect_image(std::nullopt, nullptr, preview, 1, dir_.path() / c.name, false, {}, ledgers_);
    std::ifstream in(dir_.path() / c.name, std::ios::binary);
    const std::string written(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(written.starts_with(c.magic)) << c.name;
    EXPECT_EQ(d["mime"], c.mime) << c.name;
    EXPECT_EQ(d["sha256"], sys::sha256_hex(written)) << c.name;
    EXPECT_EQ(d["width"], 4);
    EXPECT_EQ(d["height"], 3);
  }
  EXPECT_EQ(named_image_format("a/b.Png"), "image/png");
  EXPECT_EQ(named_image_format("shot.jpg"), "image/jpeg");
  EXPECT_EQ(named_image_format("shot.gif"), std::nullopt);
  EXPECT_EQ(named_image_format("png"), std::nullopt);
}

}  // namespace
}  // namespace rudivedava::cli::tools
