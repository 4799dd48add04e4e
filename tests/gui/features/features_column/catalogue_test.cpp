// The feature catalogue: ranks, groups by camera kind, the index's order,
// labels, help and search texts, quick controls, the fingerprint, the row
// filters and the restored sections.
#include "gui/features/features_column/catalogue.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::features::features_column {
namespace {

using K = CameraKind;

// Fills in the name and nothing else, so labels, help and search texts come from the name unless a
// test sets more.
std::vector<FeatureInfo> named(std::vector<std::string> names) {
  std::vector<FeatureInfo> out;
  for (auto& n : names) out.push_back(FeatureInfo{.name = std::move(n)});
  return out;
}

// Turns positions back into names, to make an order readable in a failed check. The positions are
// not checked against the list's length.
std::vector<std::string> names_at(const std::vector<FeatureInfo>& f, const std::vector<std::size_t>& positions) {
  std::vector<std::string> out;
  for (auto p : positions) out.push_back(f[p].name);
  return out;
}

// Lower ranks come first, and 14 is the rank of a name that matches no entry. Case counts, and a
// longer name can match by its beginning: `WidthMax` ranks 0 like `Width`, while `width` and the
// cut-off `Widt` get 14. The more exact beginning wins, so `GainAutoMin` is 12 and `GainRaw` 13.
TEST(FeatureRank, StandardNamesFirst) {
  struct Case {
    const char* name;
    unsigned rank;
  } cases[] = {{"Width", 0},        {"WidthMax", 0},  {"Widt", 14},       {"width", 14},
               {"", 14},            {"OffsetX", 2},   {"OffsetY", 3},     {"Offset", 14},
               {"BinningVertical", 5}, {"Decimation", 6}, {"AcquisitionFrameRateAbs", 9},
               {"AcquisitionStop", 14}, {"AcquisitionFrameHeight", 14}, {"ExposureAutoTarget", 10},
               {"ExposureTimeAbs", 11}, {"ExposureActive", 14}, {"GainAutoMin", 12}, {"GainRaw", 13},
               {"GainSelector", 13}};
  for (const auto& c : cases) EXPECT_EQ(feature_rank(c.name), c.rank) << c.name;
}

// The camera's kind can claim a name before the common rules do: `Width` is "Line geometry" for a
// line scan camera and "Image" for a depth camera. Some names must match in full: a document
// scanner has `AcquisitionStart` under "Scan" but `AcquisitionStartDelay` under "Acquisition".
TEST(FeatureGroups, ByKindThenCommonRules) {
  struct Case {
    K kind;
    const char* name;
    const char* group;
  } cases[] = {
      {K::thermal, "ExposureTimeAbs", "Acquisition"}, {K::line_scan, "Width", "Line geometry"},
      {K::depth, "Width", "Image"},                    {K::thermal, "Temperature", "Temperature"},
      {K::area_scan, "Temperature", "Device"},         {K::thermal, "DeviceTemperature", "Device"},
      {K::thermal, "Blackbody", "Temperature"},        {K::area_scan, "Blackbody", "Acquisition"},
      {K::depth, "Scan3dCoordinateScale", "Calibration"}, {K::document_scanner, "Scan3dCoordinateScale", "Scan"},
      {K::unknown, "Scan3dCoordinateScale", "Acquisition"}, {K::depth, "DepthScale", "Calibration"},
      {K::depth, "DepthMin", "Depth"},                 {K::document_scanner, "AcquisitionStart", "Scan"},
      {K::document_scanner, "AcquisitionStartDelay", "Acquisition"}, {K::microscope, "AutoFocus", "Optics"},
      {K::area_scan, "AutoFocus", "Acquisition"},      {K::area_scan, "Focus", "Other"},
      {K::area_scan, "ResultingFrameRate", "Other"},   {K::line_scan, "ResultingLineRate", "Line timing"},
      {K::area_scan, "width", "Other"},                {K::area_scan, "Widt", "Other"},
      {K::area_scan, "GevSCPSPacketSize", "Transport"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_of(c.kind, c.name), c.group) << c.name;

  // The last argument tells whether the camera has `AcquisitionStart`. With it the stop command is
  // left out of its group; without it the stop command is listed, so it does not vanish from such
  // a camera.
  const auto both = named({"AcquisitionStart", "AcquisitionStop"});
  EXPECT_EQ(group_members(K::area_scan, both, "Acquisition", true), (std::vector<std::size_t>{0}));
  const auto stop = named({"AcquisitionStop"});
  EXPECT_EQ(group_members(K::area_scan, stop, "Acquisition", false), (std::vector<std::size_t>{0}));
}

TEST(FeatureIndex, OrdersEachCategoryByRankOrKindPriority) {
  // Deliberately out of order, and all of one category, so the result shows the sorting alone.
  const auto area = named({"ReverseX", "PixelFormat", "Height", "Width", "OffsetY", "OffsetX", "BinningHorizontal"});
  const auto ix = FeatureIndex::build(area, K::area_scan);
  ASSERT_EQ(ix.groups.size(), 1u);
  EXPECT_EQ(ix.groups[0].first, "Image");
  EXPECT_EQ(names_at(area, ix.groups[0].second),
            (std::vector<std::string>{"Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "BinningHorizontal",
                                      "ReverseX"}));

  const auto line = named({"OffsetX", "Height", "Width", "DeviceModelName", "LineRate"});
  const auto lx = FeatureIndex::build(line, K::line_scan);
  ASSERT_EQ(lx.groups.size(), 3u);
  EXPECT_EQ(lx.groups[0].first, "Line geometry");
  EXPECT_EQ(names_at(line, lx.groups[0].second), (std::vector<std::string>{"Width", "Height", "OffsetX"}));
  EXPECT_EQ(lx.groups[1].first, "Line timing");
  EXPECT_EQ(lx.groups[2].first, "Device");
  // Three in "Line geometry", one in "Line timing" and one in "Device".
  EXPECT_EQ(lx.grouped_count, 5u);
  // Labels and help follow the camera's order and not the sorted one: position 1 is `Height` in
  // the list above.
  EXPECT_EQ(lx.labels[1], "Block height (lines)");
  EXPECT_NE(lx.help[1].find("This is not the sensor's height."), std::string::npos);

  // Equal keys keep the camera's order.
  const auto same = named({"DeviceB", "DeviceA"});
  EXPECT_EQ(FeatureIndex::build(same, K::area_scan).groups[0].second, (std::vector<std::size_t>{0, 1}));
}

TEST(FeatureIndex, LabelsQuickControlsAndSearchTexts) {
  auto f = named({"ExposureTime", "TriggerSoftware", "PixelFormat", "AcquisitionStart", "AcquisitionStop", "Gain"});
  f[1].display_name = "TriggerSoftware";  // equal to the name: humanized instead
  f[2].display_name = "Pixel format";
  f[2].description = "How pixels are packed.";
  const auto ix = FeatureIndex::build(f, K::area_scan);
  // A label has several sources: "Exposure" and "Stream" are set for the kind or the command,
  // "Pixel format" is the camera's own display name, and "Trigger Software" is the name split into
  // words.
  EXPECT_EQ(ix.labels, (std::vector<std::string>{"Exposure", "Trigger Software", "Pixel format", "Stream",
                                                 "Acquisition Stop", "Gain"}));
  EXPECT_EQ(ix.help[2], "PixelFormat\nHow pixels are packed.");
  EXPECT_EQ(ix.quick, (std::vector<std::size_t>{0, 5}));  // the kind's order
  // One flag for each feature in the camera's order, the same choice as `quick` in another form:
  // positions 0 and 5 are set.
  EXPECT_EQ(ix.quick_flags, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 1}));
  // The text is all lower case, which is why the query has to be lower case too. Its last line
  // adds words such as "colour" that the camera never sent.
  EXPECT_EQ(ix.search[2], "pixelformat\npixel format\npixel format\nhow pixels are packed.\npixel format colour color");
  // AcquisitionStop is in no category while AcquisitionStart exists.
  for (const auto& [name, positions] : ix.groups)
    EXPECT_EQ(std::count(positions.begin(), positions.end(), 4u), 0) << name;

