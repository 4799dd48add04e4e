#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/evaluator.hpp"

using namespace rudivedava;
using genicam::Bounds;
using genicam::Evaluator;
using rdv_test::FakeIo;
using rdv_test::failure;
using rdv_test::map_of;

namespace {

std::vector<std::string> listed(const Evaluator& map, FakeIo& io) {
  std::vector<std::string> out;
  for (const auto& f : map.features(io)) out.push_back(f.name);
  return out;
}

// The nodes the Root category reaches, in name order.
std::vector<std::string_view> reached(const Evaluator& map) {
  std::vector<std::string_view> out;
  for (const std::uint32_t position : map.by_name()) {
    if (map.category_reach().reaches(position)) out.push_back(map.nodes()[position].name);
  }
  return out;
}

std::string bounds_text(const Bounds& b) {
  auto one = [](const std::optional<double>& v) { return v ? json::plain_decimal(*v) : std::string("-"); };
  return one(b.min) + "/" + one(b.max) + "/" + one(b.inc);
}

const std::string kFlags = "<Integer Name=\"Zero\"><Value>0</Value><Visibility>Invisible</Visibility></Integer>";

}  // namespace

TEST(NodeMapQuery, FeatureSelection) {
  const std::string nodes =
      kFlags +
      "<Integer Name=\"gain\"><Value>1</Value></Integer><Integer Name=\"Gain\"><Value>1</Value></Integer>"
      "<Integer Name=\"Width\"><Value>1</Value></Integer><Integer Name=\"WidthMax\"><Value>1</Value></Integer>"
      "<Integer Name=\"_Private\"><Value>1</Value></Integer>"
      "<Integer Name=\"Hidden\"><Value>1</Value><Visibility>Invisible</Visibility><Visibility>Beginner</Visibility>"
      "</Integer>"
      "<Integer Name=\"Deep\"><Value>1</Value><Visibility>Guru</Visibility></Integer>"
      "<Float Name=\"Dangling\"><pValue>Missing</pValue></Float>"
      "<Integer Name=\"NotThere\"><Value>1</Value><pIsImplemented>Zero</pIsImplemented></Integer>"
      "<Integer Name=\"Later\"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>"
      "<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>"
      "<Register Name=\"Raw\"><Address>0</Address><Length>4</Length></Register>";
  FakeIo io;
  {
    auto map = map_of(nodes);
    EXPECT_EQ(listed(map, io), (std::vector<std::string>{"Deep", "E", "Gain", "Later", "Width", "WidthMax", "_Private",
                                                         "gain"}));
    auto features = map.features(io);
    const auto& later = features[3];
    EXPECT_EQ(later.name, "Later");
    EXPECT_FALSE(later.value);
    EXPECT_EQ(later.error, "feature is unavailable");
  }
  {
    // A category tree limits the listing to what it reaches, never the synthetic names.
    auto map = map_of(nodes +
                      "<Category Name=\"Root\"><pFeature>Image</pFeature><pFeature>__enum::E::A</pFeature>"
                      "<pFeature>Ghost</pFeature></Category>"
                      "<Category Name=\"Image\"><pFeature>Width</pFeature><pFeature>Root</pFeature>"
                      "<pFeature>E</pFeature></Category>");
    EXPECT_EQ(listed(map, io), (std::vector<std::string>{"E", "Width"}));
    EXPECT_EQ(reached(map), (std::vector<std::string_view>{"E", "Image", "Root", "Width", "__enum::E::A"}));
  }
  {
    auto map = map_of(nodes + "<Integer Name=\"Root\"><Value>1</Value></Integer>");
    EXPECT_TRUE(map.category_reach().every);
    EXPECT_EQ(listed(map, io).size(), 9u);
  }
}

