// The preferences file: what a damaged, oversized or partly wrong file gives,
// the fixed words' fallbacks, the first window's size, and the writer.
#include "gui/prefs/writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "error/error.hpp"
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

TEST(Prefs, AMissingFileIsNoDamageAndAnUnreadableOneIs) {
  Folder f;
  const auto defaults = prefs::Prefs::defaults();
  const auto missing = prefs::read_file(f.dir / "missing.json");
  EXPECT_EQ(missing.prefs, defaults);
  EXPECT_FALSE(missing.damaged());
  const auto folder = prefs::read_file(f.dir);
  EXPECT_EQ(folder.prefs, defaults);
  EXPECT_TRUE(folder.damaged());

  auto dark = defaults;
  dark.appearance = prefs::Appearance::dark;
  const auto spaced = prefs::read_file(f.put(" \n{\"appearance\":\"dark\"}\r\n\t"));
  EXPECT_EQ(spaced.prefs, dark);
  EXPECT_FALSE(spaced.damaged());
}

// The session folder the file lies in is private; the file's own read bits
// keep nobody out and do not matter: one the person wrote by hand with mode
// 0644 is read like any other.
TEST(Prefs, AFileOtherUsersCouldReadIsReadAsItStands) {
  Folder f;
  for (mode_t mode : {0644, 0666, 0604}) {
    const auto file = f.put(R"({"appearance":"dark","count":7})");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    const auto r = prefs::read_file(file);
    EXPECT_FALSE(r.damaged()) << std::oct << mode << ": " << r.damage.value_or("");
    EXPECT_EQ(r.prefs.appearance, prefs::Appearance::dark) << std::oct << mode;
    EXPECT_EQ(r.prefs.count, 7u) << std::oct << mode;
  }
}

// What is no plain document of at most 1 MiB says so; a link is never
// followed, so moving it aside and saving leave what it points at as it was.
TEST(Prefs, WhatIsNoPlainFileIsRefusedWithTheReason) {
  Folder f;
  const auto file = f.dir / "gui.prefs.json";
  const auto elsewhere = f.dir / "dotfiles.json";
  std::ofstream(elsewhere) << R"({"appearance":"dark"})";
  fs::create_symlink(elsewhere, file);
  auto r = prefs::read_file(file);
  EXPECT_EQ(r.damage, "it is a symbolic link, which is never followed");
  EXPECT_EQ(r.prefs, prefs::Prefs::defaults());
  const auto aside = prefs::set_aside(file, std::chrono::system_clock::now());
  EXPECT_TRUE(fs::is_symlink(aside));
  prefs::write_file(file, prefs::Prefs::defaults());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  std::ifstream kept(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), R"({"appearance":"dark"})");
  fs::remove(file);

  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // read without waiting for a writer
  EXPECT_EQ(prefs::read_file(file).damage, "it is not a regular file");
  fs::remove(file);

  const std::string huge = "{\"appearance\":\"dark\"}" + std::string(kPrefsMaxBytes, ' ');
  EXPECT_EQ(prefs::read_file(f.put(huge)).damage, "it is larger than 1 MiB");
  EXPECT_FALSE(prefs::read_file(f.put(huge.substr(0, kPrefsMaxBytes))).damaged());

  ASSERT_EQ(::chmod(f.put("{}").c_str(), 0), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(prefs::read_file(file).damage, "it cannot be read: Permission denied");
  }
}

