/*
 * Pins down the JSON form of CameraProfile: its enum words, the object layouts it writes, the
 * inputs it reads back and the exact text of its refusals. One helper parses text into a profile,
 * and a second runs the first to collect the error text. The round-trip test feeds the streamed
 * output back to the reader, so the two have to change together.
 */
#include <gtest/gtest.h>

#include "camera_profile/profile.hpp"
#include "fixtures/error_of.hpp"

using namespace rudivedava;
using namespace rudivedava::camera_profile;

namespace {

CameraProfile read(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return CameraProfile::read(in); });
}

std::string read_error(std::string_view text) {
  return rdv_fixtures::error_of([&] { read(text); }, "(accepted)");
}

}  // namespace

TEST(CameraProfileJson, WordsAndDisplayTexts) {
  EXPECT_EQ(kind_word(CameraKind::document_scanner), "document_scanner");
  EXPECT_EQ(kind_display(CameraKind::unknown), "Camera");
  EXPECT_EQ(kind_display(CameraKind::line_scan), "Line scan");
  EXPECT_EQ(source_word(ProfileSource::device_metadata), "device_metadata");
  EXPECT_EQ(capability_word(CameraCapability::spatial_calibration), "spatial_calibration");
  EXPECT_EQ(capability_word(CameraCapability::scan_source), "scan_source");
  json::Value v = json::Value::object();
  write_kind_field(v, CameraKind::area_scan);
  EXPECT_EQ(json::dump(v), R"({"kind":"area_scan"})");
}

TEST(CameraProfileJson, WritesInBothOrdersAndReadsBack) {
  CameraProfile p;
  p.kind = CameraKind::depth;
  p.source = ProfileSource::features;
  p.evidence = {"DepthMax", "Scan3dOutputMode"};
  p.capabilities = {CameraCapability::roi, CameraCapability::depth_range};
  // dump(to_value()) gives the keys in alphabetical order, while write(w) streams kind, source,
  // evidence, capabilities. List elements keep their own order in both, so roi stays ahead of
  // depth_range.
  EXPECT_EQ(json::dump(p.to_value()),
            R"({"capabilities":["roi","depth_range"],"evidence":["DepthMax","Scan3dOutputMode"],)"
            R"("kind":"depth","source":"features"})");
  std::string out;
  json::Writer w(out);
  p.write(w);
  EXPECT_EQ(out, R"({"kind":"depth","source":"features","evidence":["DepthMax","Scan3dOutputMode"],)"
                 R"("capabilities":["roi","depth_range"]})");
  EXPECT_EQ(read(out), p);
  // The array form has no keys, so its four elements are matched by position, in the order that
  // write streams them.
  EXPECT_EQ(read(R"(["depth","features",["DepthMax","Scan3dOutputMode"],["roi","depth_range"]])"), p);
  // An unknown key such as note is skipped together with its nested value, and unknown words with
  // empty lists equal a default-constructed profile.
  EXPECT_EQ(read(R"({"kind":"unknown","source":"unknown","evidence":[],"capabilities":[],"note":{"x":1}})"),
            CameraProfile{});
}

TEST(CameraProfileJson, RefusalsNameTheFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and point at the end of the token that settles the error: area-scan opens
  // at column 9 and its closing quote is column 19. A missing field is known only at the closing
  // brace, column 51 in the second case. A repeated key is refused at the key itself, column 24,
  // before its value is read.
  const Case cases[] = {
      {R"({"kind":"area-scan","source":"unknown","evidence":[],"capabilities":[]})",
       "unknown variant `area-scan`, expected one of `unknown`, `area_scan`, `line_scan`, `depth`, `microscope`, "
       "`thermal`, `document_scanner` at line 1 column 19"},
      {R"({"kind":"unknown","source":"unknown","evidence":[]})", "missing field `capabilities` at line 1 column 51"},
      {R"({"capabilities":[],"evidence":[]})", "missing field `kind` at line 1 column 33"},
      {R"({"kind":"unknown","source":"guess","evidence":[],"capabilities":[]})",
       "unknown variant `guess`, expected one of `unknown`, `transport`, `identity`, `features`, "
       "`device_metadata` at line 1 column 34"},
      {R"({"kind":"unknown","source":"unknown","evidence":[],"capabilities":["zoom"]})",
       "unknown variant `zoom`, expected one of `exposure`, `gain`, `roi`, `binning`, `frame_rate`, `line_rate`, "
       "`trigger`, `encoder`, `depth_components`, `depth_range`, `spatial_calibration`, `focus`, "
       "`magnification`, `illumination`, `temperature`, `scan_resolution`, `scan_source` at line 1 column 73"},
      {R"({"kind":"unknown","kind":"depth"})", "duplicate field `kind` at line 1 column 24"},
      {R"(["unknown","unknown",[]])", "invalid length 3, expected struct CameraProfile with 4 elements at line 1 column 24"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}