TEST(NodeMapQuery, FeatureRecords) {
  auto map = map_of(
      "<IntReg Name=\"Width\"><Address>0x10</Address><Length>4</Length><pPort>Device</pPort><Min>16</Min>"
      "<Max>4096</Max><Inc>16</Inc><DisplayName>Image width</DisplayName><Description></Description>"
      "<ToolTip>unused</ToolTip><Unit>px</Unit></IntReg>"
      "<Enumeration Name=\"Mode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
      "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry><pValue>ModeReg</pValue><ToolTip>tip</ToolTip>"
      "</Enumeration>"
      "<IntReg Name=\"ModeReg\"><Address>0x20</Address><Length>1</Length><pPort>Device</pPort>"
      "<AccessMode>RO</AccessMode></IntReg>"
      "<FloatReg Name=\"Broken\"><Address>0x30</Address><Length>4</Length><pPort>Nowhere</pPort></FloatReg>");
  FakeIo io;
  io.poke_le(0x10, 640, 4);
  io.poke_le(0x20, 5, 1);
  auto features = map.features(io);
  ASSERT_EQ(features.size(), 4u);

  const auto& broken = features[0];
  EXPECT_EQ(broken.name, "Broken");
  EXPECT_EQ(broken.display_name, "Broken");
  EXPECT_EQ(broken.error, "unknown GenICam feature Nowhere");
  EXPECT_TRUE(broken.writable);  // writability looks at kinds and access, not at the address

  const auto& mode = features[1];
  EXPECT_EQ(mode.kind, genicam::NodeKind::enumeration);
  EXPECT_EQ(mode.description, "tip");
  EXPECT_EQ(mode.choices, (std::vector<std::string>{"Off", "On"}));
  EXPECT_EQ(mode.error, "Mode contains unknown enumeration value 5");
  EXPECT_FALSE(mode.writable);  // its register is read-only

  const auto& width = features[3];
  EXPECT_EQ(width.name, "Width");
  EXPECT_EQ(width.display_name, "Image width");
  EXPECT_EQ(width.description, "");  // an empty Description wins over the ToolTip
  EXPECT_EQ(width.unit, "px");
  EXPECT_EQ(width.value, json::Value(640u));
  EXPECT_FALSE(width.error);
  EXPECT_TRUE(width.writable);
  EXPECT_EQ(width.min, 16.0);
  EXPECT_EQ(width.max, 4096.0);
  EXPECT_EQ(width.inc, 16.0);
  EXPECT_TRUE(width.choices.empty());
}

TEST(NodeMapQuery, Bounds) {
  struct Case {
    std::string body;
    std::string feature;
    std::string bounds;  // min/max/inc, "-" for absent
  };
  const std::string reg255 =
      "<IntReg Name=\"R\"><Address>0</Address><Length>1</Length><pPort>Device</pPort><Max>255</Max></IntReg>";
  const std::string src = "<Integer Name=\"Src\"><Value>2</Value><Min>0</Min><Max>4</Max><Inc>1</Inc></Integer>";
  const Case cases[] = {
      {reg255 + "<Integer Name=\"I\"><pValue>R</pValue><Min>0</Min><Max>100</Max><Inc>2</Inc></Integer>", "I",
       "0/100/2"},
      {reg255 + "<Integer Name=\"I\"><pValue>R</pValue><Min>10</Min></Integer>", "I", "10/255/-"},
      {"<Integer Name=\"A\"><Value>0</Value><Min>0</Min><Max>1000</Max><Inc>1</Inc></Integer>"
       "<Integer Name=\"B\"><Value>0</Value><Min>16</Min><Max>512</Max><Inc>8</Inc></Integer>"
       "<Integer Name=\"I\"><pValue>A</pValue><pValueCopy>B</pValueCopy></Integer>",
       "I", "16/512/1"},
      {"<Integer Name=\"B\"><Value>0</Value><Min>16</Min><Max>512</Max></Integer>"
       "<Integer Name=\"I\"><pValue>Missing</pValue><pValueCopy>B</pValueCopy></Integer>",
       "I", "16/512/-"},
      {"<Integer Name=\"I\"><Value>1</Value><pMin>Missing</pMin><Max>9</Max></Integer>", "I", "-/9/-"},
      {src + "<IntConverter Name=\"C\"><pValue>Src</pValue><FormulaFrom>TO * 10</FormulaFrom>"
             "<FormulaTo>FROM / 10</FormulaTo></IntConverter>",
       "C", "0/40/1"},
      {src + "<IntConverter Name=\"C\"><pValue>Src</pValue><FormulaFrom>TO * 10</FormulaFrom>"
             "<FormulaTo>FROM / 10</FormulaTo><Slope>Varying</Slope></IntConverter>",
       "C", "-/-/1"},
      {src + "<Converter Name=\"C\"><pValue>Src</pValue><FormulaFrom>10 - TO</FormulaFrom>"
             "<FormulaTo>10 - FROM</FormulaTo></Converter>",
       "C", "6/10/-"},
      {src + "<Converter Name=\"C\"><pValue>Src</pValue><FormulaFrom>1 / TO</FormulaFrom>"
             "<FormulaTo>1 / FROM</FormulaTo></Converter>",
       "C", "-/-/-"},
      {src + "<Converter Name=\"C\"><pValue>Src</pValue><FormulaFrom>TO</FormulaFrom><FormulaTo>FROM</FormulaTo>"
             "<Max>3</Max><Inc>0.5</Inc></Converter>",
       "C", "-/3/0.5"},
      {src + "<IntConverter Name=\"C\"><pValue>Src</pValue><FormulaFrom>TO</FormulaFrom><FormulaTo>FROM</FormulaTo>"
             "<Min>1</Min><Inc>7</Inc></IntConverter>",
       "C", "1/-/1"},
      {"<FloatReg Name=\"F\"><Address>0</Address><Length>4</Length><pPort>Device</pPort><Min>-1.5</Min>"
       "<pMax>Top</pMax></FloatReg><Boolean Name=\"Top\"><Value>true</Value></Boolean>",
       "F", "-1.5/1/-"},
  };
  for (const auto& c : cases) {
    auto map = map_of(c.body);
    FakeIo io;
    EXPECT_EQ(bounds_text(map.bounds(io, c.feature)), c.bounds) << c.body;
  }
  auto map = map_of(src);
  FakeIo io;
  EXPECT_EQ(failure([&] { map.bounds(io, "Nope"); }), "unknown GenICam feature Nope");
  // A converter whose FormulaFrom divides by TO has no bound at 0, and no error.
  auto conv = map_of(src + "<Converter Name=\"C\"><pValue>Src</pValue><FormulaFrom>1 / TO</FormulaFrom></Converter>");
  EXPECT_EQ(genicam::converter_from(conv, io, conv.lookup("C", 0), 0.0, 0), std::nullopt);
  EXPECT_EQ(genicam::converter_from(conv, io, conv.lookup("C", 0), 4.0, 0), 0.25);
}

