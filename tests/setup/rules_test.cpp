// Document rules, version handling, size limits, digests and names.

#include <functional>

#include <gtest/gtest.h>

#include "naming/scratch.hpp"
#include "setup/sample.hpp"
#include "setup/setup.hpp"

using namespace rudivedava;
using scratch::refusal;
using scratch::sample_setup;

namespace {


// Checks the rules a setup must meet: its members, name, version, size, digest and the wording of
// failures. This helper changes a fresh valid sample and returns the refusal text, or "(accepted)"
// when validation passes, so a test row needs just a change and a message. The later tests go
// through the readers instead, first from a parsed tree, then from text and files. The last ones
// cover the names, labels and advice shown to users.
std::string invalid(const std::function<void(setup::Setup&)>& change) {
  setup::Setup s = sample_setup();
  change(s);
  return refusal([&] { setup::validate(s); });
}

// The default value serves the rows that are about the selector's name and not about its value.
setup::Bank bank(std::string selector, std::string value = "A") { return {std::move(selector), std::move(value)}; }

// One sentence covers all name faults, so a test shows that a name was refused but not which part
// of the rule it broke.
const std::string kNameRule =
    "Setup names are 1-64 letters, digits, '.', '-' and '_', cannot start or end with '.', and cannot be a "
    "reserved Windows name such as con or nul";
// Selector names follow the same rule as feature names, so the bad Selector row expects this
// sentence too.
const std::string kFeatureRule = "feature name must be nonempty and contain no whitespace, control characters or '='";

}  // namespace

