// The preferences file: what a damaged, oversized or partly wrong file gives,
// the fixed words' fallbacks, the first window's size, and the writer.
#include "gui/prefs/prefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace rudivedava::gui {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir;
  Folder() {
    char name[] = "/tmp/rdv-prefs-XXXXXX";
    dir = ::mkdtemp(name);
  }
  ~Folder() { fs::remove_all(dir); }
  fs::path put(const std::string& text) const {
    const auto file = dir / "gui.prefs.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ::chmod(file.c_str(), 0600);
    return file;
  }
};

TEST(Prefs, ReadsOnlyWholeRecordsWithinTheirSize) {
  Folder f;
  const auto defaults = prefs::Prefs::defaults();
  EXPECT_EQ(load_prefs(f.dir / "missing.json"), defaults);
  EXPECT_EQ(load_prefs(f.dir), defaults);  // a folder
  EXPECT_EQ(load_prefs(f.put("{\"appearance\":\"dark\"} x")), defaults);
  EXPECT_EQ(load_prefs(f.put("[")), defaults);
  EXPECT_EQ(load_prefs(f.put("\"dark\"")), defaults);

  auto dark = defaults;
  dark.appearance = prefs::Appearance::dark;
  EXPECT_EQ(load_prefs(f.put(" \n{\"appearance\":\"dark\"}\r\n\t")), dark);

  // Padded with white space to exactly 1 MiB it is read; one byte more is not.
  std::string text = "{\"appearance\":\"dark\"}";
  text.resize(kPrefsMaxBytes, ' ');
  EXPECT_EQ(load_prefs(f.put(text)), dark);
  text.push_back(' ');
  EXPECT_EQ(load_prefs(f.put(text)), defaults);
}

TEST(Prefs, AValueOfTheWrongKindKeepsItsDefault) {
  Folder f;
  const auto p = load_prefs(f.put(
      R"({"appearance":"Dark","count":-3,"ui_scale":"larger","format":"jpg","recent":[{"target":"sim:0","label":"Pattern"},{"label":"no target"}],"window":{"width":800,"height":600},"unknown":1})"));
  EXPECT_EQ(p.appearance, prefs::Appearance::system);
  EXPECT_EQ(p.count, 1u);
  EXPECT_EQ(p.ui_scale, prefs::UiScale::larger);
  ASSERT_EQ(p.recent.size(), 1u);
  EXPECT_EQ(p.recent[0].target, "sim:0");
  EXPECT_EQ(prefs::capture_format(p.format), "png");
  const auto size = prefs::first_window_size(p);
  EXPECT_EQ(size.width, 900);
  EXPECT_EQ(size.height, 620);
}

TEST(Prefs, FixedWordsFallBack) {
  EXPECT_EQ(prefs::capture_format("jpeg"), "jpeg");
  EXPECT_EQ(prefs::capture_format("jpg"), "png");
  EXPECT_EQ(prefs::quota_action("delete_oldest"), "stop");
  EXPECT_EQ(prefs::quota_action("delete-oldest"), "delete-oldest");
  EXPECT_EQ(prefs::forward_codec("H265"), "h264");
}

TEST(Prefs, WindowSizeRaisedPerSide) {
  prefs::Prefs p;
  EXPECT_EQ(prefs::first_window_size(p), (prefs::WindowSize{1280, 840}));
  p.window = prefs::WindowSize{1000, 500};
  EXPECT_EQ(prefs::first_window_size(p), (prefs::WindowSize{1000, 620}));
}

TEST(Prefs, ArrayFormInDeclarationOrder) {
  Folder f;
  const auto p = load_prefs(f.put(R"(["light","large","efficient",true])"));
  EXPECT_EQ(p.appearance, prefs::Appearance::light);
  EXPECT_EQ(p.ui_scale, prefs::UiScale::large);
  EXPECT_EQ(p.performance, prefs::Performance::efficient);
  EXPECT_TRUE(p.include_simulator);
}

TEST(Prefs, WriterSavesTheNewestRecordAndReportsFailures) {
  Folder f;
  auto p = prefs::Prefs::defaults();
  p.recent.push_back({"sim:0", "Pattern camera", ""});
  p.window = prefs::WindowSize{1400, 900};
  {
    prefs::Writer writer(f.dir / "state" / "gui.prefs.json");
    writer.queue(prefs::Prefs::defaults());
    writer.queue(p);
    ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
    EXPECT_FALSE(writer.last_error());
  }
  EXPECT_EQ(load_prefs(f.dir / "state" / "gui.prefs.json"), p);

  // A state folder that cannot be made: the failure names the file.
  std::ofstream(f.dir / "blocker") << "x";
  prefs::Writer writer(f.dir / "blocker" / "gui.prefs.json");
  writer.queue(p);
  ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  ASSERT_TRUE(writer.last_error());
  EXPECT_NE(writer.last_error()->find("blocker/gui.prefs.json"), std::string::npos) << *writer.last_error();
}

}  // namespace
}  // namespace rudivedava::gui