TEST(NodeMapQuery, Choices) {
  auto map = map_of(
      kFlags +
      "<Enumeration Name=\"PixelFormat\"><EnumEntry Name=\"Mono8\"><Value>1</Value></EnumEntry>"
      "<pEnumEntry>PixelFormat_RGB8</pEnumEntry><pEnumEntry>Missing</pEnumEntry>"
      "<EnumEntry Name=\"Mono16\"><Value>3</Value><pIsAvailable>Zero</pIsAvailable></EnumEntry>"
      "<EnumEntry Name=\"Mono12\"><Value>4</Value><pIsImplemented>Broken</pIsImplemented></EnumEntry>"
      "<pEnumEntry>PixelFormat_RGB8</pEnumEntry><Value>1</Value></Enumeration>"
      "<EnumEntry Name=\"PixelFormat_RGB8\"><Value>2</Value></EnumEntry>");
  FakeIo io;
  EXPECT_EQ(map.choices(io, "PixelFormat"), (std::vector<std::string>{"Mono8", "RGB8", "RGB8"}));
  EXPECT_TRUE(map.choices(io, "Zero").empty());
  EXPECT_EQ(failure([&] { map.choices(io, "Nope"); }), "unknown GenICam feature Nope");
}

TEST(NodeMapQuery, Execute) {
  auto map = map_of(
      "<IntReg Name=\"R\"><Address>0x40</Address><Length>1</Length><pPort>Device</pPort></IntReg>"
      "<Command Name=\"Start\"><pValue>R</pValue><CommandValue>1</CommandValue></Command>"
      "<Command Name=\"Soft\"><Value>0</Value><CommandValue>7</CommandValue></Command>"
      "<Command Name=\"Sealed\"><pValue>R</pValue><CommandValue>1</CommandValue><AccessMode>RO</AccessMode></Command>"
      "<Command Name=\"Nothing\"><CommandValue>1</CommandValue></Command>"
      "<Command Name=\"NoValue\"><pValue>R</pValue></Command>"
      "<Integer Name=\"I\"><Value>1</Value></Integer>");
  FakeIo io;
  map.execute(io, "Start");
  EXPECT_EQ(io.peek(0x40, 1), std::vector<std::uint8_t>{1});
  map.execute(io, "Soft");
  EXPECT_EQ(io.writes.size(), 1u);  // the literal command touches no register
  EXPECT_EQ(genicam::literal_value(map.lookup("Soft", 0), 0), 7u);
  EXPECT_EQ(failure([&] { map.execute(io, "Sealed"); }), "Sealed is read-only");
  EXPECT_EQ(failure([&] { map.execute(io, "I"); }), "I is not a command");
  EXPECT_EQ(failure([&] { map.execute(io, "Nothing"); }), "command has no pValue or Value");
  EXPECT_EQ(failure([&] { map.execute(io, "NoValue"); }), "command has no CommandValue");
  EXPECT_EQ(failure([&] { map.execute(io, "Ghost"); }), "unknown GenICam feature Ghost");
  EXPECT_EQ(io.writes.size(), 1u);
}