// Most limits are tried one step over: 513 values, 1025 skipped entries, 5 selectors. Some rows
// break two rules and so fix the order of the checks. 513 copies of one value are also duplicates,
// and five equal banks also repeat a selector, yet the count is reported in both cases. The last
// row stays under the entry limit but reaches 300 x 1000 = 300000 bytes, above 262144.
TEST(SetupValidate, EveryRefusal) {
  using S = setup::Setup;
  // One byte over the 1024 allowed for a text member. The rows that use it capture it by
  // reference.
  const std::string long_text(1025, 'x');
  // The first row changes nothing and must be accepted; otherwise a broken sample could hide
  // behind the refusals in the other rows.
  struct Case {
    std::function<void(S&)> change;
    std::string message;
  } cases[] = {
      {[](S&) {}, "(accepted)"},
      {[](S& s) { s.version = 2; }, "setup version 2 was written by a newer Rudivedava; this one reads version 1"},
      {[](S& s) { s.version = 0; }, "setup version 0 is not supported; this Rudivedava reads version 1"},
      {[](S& s) { s.name = "con"; }, kNameRule},
      {[](S& s) { s.note = std::string(513, 'n'); }, "a setup note is at most 512 characters"},
      {[](S& s) { s.note = "two\nlines"; }, "a setup note cannot contain control characters such as line breaks or escapes"},
      {[](S& s) { s.values.clear(); }, "setup line-2 has no values to restore"},
      {[](S& s) { s.values.assign(513, s.values[0]); }, "a setup holds at most 512 values"},
      {[](S& s) { s.skipped.assign(1025, setup::Skipped{"F", {}, "r"}); }, "a setup records at most 1024 skipped values"},
      {[](S& s) { s.saved_at = "a\tb"; }, "saved_at contains control characters"},
      {[&](S& s) { s.camera.vendor = long_text; }, "camera vendor is longer than 1024 bytes"},
      {[](S& s) { s.camera.model = "\x7f"; }, "camera model contains control characters"},
      {[](S& s) { s.camera.serial = "\n"; }, "camera identity contains control characters"},
      {[&](S& s) { s.camera.id = long_text; }, "camera identity is longer than 1024 bytes"},
      {[](S& s) { s.auto_ = setup::SavedAuto{1.5}; }, "auto balance must be a finite number from 0 to 1"},
      {[](S& s) { s.auto_ = setup::SavedAuto{std::nan("")}; }, "auto balance must be a finite number from 0 to 1"},
      {[](S& s) { s.values[0].feature = "Exposure Time"; }, kFeatureRule},
      {[](S& s) { s.values[0].feature = "A=B"; }, kFeatureRule},
      {[](S& s) { s.values[0].feature = "DeviceUserID"; }, "Rudivedava manages DeviceUserID; a setup cannot restore it"},
      {[](S& s) { s.values[0].value = {std::string("a\rb")}; }, "ExposureTime contains control characters"},
      {[](S& s) { s.values[0].value = {1.0 / 0.0}; }, "ExposureTime must be a finite number"},
      {[](S& s) { s.values[0].at.assign(5, bank("GainSelector")); }, "ExposureTime is addressed by more than 4 selectors"},
      {[](S& s) { s.values[0].at = {bank("TriggerSource", "Line1")}; },
       "ExposureTime is addressed by TriggerSource, which is not a selector"},
      {[](S& s) { s.values[0].at = {bank("bad Selector")}; }, kFeatureRule},
      {[](S& s) { s.values[0].at = {bank("ChunkSelector")}; },
       "ChunkSelector is managed by Rudivedava and cannot address a setup value"},
      {[](S& s) { s.values[0].at = {bank("GainSelector", "a\tb")}; }, "GainSelector value contains control characters"},
      {[](S& s) { s.values[0].at = {bank("GainSelector"), bank("GainSelector", "B")}; },
       "ExposureTime names GainSelector twice"},
      {[](S& s) { s.values.push_back(s.values[1]); }, "Gain appears twice at the same bank"},
      {[](S& s) { s.skipped = {{"F\n", {}, "r"}}; }, "skipped feature contains control characters"},
      {[](S& s) { s.skipped = {{"F", {}, "r\x01"}}; }, "skip reason contains control characters"},
      {[](S& s) { s.skipped = {{"F", std::vector<setup::Bank>(5, bank("S")), "r"}}; }, "too many selectors"},
      {[](S& s) { s.skipped = {{"F", {bank("S", "\x02")}, "r"}}; }, "skipped bank contains control characters"},
      {[](S& s) { s.skipped.assign(300, setup::Skipped{"F", {}, std::string(1000, 'r')}); }, "a setup is at most 256 KiB"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(invalid(cases[i].change), cases[i].message) << i;
  // The same feature at other banks is another value.
  EXPECT_EQ(invalid([](S& s) {
              s.values.push_back(s.values[1]);
              s.values.back().at = {bank("GainSelector", "AnalogAll")};
            }),
            "(accepted)");
  EXPECT_EQ(invalid([](S& s) { s.note = std::string(512, 'n'); }), "(accepted)");
  std::string wide;
  // The note limit counts characters, not bytes: this note takes 1024 bytes and still passes.
  for (int i = 0; i < 512; ++i) wide += "\xC3\xA9";  // 512 characters of 2 bytes
  EXPECT_EQ(invalid([&](S& s) { s.note = wide; }), "(accepted)");
}

TEST(SetupValidate, Names) {
  // Reserved names are refused in any case and with any extension, as CON.backup and nul.x show.
  // com0 and lpt0 count as reserved too.
  for (const char* bad : {"con", "CON.backup", "lpt0", "com0", "nul.x", ".hidden", "a.", "", "a b", "a/b"}) {
    EXPECT_EQ(refusal([&] { setup::validate_name(bad); }), kNameRule) << bad;
  }
  EXPECT_EQ(refusal([] { setup::validate_name(std::string(65, 'a')); }), kNameRule);
  // A reserved word is refused only as the whole part before the dot, so console and com10 are
  // fine.
  for (const char* good : {"con1", "console", "a.b", "Line-2_x", "com10"}) {
    EXPECT_EQ(refusal([&] { setup::validate_name(good); }), "(accepted)") << good;
  }
  EXPECT_EQ(refusal([] { setup::validate_name(std::string(64, 'a')); }), "(accepted)");
}

TEST(SetupDocument, EnvelopeAndVersions) {
  const std::string doc = sample_setup().compact();
  // Goes through a parsed tree, so the refusals in this test carry no line and column.
  auto read = [](const std::string& text) { return setup::document(json::parse(text)); };
  // The output of a successful show command can be passed as it is, and the setup is taken from
  // its result.
  EXPECT_EQ(read(R"({"version":1,"ok":true,"result":)" + doc + "}"), sample_setup());
  const std::string envelope_refusal =
      "not a valid setup document: pass the setup itself or the whole output of a successful rudivedava setup "
      "show NAME --json (version 1, ok true)";
  // A failed result, another envelope version, an extra member and a missing result all get the
  // same advice. Version 2 here belongs to the envelope, so it is not reported as a newer setup.
  for (const std::string& bad : {R"({"version":1,"ok":false,"result":)" + doc + "}",
                                 R"({"version":2,"ok":true,"result":)" + doc + "}",
                                 R"({"version":1,"ok":true,"result":)" + doc + R"(,"extra":1})",
                                 std::string(R"({"version":1,"ok":true})")}) {
    EXPECT_EQ(refusal([&] { read(bad); }), envelope_refusal) << bad;
  }
  // The envelope holds a document, not another envelope.
  const std::string nested = R"({"version":1,"ok":true,"result":{"version":1,"ok":true,"result":)" + doc + "}}";
  EXPECT_TRUE(refusal([&] { read(nested); }).starts_with("not a valid setup document: unknown field `ok`"))
      << refusal([&] { read(nested); });
  // A newer document is reported as newer even with fields unknown here.
  try {
    // The version is looked at before the fields. Otherwise "shiny" would be reported as unknown
    // and the user would not learn that an update is needed.
    read(R"({"version":3,"shiny":true})");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "setup version 3 was written by a newer Rudivedava; this one reads version 1");
    // The newer-version mark must survive added context, because read_failure receives errors that
    // are already wrapped.
    EXPECT_TRUE(setup::is_newer_version(e.context("outer")));
  }
  EXPECT_EQ(refusal([&] { read(R"({"version":0,"shiny":true})"); }),
            "setup version 0 is not supported; this Rudivedava reads version 1");
  EXPECT_EQ(refusal([&] { read(R"({"version":1,"name":"a"})"); }),
            "not a valid setup document: missing field `saved_at`");
  // A negative number is no version at all, so this is a malformed document and not an unsupported
  // version.
  EXPECT_EQ(refusal([&] { read(R"({"version":-1})"); }),
            "not a valid setup document: invalid value: integer `-1`, expected u32");
  // The sentence alone is not the refusal.
  EXPECT_FALSE(setup::is_newer_version(Error("setup version 3 was written by a newer Rudivedava; this one reads version 1")));
  // The array form of the whole document.
  json::Value v = json::parse(doc);
  // The null holds the place of the note. Members go by position here, so it cannot be skipped,
  // while the trailing skipped list can.
  json::Value arr = json::Value::array({v["version"], v["name"], v["saved_at"], nullptr, v["camera"], v["auto"], v["values"]});
  EXPECT_EQ(setup::document(arr), sample_setup());
}

TEST(SetupDocument, SizeLimitsAndFiles) {
  scratch::TempDir dir;
  std::string text = sample_setup().compact();
  // Trailing spaces are valid JSON, so the padding brings the text to exactly the limit without
  // changing the setup. One more space must be refused.
  std::string exact = text + std::string(setup::kMaxBytes - text.size(), ' ');
  EXPECT_EQ(setup::parse(exact), sample_setup());
  EXPECT_EQ(refusal([&] { setup::parse(exact + " "); }), "a setup is at most 256 KiB");
  // The text is 13 characters long and ends after the comma, which gives column 13.
  EXPECT_EQ(refusal([] { setup::parse("{\"version\":1,"); }),
            "not a valid setup document: EOF while parsing a value at line 1 column 13");

  scratch::touch(dir / "exact.json", exact);
  EXPECT_EQ(setup::read_file(dir / "exact.json"), sample_setup());
  scratch::touch(dir / "big.json", exact + " ");
  // The size refusal names just the file, while failures to open or read give the whole path.
  EXPECT_EQ(refusal([&] { setup::read_file(dir / "big.json"); }), "big.json is larger than 256 KiB; it is not a setup");
  EXPECT_EQ(refusal([&] { setup::read_file(dir / "none.json"); }),
            "open " + (dir / "none.json").string() + ": No such file or directory");
  // Valid JSON without the other members. The missing name is noticed at the closing brace,
  // character 13.
  scratch::touch(dir / "bad.json", R"({"version":1})");
  EXPECT_EQ(refusal([&] { setup::read_file(dir / "bad.json"); }),
            "read setup " + (dir / "bad.json").string() + ": not a valid setup document: missing field `name` at line 1 column 13");
}

TEST(SetupDigest, StableAcrossFormattingAndKeyOrder) {
  setup::Setup s = sample_setup();
  const std::string d = setup::digest(s);
  // The prefix "sha256:" has 7 characters and the hexadecimal part 64, together 71.
  EXPECT_EQ(d.size(), 71u);
  EXPECT_EQ(refusal([&] { setup::validate_digest(d); }), "(accepted)");
  // The same document indented and with its keys in another order.
  json::Value tree = s.to_value();
  // The tree lists its keys in byte order, unlike the compact form. The digest still agrees, so it
  // depends on the setup that was read and not on the text it came from.
  EXPECT_EQ(setup::digest(setup::parse(json::dump_pretty(tree))), d);
  EXPECT_EQ(setup::digest(setup::parse(setup::encode_pretty(s))), d);
  s.values[0].value = {std::uint64_t{5001}};
  EXPECT_NE(setup::digest(s), d);
  // Starts again from the sample so that the number type is the only difference in the next
  // comparison.
  s = sample_setup();
  s.values[0].value = {5000.0};  // a float is another document than an integer
  EXPECT_NE(setup::digest(s), d);

  const std::string rule = "setup digest must be sha256: followed by 64 lowercase hexadecimal characters";
  // One digit short, upper case, another algorithm, and finally the right length of 71 with no
  // prefix, so a length check alone would not do.
  for (const std::string& bad : {std::string("sha256:") + std::string(63, 'a'), std::string("sha256:") + std::string(64, 'A'),
                                 std::string("sha512:") + std::string(64, 'a'), std::string(71, 'a')}) {
    EXPECT_EQ(refusal([&] { setup::validate_digest(bad); }), rule) << bad;
  }
}

TEST(SetupText, ListingHelpers) {
  EXPECT_EQ(setup::name_of_file("/x/line-2.json"), "line-2");
  EXPECT_EQ(setup::name_of_file("/x/Foo.json"), "Foo");
  // No name before the extension, a reserved name, another extension, a hidden temporary file, the
  // lock file and a name with a space. None of these may appear as a setup in a listing.
  for (const char* no : {"/x/.json", "/x/con.json", "/x/notes.txt", "/x/.line-2.json.88.tmp", "/x/setups.lock", "/x/a b.json"}) {
    EXPECT_FALSE(setup::name_of_file(no)) << no;
  }
  EXPECT_EQ(setup::file_name("/a/b.json"), "b.json");
  EXPECT_EQ(setup::file_name("/a/b/"), "b");
  // A path ending in ".." has no file name, so the whole path is returned instead of an empty
  // text.
  EXPECT_EQ(setup::file_name("/a/.."), "/a/..");
  // A byte that is not valid UTF-8 becomes the replacement character, which keeps the result
  // printable.
  EXPECT_EQ(setup::file_name("/a/\xFF.json"), "\xEF\xBF\xBD.json");
  EXPECT_EQ(setup::printable("a\tb\nc"), "a b c");
  std::string long_text(300, 'x');
  // The limit is 240 characters including the ellipsis, so 239 of the 300 remain. A text of
  // exactly 240 is left whole.
  EXPECT_EQ(setup::printable(long_text), std::string(239, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(setup::printable(std::string(240, 'x')), std::string(240, 'x'));
}

TEST(SetupText, ReadFailureReports) {
  // Wrapped as a reader would do it. The report must still recognise the newer version, and it
  // quotes the version sentence without the added context.
  Error newer = setup::newer_version_error(2).context("not a valid setup document");
  Error e = setup::read_failure("line-2", "/s/line-2.json", newer);
  EXPECT_EQ(e.category(), Category::unsupported);
  EXPECT_EQ(e.text(),
            "Setup line-2 was saved by a newer Rudivedava (setup version 2 was written by a newer Rudivedava; this one "
            "reads version 1); update Rudivedava to use it");

  // The arguments are the file, the name found inside it and the name expected from the file.
  Error misnamed = setup::misnamed_error("b.json", "a", "b");
  // The space in the directory makes the path need quotes, so that the suggested command can be
  // pasted into a shell.
  e = setup::read_failure("b", "/my setups/b.json", misnamed);
  EXPECT_EQ(e.category(), Category::unavailable);
  EXPECT_EQ(e.text(),
            "Setup b cannot be read: b.json holds a setup named a, not b. Save it under this name with: rudivedava setup "
            "import '/my setups/b.json' --name b --replace, or remove the copy with: rudivedava setup delete b");

  // A damaged document cannot be imported again, so the advice is to save from the camera or
  // delete, unlike the misnamed file, whose content is still usable.
  e = setup::read_failure("b", "/s/b.json", Error("missing field `values`").context("not a valid setup document"));
  EXPECT_EQ(e.text(),
            "Setup b cannot be read: not a valid setup document: missing field `values`. Save the camera again with: "
            "rudivedava --camera ID setup save b --replace, or remove it with: rudivedava setup delete b");
}