// Another window saving replaces the file by renaming a whole new one over
// it; a read meanwhile gives the old document or the new one, never damage.
TEST(Prefs, AFileReplacedWhileItIsReadIsReadWhole) {
  Folder f;
  const auto file = f.put(R"({"count":1})");
  std::atomic<bool> done{false};
  std::thread saver([&] {
    for (unsigned i = 0; !done.load(); ++i) {
      const auto next = f.dir / "next.tmp";
      std::ofstream(next) << (i % 2 ? R"({"count":1})" : R"({"count":2})");
      ::chmod(next.c_str(), 0600);  // as the writer makes it
      fs::rename(next, file);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  int damaged = 0;
  for (int i = 0; i < 2000; ++i) {
    const auto r = prefs::read_file(file);
    if (r.damaged()) ++damaged;
    EXPECT_TRUE(r.prefs.count == 1 || r.prefs.count == 2) << r.prefs.count;
  }
  done = true;
  saver.join();
  EXPECT_EQ(damaged, 0);
}

// Each damaged document keeps the members that still read, names the ones
// that took their defaults, and is marked damaged so the window sets it
// aside; a valid one, in either form the program has written, is not.
TEST(Prefs, ADamagedDocumentKeepsWhatStillReads) {
  Folder f;
  auto dark = [] {
    auto p = prefs::Prefs::defaults();
    p.appearance = prefs::Appearance::dark;
    return p;
  };
  std::string at_cap = R"({"appearance":"dark"})";
  at_cap.resize(kPrefsMaxBytes, ' ');
  const std::string over_cap = at_cap + " ";
  const struct {
    const char* name;
    std::string text;
    prefs::Prefs expected;
    std::vector<std::string> fell_back;
    bool damaged;
  } cases[] = {
      {"repeated key", R"({"appearance":"dark","tab":"forward","tab":"capture"})", dark(), {"tab"}, true},
      {"repeated nested key", R"({"appearance":"dark","tags":{"lot":"A","lot":"B"}})", dark(), {"tags"}, true},
      {"negative count", R"({"appearance":"dark","count":-1})", dark(), {"count"}, true},
      {"fractional count", R"({"appearance":"dark","count":2.5})", dark(), {"count"}, true},
      {"count past 32 bits", R"({"appearance":"dark","count":4294967296})", dark(), {"count"}, true},
      {"null for a float", R"({"appearance":"dark","forward_fps":null})", dark(), {"forward_fps"}, true},
      {"text after the brace", R"({"appearance":"dark"} x)", dark(), {}, true},
      {"a second value", R"({"appearance":"dark"}{})", dark(), {}, true},
      {"unknown appearance", R"({"appearance":"Dark"})", prefs::Prefs::defaults(), {"appearance"}, true},
      {"the array form", R"(["dark","large"])", prefs::Prefs::defaults(), {}, true},
      {"not JSON", "{\"appearance\":", prefs::Prefs::defaults(), {}, true},
      {"exactly 1 MiB", at_cap, dark(), {}, false},
      {"one byte over 1 MiB", over_cap, prefs::Prefs::defaults(), {}, true},
      {"unknown keys and lenient words", R"({"appearance":"dark","ui_scale":"huge","performance":"fast","new":[1]})",
       dark(), {}, false},
  };
  for (const auto& c : cases) {
    const auto r = prefs::read_file(f.put(c.text));
    EXPECT_EQ(r.prefs, c.expected) << c.name;
    EXPECT_EQ(r.fell_back, c.fell_back) << c.name;
    EXPECT_EQ(r.damaged(), c.damaged) << c.name;
  }

  // A recent camera without its detail is dropped; the others stay.
  const auto r = prefs::read_document(
      R"({"recent":[{"target":"sim:0","label":"Pattern","detail":"","transport":"simulator"},{"target":"sim:1","label":"Other"},{"target":"x","label":"","detail":"","transport":"pigeon"}]})");
  ASSERT_EQ(r.prefs.recent.size(), 1u);
  EXPECT_EQ(r.prefs.recent[0].target, "sim:0");
  EXPECT_EQ(r.prefs.recent[0].transport, types::Transport::of("simulator"));
  EXPECT_EQ(r.fell_back, std::vector<std::string>{"recent"});
}

// The object forms of the focus region and window size, and recent cameras
// without a transport, as the program wrote them before: read whole.
TEST(Prefs, TheFormWrittenBeforeIsStillRead) {
  const auto r = prefs::read_document(
      R"({"focus_region":{"x":0.1,"y":0.2,"width":0.5,"height":0.25},"window":{"width":1400,"height":900},)"
      R"("recent":[{"target":"sim:0","label":"Pattern","detail":""}],"video_analytics":{},"tags":{"lot":"L7"}})");
  EXPECT_FALSE(r.damaged()) << *r.damage;
  EXPECT_EQ(r.prefs.focus_region, (prefs::Region{0.1f, 0.2f, 0.5f, 0.25f}));
  EXPECT_EQ(r.prefs.window, (prefs::WindowSize{1400, 900}));
  ASSERT_EQ(r.prefs.recent.size(), 1u);
  EXPECT_FALSE(r.prefs.recent[0].transport);
  EXPECT_EQ(r.prefs.video_analytics, prefs::Prefs::default_video_analytics());
  EXPECT_EQ(r.prefs.tags, (prefs::Tags{.lot = "L7"}));
}

TEST(Prefs, PromptMeasurementsTakeMissingKeysFromTheirDefaults) {
  const auto r = prefs::read_document(R"({"video_analytics":{"model":{"provider":"claude","model":"my-model"},"keys_open":true}})");
  EXPECT_FALSE(r.damaged());
  auto expected = prefs::Prefs::default_video_analytics();
  expected["model"] = json::Value{{"provider", "claude"}, {"model", "my-model"}};
  expected["keys_open"] = true;
  EXPECT_EQ(r.prefs.video_analytics, expected);

  for (const char* bad : {R"({"model":{"provider":"claude"}})", R"({"model":{"provider":"bard","model":"x"}})",
                          R"({"measurements":[{"id":"a","label":"A","prompt":"p"}]})", R"({"interval_seconds":-5})"}) {
    const auto d = prefs::read_document(std::string(R"({"video_analytics":)") + bad + "}");
    EXPECT_EQ(d.fell_back, std::vector<std::string>{"video_analytics"}) << bad;
    EXPECT_EQ(d.prefs.video_analytics, prefs::Prefs::default_video_analytics()) << bad;
  }
}

// The defaults' file as the writer leaves it, byte for byte: every key in
// its place, the 32-bit numbers in their own shortest digits, no line feed
// at the end, readable by its owner only.
TEST(Prefs, TheDefaultsFileIsFixed) {
  const char* saved = std::getenv("HOME");
  const std::string home = saved ? saved : "";
  ::setenv("HOME", "/home/ada", 1);
  const auto defaults = prefs::Prefs::defaults();
  if (saved)
    ::setenv("HOME", home.c_str(), 1);
  else
    ::unsetenv("HOME");
  Folder f;
  const auto file = f.dir / "state" / "gui.prefs.json";
  prefs::write_file(file, defaults);
  std::ifstream in(file, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(text, R"({
  "appearance": "system",
  "ui_scale": "standard",
  "performance": "auto",
  "include_simulator": false,
  "tab": "capture",
  "exposure_open": true,
  "focus_open": false,
  "focus_region": [
    0.375,
    0.375,
    0.25,
    0.25
  ],
  "focus_metric": "laplacian",
  "inspector_open": true,
  "sidebar_open": true,
  "output": "/home/ada/Rudivedava/{date}/{camera}-{datetime}-{seq}.png",
  "format": "png",
  "count": 1,
  "timeout_ms": 5000,
  "scan_timeout_ms": 60000,
  "schedule_delay_seconds": 5,
  "schedule_interval_seconds": 60.0,
  "forward_output": "/home/ada/Rudivedava/{date}/{camera}-{datetime}-{seq}.mp4",
  "forward_codec": "h264",
  "forward_encoder": "auto",
  "forward_fps": 30.0,
  "forward_bitrate": "4M",
  "forward_file_mib": 512.0,
  "quota_gib": 10.0,
  "quota_files": 10000,
  "retention_enabled": false,
  "retention_days": 7,
  "quota_action": "stop",
  "recent": [],
  "window": null,
  "logs_open": false,
  "video_analytics": {
    "model": {
      "provider": "openai",
      "model": "gpt-6-luna"
    },
    "measurements": [
      {
        "id": "tubes",
        "label": "Tube count",
        "prompt": "Count the number of tubes visible in the image.",
        "unit": "tubes"
      }
    ],
    "interval_seconds": 30,
    "keys_open": false
  },
  "auto_start": true,
  "tags": {
    "label": "",
    "line": "",
    "station": "",
    "part": "",
    "lot": "",
    "note": ""
  },
  "dataset_path": null,
  "dataset_auto": true,
  "dataset_export_images": true,
  "open_sections": []
})");
}

TEST(Prefs, AWrittenRecordReadsBackTheSame) {
  auto p = prefs::Prefs::defaults();
  p.appearance = prefs::Appearance::dark;
  p.focus_region = {0.1f, 0.2f, 0.3f, 0.4f};
  p.window = prefs::WindowSize{1400.5f, 900};
  p.recent = {{"sim:0", "Pattern", "here", types::Transport::of("simulator")}};
  p.dataset_path = "/data/set.db";
  p.open_sections = {"storage", "camera-details"};
  const auto text = p.serialize();
  EXPECT_NE(text.find("0.1,"), std::string::npos) << text;
  EXPECT_EQ(json::parse(text).size(), 39u);
  const auto r = prefs::read_document(text);
  EXPECT_FALSE(r.damaged()) << *r.damage;
  p.open_sections = {"camera-details", "storage"};  // written sorted
  EXPECT_EQ(r.prefs, p);

  p.dataset_path = std::string("/data/\xff.db");
  EXPECT_THROW(p.serialize(), Error);
}

TEST(Prefs, ADamagedFileIsSetAsideNeverOverAnother) {
  Folder f;
  const auto file = f.put("{");
  const auto when = std::chrono::system_clock::now();
  const auto aside = prefs::set_aside(file, when);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(aside));
  EXPECT_TRUE(aside.filename().string().starts_with("gui.prefs.json.damaged-")) << aside;
  EXPECT_EQ(aside.filename().string().size(), std::string("gui.prefs.json.damaged-20261231-140000").size()) << aside;
  f.put("{");
  EXPECT_THROW(prefs::set_aside(file, when), Error);
  EXPECT_TRUE(fs::exists(file));
}

TEST(Prefs, AValueOfTheWrongKindKeepsItsDefault) {
  Folder f;
  const auto p = load_prefs(f.put(
      R"({"appearance":"Dark","count":-3,"ui_scale":"larger","format":"jpg","recent":[{"target":"sim:0","label":"Pattern","detail":""},{"label":"no target"}],"window":{"width":800,"height":600},"unknown":1})"));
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
    const std::string saved = p.serialize();
    const auto from = saved.find("\"focus_region\"");
    const std::string region = saved.substr(from, saved.find(']', from) - from);
    EXPECT_EQ(region.find("null"), std::string::npos) << c.region << " saved as " << region;
  }
  // A window size beyond float range is refused the same way.
  EXPECT_FALSE(load_prefs(f.put(R"({"window":{"width":1e300,"height":600}})")).window);
}

// A file saved while the file name kept its extension whatever the format
// reads with the extension of the format the window will write; another
// extension, or none, is the person's own and stays.
TEST(Prefs, AnOutputNamingAnotherFormatReadsWithTheFormatsExtension) {
  const struct {
    const char *format, *output, *expected;
  } cases[] = {
      {"pgm", "/c/{date}/{camera}-{seq}.png", "/c/{date}/{camera}-{seq}.pgm"},
      {"jpeg", "/c/{seq}.png", "/c/{seq}.jpg"},
      {"jpeg", "/c/{seq}.JPG", "/c/{seq}.JPG"},
      {"jpeg", "/c/{seq}.jpeg", "/c/{seq}.jpeg"},
      {"jpg", "/c/{seq}.jpg", "/c/{seq}.png"},  // an unknown format word captures PNG
      {"raw", "/c/{seq}.raw", "/c/{seq}.raw"},
      {"pgm", "/c/{seq}.tiff", "/c/{seq}.tiff"},
      {"pgm", "/c/{seq}", "/c/{seq}"},
      {"pgm", "/c/shots.png/", "/c/shots.png/"},
      {nullptr, "/c/{seq}.ppm", "/c/{seq}.png"},  // no format: PNG
  };
  for (const auto& c : cases) {
    json::Value doc{{"output", c.output}};
    if (c.format) doc["format"] = c.format;
    const auto r = prefs::read_document(doc.dump());
    EXPECT_FALSE(r.damaged()) << c.output;
    EXPECT_EQ(r.prefs.output, c.expected) << (c.format ? c.format : "none") << " " << c.output;
    EXPECT_EQ(r.prefs.format, c.format ? c.format : "png") << "the format itself reads as saved";
  }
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

// One request at a time in arrival order: a late older snapshot is not
// written and answers with the newer one's outcome; each destination keeps
// its own generations.
TEST(PrefsWriter, AnOlderSnapshotNeverReplacesANewerOne) {
  Folder f;
  const auto file = f.dir / "state" / "gui.prefs.json";
  auto newer = prefs::Prefs::defaults();
  newer.appearance = prefs::Appearance::dark;
  auto older = prefs::Prefs::defaults();
  older.appearance = prefs::Appearance::light;
  std::vector<std::optional<std::string>> replies;
  std::mutex lock;
  auto keep = [&](const prefs::Writer::Outcome& o) {
    std::lock_guard l(lock);
    replies.push_back(o);
  };
  prefs::Writer writer(file);
  ASSERT_TRUE(writer.send(file, newer, 5, keep));
  ASSERT_TRUE(writer.send(file, older, 4, keep));
  const auto second = f.dir / "other" / "gui.prefs.json";
  ASSERT_TRUE(writer.send(second, older, 3, keep));
  ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  EXPECT_EQ(load_prefs(file).appearance, prefs::Appearance::dark);
  EXPECT_EQ(load_prefs(second).appearance, prefs::Appearance::light);
  EXPECT_EQ(replies, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(writer.writes(), 2u);

  // The missing folders were made private; the file is the owner's alone.
  struct stat st{};
  ASSERT_EQ(::stat((f.dir / "state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No line feed after the closing brace, no temporary file left.
  std::ifstream in(file);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text, newer.serialize());
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / "state"), fs::directory_iterator()), 1);
}

TEST(PrefsWriter, SavesAreRefusedWithTheirReason) {
  Folder f;
  // A folder others may read is not repaired; the document stays.
  const auto open = f.dir / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0755);
  std::ofstream(open / "gui.prefs.json") << "{}";
  std::optional<std::string> outcome;
  {
    prefs::Writer writer(open / "gui.prefs.json");
    writer.queue(prefs::Prefs::defaults());
    ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
    outcome = writer.last_error();
  }
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->starts_with("Could not save settings: " + (open / "gui.prefs.json").string())) << *outcome;
  std::ifstream in(open / "gui.prefs.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");

  // A dataset path JSON cannot carry.
  auto p = prefs::Prefs::defaults();
  p.dataset_path = std::string("/data/\xff.db");
  prefs::Writer writer(f.dir / "state" / "gui.prefs.json");
  writer.queue(p);
  ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  EXPECT_EQ(writer.last_error(), "Could not save settings: path contains invalid UTF-8 characters");

  // Refused outright while a damaged file is in the way.
  writer.refuse("in the way");
  writer.queue(prefs::Prefs::defaults());
  ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  EXPECT_EQ(writer.last_error(), "in the way");

  // No parent folder; the generation counter at its end.
  std::vector<std::optional<std::string>> replies;
  std::mutex lock;
  writer.save("gui.prefs.json", p, [&](const prefs::Writer::Outcome& o) {
    std::lock_guard l(lock);
    replies.push_back(o);
  });
  ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  EXPECT_EQ(replies, (std::vector<std::optional<std::string>>{"The settings destination has no parent folder."}));
  writer.set_generation(std::numeric_limits<std::uint64_t>::max());
  const auto before = writer.writes();
  EXPECT_EQ(std::get<std::string>(writer.save(f.dir / "x" / "gui.prefs.json", p)),
            "The settings save generation is exhausted.");
  ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  EXPECT_EQ(writer.writes(), before);

}