  // Another kind: no table label, no quick control.
  const auto tx = FeatureIndex::build(f, K::thermal);
  EXPECT_EQ(tx.labels[0], "Exposure Time");
  EXPECT_EQ(tx.quick_flags[0], 0);
  // Scanner-like by its ScanResolution.
  auto scanner = named({"AcquisitionStart", "ScanResolution"});
  EXPECT_EQ(FeatureIndex::build(scanner, K::area_scan).labels[0], "Scan");

  // Search: synonyms are searched, words must all match, the query is lower case.
  const auto all = std::vector<std::size_t>{0, 1, 2, 3, 4, 5};
  EXPECT_EQ(visible_members(all, f.size(), "shutter", ix), (std::vector<std::size_t>{0}));
  EXPECT_EQ(visible_members(all, f.size(), "colour", ix), (std::vector<std::size_t>{2}));
  // The query is split at white space, however wide, and the words may match in different parts of
  // the text: "pixel" in the name, "packed" in the description.
  EXPECT_EQ(visible_members(all, f.size(), "pixel  packed", ix), (std::vector<std::size_t>{2}));
  EXPECT_EQ(visible_members(all, f.size(), "   ", ix), all);  // white space only lists every member
  EXPECT_EQ(visible_members(all, f.size(), "", ix), (std::vector<std::size_t>{1, 2, 3, 4}));  // quick ones above
  // The second argument is the present number of features. Positions 3 to 5 no longer exist and
  // are dropped before they could be used as an index, and 0 is left out as a quick control.
  EXPECT_EQ(visible_members(all, 3, "", ix), (std::vector<std::size_t>{1, 2}));  // an older, longer list
}

