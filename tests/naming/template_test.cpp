// Template grammar, placeholder rendering, tag cleaning and request checks.

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "naming/naming.hpp"
#include "naming/scratch.hpp"

using namespace rudivedava;
using scratch::refusal;
using naming::Part;
using naming::Token;

namespace {


// Checks the text side of naming, mostly through tables of input and expected result. Templates
// are parsed into parts and validated, placeholders are rendered from a set of values, and whole
// requests are judged before anything is saved. Refusals are compared by their complete message,
// with "(accepted)" standing for no error, so a change of wording in the library has to be made
// here too.
const std::string kUnsupported =
    "capture output supports only the {camera}, {date}, {time}, {datetime}, {seq}, {frame} and {tag:KEY} "
    "placeholders";

// Takes the key as the message shows it, that is already escaped: for the key a"b the caller
// passes a\"b.
std::string tag_key_message(std::string_view key) {
  return "{tag:" + std::string(key) +
         "} needs a tag key that starts with a lowercase letter and uses only a-z, 0-9 and _, such as {tag:label}";
}

// 2024-03-05 06:07:08 UTC, shown two hours ahead.
naming::NamingTime sample_time() {
  using namespace std::chrono;
  return naming::NamingTime{sys_days{year{2024} / 3 / 5} + hours{6} + minutes{7} + seconds{8}, hours{2}};
}

types::CameraInfo camera(std::string model, std::string serial) {
  types::CameraInfo c;
  c.model = std::move(model);
  c.serial = std::move(serial);
  return c;
}

}  // namespace

// Plain placeholders carry empty text, a tag carries its key, and the text between placeholders
// becomes literal parts. An empty template is valid and has no parts.
TEST(NamingGrammar, ParsesPartsInOrder) {
  EXPECT_EQ(naming::parse_template("{camera}-{seq}.png"),
            (std::vector<Part>{{Token::camera, ""}, {Token::literal, "-"}, {Token::seq, ""}, {Token::literal, ".png"}}));
  EXPECT_EQ(naming::parse_template("a/{date}{time}{datetime}{frame}{tag:line_2}"),
            (std::vector<Part>{{Token::literal, "a/"}, {Token::date, ""}, {Token::time, ""}, {Token::datetime, ""},
                               {Token::frame, ""}, {Token::tag, "line_2"}}));
  EXPECT_TRUE(naming::parse_template("").empty());
}

TEST(NamingGrammar, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"{Camera}", kUnsupported},
      {"{}", kUnsupported},
      {"a}b", kUnsupported},
      {"{camera", kUnsupported},
      {"{ seq }", kUnsupported},
      {"{a{camera}", kUnsupported},  // a '{' inside a name is part of the name
      {"{tag:}", tag_key_message("")},
      {"{tag:Label}", tag_key_message("Label")},
      {"{tag:a\"b}", tag_key_message("a\\\"b")},
      {"{tag:" + std::string(33, 'a') + "}", tag_key_message(std::string(33, 'a'))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { naming::parse_template(c.text); }), c.message) << c.text;
  }
  // The longest key allowed has 32 characters; the table above refuses 33.
  EXPECT_EQ(refusal([] { naming::parse_template("{tag:" + std::string(32, 'a') + "}"); }), "(accepted)");
}

// A number read back from a file name has no fixed width, so digits right after it would blur
// where it ends: 12 followed by a literal 7 gives 00127. {camera} may follow directly, while the
// date, time, frame and tag placeholders may not.
TEST(NamingGrammar, SeqRules) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"{camera}-{seq}.png", "(accepted)"},
      {"{seq}{camera}.png", "(accepted)"},
      {"{date}/{seq}.png", "(accepted)"},
      {"{seq}-{seq}.png", "capture output may use {seq} only once"},
      {"{seq}/a.png", "{seq} must be in the file name, not in a folder name"},
      {"{seq}{date}.png", "{seq} cannot be followed directly by {date}, {time}, {datetime}, {frame} or {tag:KEY}"},
      {"{seq}{frame}.png", "{seq} cannot be followed directly by {date}, {time}, {datetime}, {frame} or {tag:KEY}"},
      {"{seq}{tag:x}.png", "{seq} cannot be followed directly by {date}, {time}, {datetime}, {frame} or {tag:KEY}"},
      {"{seq}7.png", "{seq} cannot be followed directly by a digit"},
      // The checks run in their order: a second {seq} is reported first.
      {"{seq}/{seq}", "capture output may use {seq} only once"},
      {"{Seq}", kUnsupported},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { naming::validate_template(c.text); }), c.message) << c.text;
  }
}