TEST(NodeMapQuery, GuardedFormulasReadOnlyWhatTheyNeed) {
  // A maker's presence formula: the entry flag is itself not implemented
  // while the device flag is 0, and is read only when the flag is set.
  auto map = map_of(
      "<IntReg Name=\"DeviceImpl\"><Address>0x100</Address><Length>1</Length><pPort>Device</pPort></IntReg>"
      "<StructReg Comment=\"flags\"><Address>0x104</Address><Length>4</Length><pPort>Device</pPort>"
      "<StructEntry Name=\"EntryImpl\"><Bit>0</Bit><pIsImplemented>DeviceImpl</pIsImplemented></StructEntry>"
      "<StructEntry Name=\"OtherImpl\"><Bit>1</Bit><pIsImplemented>DeviceImpl</pIsImplemented></StructEntry>"
      "</StructReg>"
      "<IntSwissKnife Name=\"FancyImpl\"><pVariable Name=\"D\">DeviceImpl</pVariable>"
      "<pVariable Name=\"E\">EntryImpl</pVariable><pVariable Name=\"F\">OtherImpl</pVariable>"
      "<Formula>D &amp;&amp; (E || F)</Formula><Visibility>Invisible</Visibility></IntSwissKnife>"
      "<IntSwissKnife Name=\"Careless\"><pVariable Name=\"D\">DeviceImpl</pVariable>"
      "<pVariable Name=\"E\">EntryImpl</pVariable><Formula>D || E</Formula>"
      "<Visibility>Invisible</Visibility></IntSwissKnife>"
      "<Integer Name=\"Fancy\"><Value>3</Value><pIsImplemented>FancyImpl</pIsImplemented></Integer>"
      "<Integer Name=\"Plain\"><Value>1</Value></Integer>");
  FakeIo io;
  EXPECT_EQ(rdv_test::read(map, io, "FancyImpl"), "0");
  EXPECT_EQ(listed(map, io), (std::vector<std::string>{"DeviceImpl", "Plain"}));
  // The value an evaluation needs still reports its error.
  EXPECT_EQ(rdv_test::read(map, io, "Careless"), "feature is not implemented");

  io.poke_le(0x100, 1, 1);
  io.poke_le(0x104, 2, 4);
  EXPECT_EQ(rdv_test::read(map, io, "FancyImpl"), "1");
  EXPECT_EQ(listed(map, io), (std::vector<std::string>{"DeviceImpl", "EntryImpl", "Fancy", "OtherImpl", "Plain"}));
}

TEST(NodeMapQuery, ChunkAndEventFeaturesAreListedUnavailable) {
  auto map = map_of(
      "<Port Name=\"ChunkPort\"><ChunkID>1234</ChunkID></Port>"
      "<Port Name=\"EventPort\"><EventID>9000</EventID></Port>"
      "<IntReg Name=\"ChunkWidthReg\"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>ChunkPort</pPort><Visibility>Invisible</Visibility></IntReg>"
      "<Integer Name=\"ChunkWidth\"><pValue>ChunkWidthReg</pValue><Min>0</Min><Max>100</Max></Integer>"
      "<SwissKnife Name=\"ChunkHalf\"><pVariable Name=\"W\">ChunkWidth</pVariable><Expression Name=\"H\">W / 2"
      "</Expression><Formula>H</Formula></SwissKnife>"
      "<IntReg Name=\"EventStamp\"><Address>8</Address><Length>8</Length><pPort>EventPort</pPort></IntReg>"
      "<Integer Name=\"Plain\"><Value>1</Value></Integer>");
  FakeIo io;
  auto features = map.features(io);
  std::vector<std::string> names;
  for (const auto& f : features) {
    names.push_back(f.name);
    if (f.name == "Plain") {
      EXPECT_FALSE(f.error);
      continue;
    }
    EXPECT_FALSE(f.value) << f.name;
    EXPECT_EQ(f.error, "feature is unavailable") << f.name;
    EXPECT_FALSE(f.writable) << f.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ChunkHalf", "ChunkWidth", "EventStamp", "Plain"}));
  EXPECT_EQ(features[1].max, 100.0);  // what needs no port is still shown
  // An explicit read says why.
  const std::string why = "chunk and event ports are not supported for live register access";
  EXPECT_EQ(rdv_test::read(map, io, "ChunkWidth"), why);
  EXPECT_EQ(rdv_test::read(map, io, "ChunkHalf"), "formula expression H: " + why);
  EXPECT_EQ(rdv_test::read(map, io, "EventStamp"), why);
  EXPECT_EQ(io.reads, 0u);
}