// `fits` tells whether an index can still be used for a list. Values may change without a rebuild,
// since no label, help or search text is made from them; a change of kind or of a text calls for a
// new index.
TEST(FeatureIndex, FingerprintFollowsTextsNotValues) {
  auto f = named({"Gain", "Width"});
  const auto ix = FeatureIndex::build(f, K::area_scan);
  f[0].value = 12.5;
  EXPECT_TRUE(ix.fits(f, K::area_scan));
  EXPECT_FALSE(ix.fits(f, K::unknown));  // another kind
  f[1].description = "Image width";
  EXPECT_FALSE(ix.fits(f, K::area_scan));
  f.push_back(FeatureInfo{.name = "Height"});
  EXPECT_FALSE(ix.fits(f, K::area_scan));

  // The texts are taken in blocks of eight bytes: a letter moved from one
  // text to the next, or changed in a block's middle or its short tail,
  // still tells the lists apart.
  const std::vector<FeatureInfo> base{{.name = "ExposureTime", .display_name = "Exposure",
                                       .description = "Exposure time in microseconds."}};
  const auto bx = FeatureIndex::build(base, K::area_scan);
  auto moved = base;
  // Joined together, name and display name give the same letters as before,
  // "ExposureTimeExposure", so the place where one text ends has to count as well.
  moved[0].name = "ExposureTim";
  moved[0].display_name = "eExposure";
  auto middle = base;
  // Index 12 is the last letter of "time" and lies inside the second block, which covers bytes 8
  // to 15.
  middle[0].description[12] = 'T';
  auto tail = base;
  // The description has 30 bytes: three full blocks and a tail of six, whose last byte is changed
  // here.
  tail[0].description.back() = '!';
  for (const auto& other : {moved, middle, tail}) EXPECT_FALSE(bx.fits(other, K::area_scan)) << other[0].description;
  EXPECT_TRUE(bx.fits(base, K::area_scan));

  const auto empty = FeatureIndex::build({}, K::depth);
  EXPECT_TRUE(empty.groups.empty());
  EXPECT_EQ(empty.feature_count, 0u);
  // Even with no features the kind goes into the signature, so the index of an empty list is not
  // reused for another kind.
  EXPECT_NE(empty.signature, FeatureIndex::build({}, K::thermal).signature);
}

TEST(RowCap, EightyRowsPlusTheEditedOnes) {
  // One more than the 80 rows that are listed, the smallest list that gets cut.
  std::vector<std::size_t> members(81);
  for (std::size_t i = 0; i < members.size(); ++i) members[i] = i;
  auto none = [](std::size_t) { return false; };
  EXPECT_EQ(capped_members(std::span(members).first(80), false, none).left_out, 0u);
  const auto cut = capped_members(members, false, none);
  EXPECT_EQ(cut.listed.size(), 80u);
  EXPECT_EQ(cut.left_out, 1u);
  // The edited member is the one beyond the cap. It is listed in addition to the first 80 and
  // pushes none of them out, so 81 rows are listed and none is left out.
  const auto edited = capped_members(members, false, [](std::size_t i) { return i == 80; });
  EXPECT_EQ(edited.listed.size(), 81u);
  EXPECT_EQ(edited.left_out, 0u);
  // The flag lifts the cap, so all 81 are listed although none is edited.
  EXPECT_EQ(capped_members(members, true, none).listed.size(), 81u);
}

TEST(OpenSections, RestoresCategoriesAndSectionsOnly) {
  OpenSections s;
  // Two of these open something: the known category and `storage`. An unknown category, a prefix
  // with no category after it and an id that merely begins like a section's are passed over.
  const std::vector<std::string> ids{"features:Optics", "features:Bogus", "storage", "features:", "dataset-x"};
  restore_open_sections(ids, s);
  EXPECT_EQ(s.open_categories, (std::set<std::string>{"Optics"}));
  EXPECT_TRUE(s.storage_open);
  EXPECT_FALSE(s.dataset_open);
  restore_open_sections(std::vector<std::string>{}, s);  // only ever opens
  EXPECT_TRUE(s.storage_open);
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column