// The test looks for known openings and does not parse, so an unclosed "{tag:" counts while "{ seq
// }" does not. It therefore says nothing about whether the template is valid.
TEST(NamingGrammar, PlaceholderTestIsASubstringTest) {
  EXPECT_TRUE(naming::has_placeholder("x{tag:"));
  EXPECT_TRUE(naming::has_placeholder("a{frame}b"));
  EXPECT_FALSE(naming::has_placeholder("{ seq }"));
  EXPECT_FALSE(naming::has_placeholder("shot.png"));
  // Keys come in order of first use without repeats, hence b before a. A template that does not
  // parse yields no keys instead of an error.
  EXPECT_EQ(naming::tag_keys("{tag:b}/{tag:a}-{tag:b}"), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(naming::tag_keys("{tag:b}/{bad}").empty());
  // A value of blanks counts as missing, just like the absent key c.
  EXPECT_EQ(naming::missing_tags("{tag:a}{tag:b}{tag:c}", {{"a", "x"}, {"b", "  "}}),
            (std::vector<std::string>{"b", "c"}));
}

TEST(NamingRender, Placeholders) {
  naming::Values v{"cam", sample_time(), {{"line", " L1 "}}, 0};
  // Reads `v` by reference, so the changes to frame index and time further down take effect in
  // later calls.
  auto one = [&](Token t, std::string text = {}) { return naming::format_time(Part{t, std::move(text)}, v); };
  EXPECT_EQ(one(Token::camera), "cam");
  EXPECT_EQ(one(Token::date), "2024-03-05");
  EXPECT_EQ(one(Token::time), "080708");
  EXPECT_EQ(one(Token::datetime), "20240305-080708");
  EXPECT_EQ(one(Token::frame), "000001");
  EXPECT_EQ(one(Token::tag, "line"), "L1");
  // Frames are written as index + 1 with at least six digits, so index 999999 widens to seven
  // digits instead of being cut.
  v.frame_index = 999999;
  EXPECT_EQ(one(Token::frame), "1000000");
  // Adding 1 here would wrap to 0 in 32 bits; the result stays at the maximum.
  v.frame_index = UINT32_MAX;
  EXPECT_EQ(one(Token::frame), "4294967295");
  // The values hold no sequence number, so {seq} cannot be rendered by this function and is
  // refused.
  EXPECT_NE(refusal([&] { one(Token::seq); }), "(accepted)");
  // The local offset can move the date: 23:30 UTC is the next day at +01:00.
  using namespace std::chrono;
  v.time = naming::NamingTime{sys_days{year{2024} / 12 / 31} + hours{23} + minutes{30}, hours{1}};
  EXPECT_EQ(one(Token::datetime), "20250101-003000");
  // 23:30 UTC less five hours is 18:30 on the same day, so the date stays in the old year.
  v.time.offset = -hours{5};
  EXPECT_EQ(one(Token::date), "2024-12-31");
}

// Model and serial are joined with '-', and a run of unsuitable characters shrinks to one '-': the
// two bytes of the accented letter, the joint and the "--" of the serial all become the single
// dash in Caf-9. Labels that end up empty or name a device fall back to "camera". The limit is 64
// characters.
TEST(NamingRender, CameraLabels) {
  struct Case {
    std::string model, serial, label;
  } cases[] = {
      {"Mono 12", "A/7", "Mono-12-A-7"},
      {"DMK 33UX264", "12/34", "DMK-33UX264-12-34"},
      {"", "nul", "camera"},
      {"  ", " ", "camera"},
      {"COM1", "", "camera"},
      {"com0.x", "", "camera"},  // one device-name rule everywhere: COM0 and LPT0 too
      {"lpt0", "", "camera"},
      {"COM10", "", "COM10"},
      {"Caf\xC3\xA9", "--9", "Caf-9"},
      {".hidden.", "_x", "hidden.-_x"},
      {std::string(70, 'a'), "", std::string(64, 'a')},
      {std::string(63, 'a') + "." + std::string(5, 'b'), "", std::string(63, 'a')},  // cut, then trimmed again
  };
  for (const auto& c : cases) EXPECT_EQ(naming::camera_label(camera(c.model, c.serial)), c.label) << c.model;
}

// Unlike camera labels, each forbidden character becomes its own underscore, so six in a row give
// six. Device names and leading dots get an underscore in front instead of being replaced, and
// accented letters are kept. The limit is 128 bytes: 127 letters plus a two-byte character would
// make 129, so that character is dropped whole.
TEST(NamingRender, TagValuesAsComponents) {
  struct Case {
    std::string value, component;
  } cases[] = {
      {" a/b ", "a_b"},
      {" a/b:c ", "a_b_c"},
      {"CON", "_CON"},
      {"aux.txt", "_aux.txt"},
      {"COM0", "_COM0"},
      {".env", "_.env"},
      {"x*y?\"<>|\\", "x_y______"},
      {"ends. . ", "ends"},
      {"a\xC2\xA0.", "a\xC2\xA0"},  // only '.' and spaces go from the end, not other white space
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {std::string(200, 'a'), std::string(128, 'a')},
      {std::string(127, 'a') + "\xC3\xA9", std::string(127, 'a')},  // cut at a character boundary
  };
  for (const auto& c : cases) EXPECT_EQ(naming::sanitize_component(c.value), c.component) << c.value;
  // Nothing is left once trailing dots and spaces are removed, so the value is refused; the
  // message quotes it as it was given.
  EXPECT_EQ(refusal([] { naming::sanitize_component("..."); }),
            "tag value '...' cannot be used as a file or folder name");
  EXPECT_EQ(refusal([] { naming::sanitize_component(" . "); }),
            "tag value ' . ' cannot be used as a file or folder name");
  EXPECT_EQ(refusal([] { naming::tag_value("line", {{"line", "  "}}); }),
            "capture output uses {tag:line} but the capture tag 'line' is empty; fill it in (--context "
            "line=VALUE) or change the file name pattern");
  // Keys are compared with case, so "Line" does not supply "line" and the error equals the one for
  // an absent tag.
  EXPECT_EQ(refusal([] { naming::tag_value("line", {{"Line", "x"}}); }),
            refusal([] { naming::tag_value("line", {}); }));
}

// A preview never fails on these inputs: an unknown number shows as ####, a tag whose value cannot
// be a file name keeps its placeholder, and a template that does not parse comes back unchanged.
TEST(NamingRender, Previews) {
  naming::NamingTime t = sample_time();
  EXPECT_EQ(naming::preview_numbered("{camera}-{seq}-{frame}.png", "cam", {}, t, std::nullopt),
            "cam-####-000001.png");
  EXPECT_EQ(naming::preview_numbered("{date}/{seq}.png", "cam", {}, t, 42), "2024-03-05/0042.png");
  EXPECT_EQ(naming::preview_numbered("{tag:line}-{tag:run}.png", "cam", {{"line", "L1"}, {"run", "..."}}, t, 1),
            "L1-{tag:run}.png");
  EXPECT_EQ(naming::preview_numbered("{bad}", "cam", {}, t, 1), "{bad}");
}

// With several frames, a template without {frame} or {seq} would give each frame the same name, so
// it passes only when numbering on conflict is on. The rtsp address is accepted despite its
// unclosed brace, whereas a file: path is checked as a template.
TEST(NamingRequest, Checks) {
  const std::string multi = "a multi-frame template needs {frame} or {seq}, or on_exists number";
  struct Case {
    std::string output;
    std::uint32_t count;
    bool number;
    std::string message;
  } cases[] = {
      {"-", 5, false, "(accepted)"},
      {"shot.png", 2, false, "(accepted)"},  // no placeholder: the command line hints instead
      {"{date}.png", 2, false, multi},
      {"{date}.png", 2, true, "(accepted)"},
      {"{date}-{frame}.png", 2, false, "(accepted)"},
      {"{date}.png", 1, false, "(accepted)"},
      {"rtsp://host/x{seq", 2, false, "(accepted)"},
      {"file:/tmp/{x}.png", 1, false, kUnsupported},
      {"C:/{x}.png", 1, false, kUnsupported},  // a drive path has no scheme
      {"{tag:line}-{seq}.png", 3, false,
       "capture output uses {tag:line} but the capture tag 'line' is empty; fill it in (--context line=VALUE) "
       "or change the file name pattern"},
      {"{seq}-{seq}", 1, false, "capture output may use {seq} only once"},
  };
  for (const auto& c : cases) {
    // The context is empty here, which is what makes the {tag:line} row fail.
    EXPECT_EQ(refusal([&] { naming::validate_request(c.output, c.count, c.number, {}); }), c.message) << c.output;
  }
  // The context is checked first, even for standard output.
  EXPECT_EQ(refusal([] { naming::validate_request("-", 1, false, {{"Bad", "x"}}); }),
            "context key 'Bad' must start with a lowercase letter and use only a-z, 0-9 and _ (at most 32 "
            "characters)");
}

// The pair holds the extension as spelled and the format it stands for, so JPG maps to jpeg. Only
// the last path component is looked at, ignoring a slash at its end.
TEST(NamingRequest, ExtensionsAndHints) {
  EXPECT_EQ(naming::image_extension("photo.JPG"), (std::pair<std::string, std::string>{"JPG", "jpeg"}));
  EXPECT_EQ(naming::image_extension("dir/a.png/"), (std::pair<std::string, std::string>{"png", "png"}));
  EXPECT_FALSE(naming::image_extension("a.{seq}"));
  EXPECT_FALSE(naming::image_extension("a.tif"));
  EXPECT_FALSE(naming::image_extension("a.png/b"));
  EXPECT_EQ(naming::with_extension("shot", "jpeg"), "shot.jpg");
  // The dot in the folder name a.b is no extension, so one is added; shot.raw below already has
  // one and keeps it even though the format is png.
  EXPECT_EQ(naming::with_extension("a.b/shot", "png"), "a.b/shot.png");
  EXPECT_EQ(naming::with_extension("shot.raw", "png"), "shot.raw");

  // The message uses the file name without its folder, and the suggested name takes the usual
  // extension of the format, .jpg for jpeg.
  EXPECT_EQ(naming::format_mismatch("photo.JPG", "png"),
            "photo.JPG names a JPEG file but the format is png; rename it to photo.png or drop --format");
  EXPECT_EQ(naming::format_mismatch("out/x.png", "jpeg"),
            "x.png names a PNG file but the format is jpeg; rename it to x.jpg or drop --format");
  EXPECT_FALSE(naming::format_mismatch("photo.jpeg", "jpeg"));
  EXPECT_FALSE(naming::format_mismatch("photo.jpg", "jpeg"));
  EXPECT_FALSE(naming::format_mismatch("photo", "png"));

  // The window's format choice takes an output along only from the format
  // it named; the saved preferences' pair is mended to the saved format.
  struct Follow {
    const char *output, *previous, *format, *want;
  };
  // An extension changes only if it stands for the previous format: shot.JPG goes from jpeg to
  // png, but shot.pgm stays when the previous format was png. An unchanged format keeps its
  // spelling, and folders, unknown extensions and names without one are left alone.
  const Follow follows[] = {
      {"/c/{camera}-{seq}.png", "png", "jpeg", "/c/{camera}-{seq}.jpg"},
      {"/c/shot.JPG", "jpeg", "png", "/c/shot.png"},
      {"/c/shot.jpeg", "jpeg", "png", "/c/shot.png"},
      {"/c/shot.jpeg", "jpeg", "jpeg", "/c/shot.jpeg"},
      {"/c/shot.png", "png", "raw", "/c/shot.raw"},
      {"/c/shot.tiff", "png", "jpeg", "/c/shot.tiff"},
      {"/c/shot", "png", "pgm", "/c/shot"},
      {"/c/shot.pgm", "png", "jpeg", "/c/shot.pgm"},
      {"/c/shots.png/", "png", "ppm", "/c/shots.png/"},
      {"/c.png/{seq}", "png", "ppm", "/c.png/{seq}"},
      {"/c/{seq}.{date}", "png", "ppm", "/c/{seq}.{date}"},
      {"", "png", "jpeg", ""},
  };
  for (const auto& f : follows)
    EXPECT_EQ(naming::follow_format(f.output, f.previous, f.format), f.want) << f.output << " " << f.format;
  // Each step has to be told the format the name has by then: x.png becomes x.pgm and then x.jpg.
  EXPECT_EQ(naming::follow_format(naming::follow_format("a/x.png", "png", "pgm"), "pgm", "jpeg"), "a/x.jpg");
  // match_format takes no previous format, so that field is empty here. Any known extension that
  // disagrees is replaced, one that agrees keeps its spelling, and .tiff is left as it is.
  const Follow mends[] = {
      {"/c/{seq}.png", "", "pgm", "/c/{seq}.pgm"},   {"/c/{seq}.RAW", "", "png", "/c/{seq}.png"},
      {"/c/{seq}.JPG", "", "jpeg", "/c/{seq}.JPG"},  {"/c/{seq}.jpeg", "", "jpeg", "/c/{seq}.jpeg"},
      {"/c/{seq}.tiff", "", "pgm", "/c/{seq}.tiff"}, {"/c/{seq}", "", "pgm", "/c/{seq}"},
  };
  for (const auto& m : mends) EXPECT_EQ(naming::match_format(m.output, m.format), m.want) << m.output;

  // The hint applies only to several frames aimed at one image name. "shot" without an extension
  // would be a folder for two frames, so it needs none.
  EXPECT_EQ(naming::sequence_needs_template("shot.png", 2),
            "-n 2 saves several files, but shot.png names one file; use a template such as -o 'shot-{seq}.png' or "
            "a folder such as -o shot/");
  EXPECT_FALSE(naming::sequence_needs_template("shot.png", 1));
  EXPECT_FALSE(naming::sequence_needs_template("shot-{seq}.png", 2));
  EXPECT_FALSE(naming::sequence_needs_template("-", 2));
  EXPECT_FALSE(naming::sequence_needs_template("shot", 2));
  scratch::TempDir dir;
  // A folder may have a name that looks like an image file, so this case needs a real directory on
  // disk.
  std::filesystem::create_directory(dir / "d.png");
  EXPECT_FALSE(naming::sequence_needs_template((dir / "d.png").string(), 2));
}
