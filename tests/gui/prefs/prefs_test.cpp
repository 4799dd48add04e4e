// The preferences file: what a damaged, oversized or partly wrong file gives,
// the fixed words' fallbacks, the first window's size, and the writer.
#include "gui/prefs/prefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "json/json.hpp"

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

// The focus region's members are fractions of the frame: one beyond float
// range, non-finite or outside 0..1 is refused as the region's value, and
// only the region keeps its default.
TEST(Prefs, AFocusRegionOutsideTheFrameKeepsItsDefault) {
  Folder f;
  const prefs::Region standard;
  const struct {
    const char* region;
    prefs::Region expected;
  } cases[] = {
      {R"({"x":0.1,"y":0.2,"width":0.5,"height":0.25})", {0.1f, 0.2f, 0.5f, 0.25f}},
      {R"({"x":0,"y":0,"width":1,"height":1})", {0, 0, 1, 1}},
      {R"({"x":1e300,"y":0.2,"width":0.5,"height":0.25})", standard},
      {R"({"x":0.1,"y":0.2,"width":0.5,"height":-1e300})", standard},
      {R"({"x":-0.1,"y":0.2,"width":0.5,"height":0.25})", standard},
      {R"({"x":0.1,"y":1.5,"width":0.5,"height":0.25})", standard},
      {R"({"x":0.1,"y":0.2,"width":"half","height":0.25})", standard},
  };
  for (const auto& c : cases) {
    const auto p = load_prefs(f.put(std::string(R"({"appearance":"dark","focus_region":)") + c.region + "}"));
    EXPECT_EQ(p.focus_region, c.expected) << c.region;
    EXPECT_EQ(p.appearance, prefs::Appearance::dark) << c.region << ": the other members are read";
    // What is read is saved as numbers again, never as null.
    const std::string saved = json::dump_pretty(p.to_value()["focus_region"]);
    EXPECT_EQ(saved.find("null"), std::string::npos) << c.region << " saved as " << saved;
  }
  // A window size beyond float range is refused the same way.
  EXPECT_FALSE(load_prefs(f.put(R"({"window":{"width":1e300,"height":600}})")).window);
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