// A thread that cannot be started leaves a writer that refuses every save
// with the reason, at once, and writes nothing; destroying it waits for no
// thread.
TEST(PrefsWriter, AWriterThatCouldNotStartSaysWhyOnEverySave) {
  Folder f;
  const auto file = f.dir / "gui.prefs.json";
  prefs::Writer writer(file, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  const std::string why = "Could not start the settings writer: " +
                          std::make_error_code(std::errc::resource_unavailable_try_again).message();
  EXPECT_EQ(writer.start_failure(), why);
  EXPECT_EQ(std::get<std::string>(writer.save(file, prefs::Prefs::defaults())), why);
  EXPECT_EQ(writer.queue(prefs::Prefs::defaults()), why);
  std::optional<std::string> heard;
  EXPECT_EQ(writer.queue(prefs::Prefs::defaults(), [&](std::optional<std::string> o) { heard = std::move(o); }), why);
  EXPECT_EQ(heard, why) << "the reply is told at once, on the saver's thread";
  EXPECT_EQ(writer.last_error(), why);
  EXPECT_TRUE(writer.flush(std::chrono::milliseconds(0)));
  EXPECT_FALSE(fs::exists(file));
}

// A writer thread that never comes back (here held in a reply) does not
// hold the exit up: after the bound the process ends, saying which thread.
TEST(PrefsWriterDeathTest, AThreadStuckPastTheBoundEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Folder f;
  EXPECT_EXIT(
      {
        std::promise<void> entered;
        {
          prefs::Writer writer(f.dir / "gui.prefs.json");
          writer.queue(prefs::Prefs::defaults(), [&](std::optional<std::string>) {
            entered.set_value();
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
          });
          entered.get_future().wait();
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "rudivedava-settings did not stop within 5000 ms; ending the process");
}

// Sign-in details never reach the file; the window's record keeps them.
TEST(PrefsWriter, SignInDetailsAreLeftOut) {
  Folder f;
  auto p = prefs::Prefs::defaults();
  p.forward_output = "rtsp://ada:secret@cam.example/live";
  p.recent = {{"rtsp://ada:secret@cam.example/live", "Door", "", std::nullopt}, {"sim:0", "Pattern", "", std::nullopt}};
  const auto file = f.dir / "state" / "gui.prefs.json";
  prefs::write_file(file, p);
  std::ifstream in(file);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  const auto stored = load_prefs(file);
  EXPECT_EQ(stored.forward_output, prefs::default_recording_pattern());
  ASSERT_EQ(stored.recent.size(), 1u);
  EXPECT_EQ(stored.recent[0].target, "sim:0");
  EXPECT_EQ(p.recent.size(), 2u);
}

}  // namespace
}  // namespace rudivedava::gui
