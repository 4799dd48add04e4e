// The Save-to pickers' output patterns: which preset a pattern follows,
// how a selection, a preset or a chosen folder rewrites it, when typing
// counts as Custom naming, and the names made for drives and folders.
#include "gui/destinations/pattern/pattern.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::destinations {
namespace {

using naming_presets::Naming;
using naming_presets::Split;

const std::filesystem::path kRoot = "/home/u/Rudivedava";
const Where kHere{false, kRoot};
const Where kThere{true, kRoot};

TEST(NamingPresets, SplitTellsThePresetAndTheFolderInFrontOfIt) {
  struct Case {
    const char* pattern;
    Split want;
  };
  const Case cases[] = {
      {"{date}/{camera}-{datetime}-{seq}.png", {std::nullopt, Naming::ByDate}},
      {"/data/{date}/{camera}-{datetime}-{seq}.png", {"/data", Naming::ByDate}},
      {"/data/{tag:label}/{camera}-{datetime}-{seq}.jpg", {"/data", Naming::PerLabel}},
      {"/shots/{camera}-{datetime}-{seq}.tiff", {"/shots", Naming::CameraTime}},
      {"{date}/capture-{seq}.png", {"{date}/capture-{seq}.png", Naming::Custom}},
      {"x{camera}-{datetime}-{seq}.png", {"x{camera}-{datetime}-{seq}.png", Naming::Custom}},
      {"capture-{seq}.PNG", {std::nullopt, Naming::Numbered}},
      {"capture-{seq}.p-g", {std::nullopt, Naming::Custom}},
      {".png", {std::nullopt, Naming::Custom}},
      {"", {std::nullopt, Naming::Custom}},
      {"C:/capture-{seq}.png", {"C:/", Naming::Numbered}},
      {"/capture-{seq}.png", {"/", Naming::Numbered}},
      {"/a//capture-{seq}.png", {"/a/", Naming::Numbered}},
      {"/data/raw.png", {"/data/raw.png", Naming::Custom}},
  };
  for (const Case& c : cases) EXPECT_EQ(naming_presets::split(false, c.pattern), c.want) << c.pattern;
  EXPECT_EQ(naming_presets::split(true, "{date}/{camera}-{datetime}-{seq}.png"), Split{})
      << "a recording's pattern is never a preset's";
}

TEST(NamingPresets, PartsCarryTheExtension) {
  using V = std::vector<std::string>;
  EXPECT_EQ(naming_presets::parts(Naming::ByDate, "jpg"), (V{"{date}", "{camera}-{datetime}-{seq}.jpg"}));
  EXPECT_EQ(naming_presets::parts(Naming::PerLabel, "png"), (V{"{tag:label}", "{camera}-{datetime}-{seq}.png"}));
  EXPECT_EQ(naming_presets::parts(Naming::CameraTime, "png"), (V{"{camera}-{datetime}-{seq}.png"}));
  EXPECT_EQ(naming_presets::parts(Naming::Numbered, "tiff"), (V{"capture-{seq}.tiff"}));
  EXPECT_EQ(naming_presets::parts(Naming::Custom, "png"), V{});
}

TEST(OutputPattern, ASelectionRebasesThePattern) {
  struct Case {
    const char* pattern;
    bool had, has, recordings;
    const char* want;
  };
  const Case cases[] = {
      {"shots/{camera}.png", true, false, false, "/home/u/Rudivedava/shots/{camera}.png"},
      {"shots/{camera}.mkv", true, false, true, "shots/{camera}.mkv"},
      {"shots/{camera}.png", false, false, false, "shots/{camera}.png"},
      {"", true, false, false, ""},
      {"/home/u/Rudivedava/a/b.png", false, true, false, "a/b.png"},
      {"/home/u/Rudivedava/a/b.png", true, true, false, "a/b.png"},
      {"/tmp/x/b.png", false, true, false, "b.png"},
      {"/home/u/Rudivedava", false, true, false, "Rudivedava"},
      {"/", false, true, false, ""},
      {"/tmp/x/b.mkv", false, true, true, "b.mkv"},
      {"a/b.png", false, true, false, "a/b.png"},
      {"/tmp/\xff.png", false, true, false, "\xEF\xBF\xBD.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rebase(c.pattern, c.had, c.has, c.recordings, kRoot), c.want)
        << c.pattern << " had " << c.had << " has " << c.has;
  }
}

TEST(OutputPattern, APresetKeepsTheFolderAndTheExtension) {
  struct Case {
    const char* pattern;
    Naming naming;
    const Where* where;
    const char* want;
  };
  const Case cases[] = {
      {"frames/raw.tiff", Naming::ByDate, &kThere, "frames/{date}/{camera}-{datetime}-{seq}.tiff"},
      {"frames/raw", Naming::Numbered, &kThere, "frames/raw/capture-{seq}.png"},
      {"frames/raw.tiff", Naming::CameraTime, &kHere, "/home/u/Rudivedava/{camera}-{datetime}-{seq}.tiff"},
      {"frames/raw", Naming::Numbered, &kHere, "/home/u/Rudivedava/capture-{seq}.png"},
      {"/data/{date}/{camera}-{datetime}-{seq}.jpg", Naming::Numbered, &kHere, "/data/capture-{seq}.jpg"},
      {"{date}/{camera}-{datetime}-{seq}.png", Naming::PerLabel, &kHere,
       "/home/u/Rudivedava/{tag:label}/{camera}-{datetime}-{seq}.png"},
      {"lot/capture-{seq}.png", Naming::Numbered, &kHere, "/home/u/Rudivedava/lot/capture-{seq}.png"},
      {"/abs/x.png", Naming::Numbered, &kThere, "capture-{seq}.png"},
      {"/abs/x.png", Naming::Numbered, &kHere, "/abs/capture-{seq}.png"},
      {"{camera}/x.png", Naming::CameraTime, &kThere, "{camera}-{datetime}-{seq}.png"},
      {"", Naming::Numbered, &kThere, "capture-{seq}.png"},
      {"frames/raw.tiff", Naming::Custom, &kThere, "frames/raw.tiff"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_naming(c.pattern, c.naming, *c.where), c.want) << c.pattern;
}

TEST(OutputPattern, OneKeystrokeIsCustomNamingAPastedPresetIsNot) {
  struct Case {
    const char* before;
    const char* typed;
    bool custom;
  };
  const Case cases[] = {
      {"aapture-{seq}.png", "capture-{seq}.png", true},  // a preset's result, one letter replaced
      {"capture-{seq}.png", "capture-{seq}.pn", true},
      {"capture-{seq}.png", "capture-{seq}x.png", true},
      {"shot.png", "capture-{seq}.png", false},
      {"shot.png", "{date}/{camera}-{datetime}-{seq}.png", false},
      {"shot.png", "capture-{seq}.jpg", true},
      {"shot.png", "other/name.png", true},
      {"\xC3\xA9t\xC3\xA9.png", "\xC3\xA9te.png", true},  // one character of two bytes replaced
  };
  for (const Case& c : cases) EXPECT_EQ(typed_is_custom(c.before, c.typed, kThere), c.custom) << c.typed;
}

TEST(OutputPattern, AChosenFolderTakesThePatternsFileNamePart) {
  struct Case {
    const char* pattern;
    bool recordings;
    const char* want;
  };
  const Case cases[] = {
      {"", false, "/mnt/x/capture.png"},
      {"", true, "/mnt/x/capture.png"},
      {"/a/b/custom.png", false, "/mnt/x/custom.png"},
      {"/a/{date}/{camera}-{datetime}-{seq}.jpg", false, "/mnt/x/{date}/{camera}-{datetime}-{seq}.jpg"},
      {"/a/capture-{seq}.png", true, "/mnt/x/capture-{seq}.png"},
      {"/", false, "/mnt/x/capture.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(in_folder(c.pattern, "/mnt/x", c.recordings), c.want) << c.pattern;
}

TEST(OutputPattern, DrivesAndFoldersGiveDestinationNames) {
  struct Case {
    std::string drive, want;
  };
  const Case drives[] = {
      {"..My Disk!!", "My-Disk"},
      {"...", "drive"},
      {"", "drive"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {"X\xC3\x9C" "ber Disk_2", "X-ber-Disk_2"},  // one "-" per character, not per byte
      {"\xC3\x9C" "ber", "ber"},
  };
  for (const Case& c : drives) EXPECT_EQ(drive_name(c.drive), c.want) << c.drive;
  EXPECT_EQ(folder_name("/"), "folder");
  EXPECT_EQ(folder_name("/media/u/My Photos"), "My-Photos");
  EXPECT_EQ(folder_name("/media/u/.hidden"), ".hidden");
}

}  // namespace
}  // namespace rudivedava::gui::destinations
