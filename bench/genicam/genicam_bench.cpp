// Node map construction against pugixml's own load of the same text, and
// the feature listing rate, on a generated 20,000-node description and on a
// generated 1 MB description in the style of a real camera's.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/load.hpp"
#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "genicam/node_map.hpp"

namespace {

using namespace rudivedava;

// A flat register space; every register of the description lies inside.
class MemoryIo : public types::RegisterIo {
 public:
  explicit MemoryIo(std::size_t size) : bytes_(size) {
    for (std::size_t i = 0; i < size; i += 4) bytes_[i] = static_cast<std::uint8_t>(i / 4 % 7);
  }
  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    return std::vector<std::uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(address),
                                     bytes_.begin() + static_cast<std::ptrdiff_t>(address + length));
  }
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(address));
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Groups of 26 nodes: registers, integers with formula bounds, a converter,
// a selector-indexed register, an enumeration with nested entries, a masked
// boolean, a string register, a command and a category.
std::string description(std::size_t groups) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\" ModelName=\"Bench\">\n"
                  "<Category Name=\"Root\">";
  for (std::size_t g = 0; g < groups; ++g) x += fmt::format("<pFeature>Cat{}</pFeature>", g);
  x += "</Category>\n<Port Name=\"Device\"/>\n";
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t base = g * 64;
    x += fmt::format(
        "<Group Comment=\"group {g}\">\n"
        "<Category Name=\"Cat{g}\"><pFeature>Width{g}</pFeature><pFeature>Exposure{g}</pFeature>"
        "<pFeature>Gain{g}</pFeature><pFeature>Mode{g}</pFeature><pFeature>Flip{g}</pFeature>"
        "<pFeature>Label{g}</pFeature><pFeature>Start{g}</pFeature><pFeature>Payload{g}</pFeature>"
        "<pFeature>Sel{g}</pFeature></Category>\n"
        "<Integer Name=\"Width{g}\"><DisplayName>Width {g}</DisplayName><ToolTip>Image width</ToolTip>"
        "<pValue>WidthReg{g}</pValue><Min>0</Min><pMax>WidthMax{g}</pMax><Inc>1</Inc><Unit>px</Unit></Integer>\n"
        "<IntReg Name=\"WidthReg{g}\"><Address>{a0:#x}</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>\n"
        "<IntSwissKnife Name=\"WidthMax{g}\"><pVariable Name=\"S\">Sensor{g}</pVariable>"
        "<Constant Name=\"K\">16</Constant><Formula>S * K + 4096</Formula></IntSwissKnife>\n"
        "<IntReg Name=\"Sensor{g}\"><Address>{a1:#x}</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort></IntReg>\n"
        "<Float Name=\"Exposure{g}\"><pValue>ExposureConv{g}</pValue><Min>0</Min><Max>1000000</Max>"
        "<Unit>us</Unit></Float>\n"
        "<Converter Name=\"ExposureConv{g}\"><pValue>ExposureRaw{g}</pValue><FormulaTo>FROM / 10</FormulaTo>"
        "<FormulaFrom>TO * 10</FormulaFrom><Slope>Increasing</Slope></Converter>\n"
        "<IntReg Name=\"ExposureRaw{g}\"><Address>{a2:#x}</Address><Length>4</Length>"
        "<pPort>Device</pPort></IntReg>\n"
        "<Enumeration Name=\"Sel{g}\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"B\"><Value>1</Value></EnumEntry><Value>0</Value><pSelected>Gain{g}</pSelected>"
        "</Enumeration>\n"
        "<Integer Name=\"Gain{g}\"><pValue>GainReg{g}</pValue><Min>0</Min><Max>480</Max></Integer>\n"
        "<IntReg Name=\"GainReg{g}\"><pIndex Offset=\"4\">Sel{g}</pIndex><Address>{a3:#x}</Address>"
        "<Length>4</Length><pPort>Device</pPort></IntReg>\n"
        "<Enumeration Name=\"Mode{g}\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
        "<EnumEntry Name=\"Once\"><Value>2</Value><pIsAvailable>Avail{g}</pIsAvailable></EnumEntry>"
        "<EnumEntry Name=\"Auto\"><Value>3</Value></EnumEntry><pValue>ModeReg{g}</pValue></Enumeration>\n"
        "<IntSwissKnife Name=\"Avail{g}\"><pVariable Name=\"W\">Width{g}</pVariable>"
        "<Formula>W &gt; 0 ? 1 : 0</Formula></IntSwissKnife>\n"
        "<IntReg Name=\"ModeReg{g}\"><Address>{a4:#x}</Address><Length>4</Length><pPort>Device</pPort>"
        "</IntReg>\n"
        "<Boolean Name=\"Flip{g}\"><pValue>FlipReg{g}</pValue></Boolean>\n"
        "<MaskedIntReg Name=\"FlipReg{g}\"><Address>{a5:#x}</Address><Length>4</Length><pPort>Device</pPort>"
        "<Bit>0</Bit></MaskedIntReg>\n"
        "<StringReg Name=\"Label{g}\"><Address>{a6:#x}</Address><Length>16</Length><pPort>Device</pPort>"
        "</StringReg>\n"
        "<Command Name=\"Start{g}\"><pValue>StartReg{g}</pValue><CommandValue>1</CommandValue></Command>\n"
        "<IntReg Name=\"StartReg{g}\"><Address>{a7:#x}</Address><Length>4</Length><pPort>Device</pPort>"
        "</IntReg>\n"
        "<IntSwissKnife Name=\"Payload{g}\"><pVariable Name=\"W\">Width{g}</pVariable>"
        "<pVariable Name=\"M\">Mode{g}</pVariable><Formula>W * (M + 1)</Formula></IntSwissKnife>\n"
        "</Group>\n",
        fmt::arg("g", g), fmt::arg("a0", base), fmt::arg("a1", base + 4), fmt::arg("a2", base + 8),
        fmt::arg("a3", base + 12), fmt::arg("a4", base + 20), fmt::arg("a5", base + 24), fmt::arg("a6", base + 28),
        fmt::arg("a7", base + 44));
  }
  x += "</RegisterDescription>\n";
  return x;
}

// 770 groups of 26 nodes (nested entries included) make about 20,000 nodes.
const std::string& text() {
  static const std::string t = description(770);
  return t;
}

// A description in the style of a real camera's, about 1 MB: CRLF line
// ends and tab indentation, long tool tips, presence formulas guarded by a
// feature table, an address formula embedded in every register, struct
// entries for the feature flags, selector-indexed registers, chunk features
// on a chunk port and event timestamps on an event port.
std::string real_style_description(std::size_t groups) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<RegisterDescription ModelName = \"RealStyle\" VendorName = \"Bench\" StandardNameSpace=\"GEV\"\r\n"
      "\txmlns=\"http://www.genicam.org/GenApi/Version_1_1\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">\r\n"
      "\t<Category Name=\"Root\" NameSpace=\"Standard\">\r\n";
  for (std::size_t g = 0; g < groups; ++g) x += fmt::format("\t\t<pFeature>Cat{}</pFeature>\r\n", g);
  x += "\t</Category>\r\n"
       "\t<Port Name=\"Device\" NameSpace=\"Standard\"/>\r\n"
       "\t<Port Name=\"ChunkPort\"><ChunkID>4000</ChunkID></Port>\r\n"
       "\t<Port Name=\"EventPort\"><EventID>9001</EventID></Port>\r\n"
       "\t<Integer Name=\"RegBase\"><Value>0</Value><Visibility>Invisible</Visibility></Integer>\r\n"
       "\t<IntReg Name=\"FeatureTable\"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
       "<pPort>Device</pPort><Visibility>Invisible</Visibility></IntReg>\r\n"
       "\t<Integer Name=\"TLParamsLocked\"><Value>0</Value><Visibility>Invisible</Visibility></Integer>\r\n";
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t base = 0x100 + g * 0x100;
    x += fmt::format(
        "\t<!-- ===== group {g} ===== -->\r\n"
        "\t<Category Name=\"Cat{g}\" NameSpace=\"Custom\">\r\n"
        "\t\t<ToolTip>Features of the image format, acquisition and chunk data, block {g}.</ToolTip>\r\n"
        "\t\t<pFeature>Width{g}</pFeature>\r\n\t\t<pFeature>GainSelector{g}</pFeature>\r\n"
        "\t\t<pFeature>Gain{g}</pFeature>\r\n\t\t<pFeature>ExposureTime{g}</pFeature>\r\n"
        "\t\t<pFeature>ChunkExposureTime{g}</pFeature>\r\n\t\t<pFeature>ChunkWidth{g}</pFeature>\r\n"
        "\t\t<pFeature>EventExposureEnd{g}Timestamp</pFeature>\r\n\t\t<pFeature>PayloadSize{g}</pFeature>\r\n"
        "\t</Category>\r\n"
        "\t<Integer Name=\"Width{g}\" NameSpace=\"Standard\">\r\n"
        "\t\t<ToolTip>Width of the image provided by the device (in pixels).</ToolTip>\r\n"
        "\t\t<Description>Width of the image provided by the device (in pixels). Its maximum depends on the "
        "binning and decimation settings of the sensor.</Description>\r\n"
        "\t\t<DisplayName>Width</DisplayName>\r\n\t\t<Visibility>Beginner</Visibility>\r\n"
        "\t\t<pIsImplemented>Width{g}_Impl</pIsImplemented>\r\n"
        "\t\t<pIsLocked>TLParamsLocked</pIsLocked>\r\n\t\t<pValue>Width{g}_Reg</pValue>\r\n"
        "\t\t<Min>16</Min>\r\n\t\t<pMax>Width{g}_Max</pMax>\r\n\t\t<Inc>16</Inc>\r\n"
        "\t\t<Representation>Linear</Representation>\r\n\t\t<Unit>px</Unit>\r\n"
        "\t</Integer>\r\n"
        "\t<IntSwissKnife Name=\"Width{g}_Impl\">\r\n"
        "\t\t<pVariable Name=\"IMPL\">FeatureTable</pVariable>\r\n"
        "\t\t<pVariable Name=\"ENTRY\">Width{g}_Entry</pVariable>\r\n"
        "\t\t<pVariable Name=\"GAIN\">Gain{g}_Entry</pVariable>\r\n"
        "\t\t<Formula>(IMPL &amp; 1) = 0 &amp;&amp; (ENTRY || GAIN)</Formula>\r\n"
        "\t</IntSwissKnife>\r\n"
        "\t<IntSwissKnife Name=\"Width{g}_Max\">\r\n"
        "\t\t<pVariable Name=\"S\">SensorWidth{g}</pVariable>\r\n\t\t<Constant Name=\"K\">16</Constant>\r\n"
        "\t\t<Formula>S &gt; 0 ? S * K : 4096</Formula>\r\n"
        "\t</IntSwissKnife>\r\n"
        "\t<IntReg Name=\"Width{g}_Reg\">\r\n"
        "\t\t<Address>{a0:#x}</Address>\r\n"
        "\t\t<IntSwissKnife>\r\n"
        "\t\t\t<pVariable Name=\"BASE\">RegBase</pVariable>\r\n"
        "\t\t\t<Formula>BASE + 0</Formula>\r\n"
        "\t\t</IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RW</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t\t<Cachable>NoCache</Cachable>\r\n\t\t<Sign>Unsigned</Sign>\r\n\t\t<Endianess>BigEndian</Endianess>\r\n"
        "\t</IntReg>\r\n"
        "\t<IntReg Name=\"SensorWidth{g}\">\r\n"
        "\t\t<Address>{a1:#x}</Address>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t\t<Visibility>Invisible</Visibility>\r\n"
        "\t</IntReg>\r\n"
        "\t<StructReg Comment=\"FeatureFlags{g}\">\r\n"
        "\t\t<Address>{a2:#x}</Address>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t\t<Endianess>BigEndian</Endianess>\r\n"
        "\t\t<StructEntry Name=\"Width{g}_Entry\"><Bit>0</Bit><Visibility>Invisible</Visibility></StructEntry>\r\n"
        "\t\t<StructEntry Name=\"Gain{g}_Entry\"><Bit>1</Bit><Visibility>Invisible</Visibility></StructEntry>\r\n"
        "\t\t<StructEntry Name=\"Chunk{g}_Entry\"><Bit>2</Bit><Visibility>Invisible</Visibility></StructEntry>\r\n"
        "\t</StructReg>\r\n"
        "\t<Enumeration Name=\"GainSelector{g}\" NameSpace=\"Standard\">\r\n"
        "\t\t<ToolTip>Selects which gain is controlled by the various gain features.</ToolTip>\r\n"
        "\t\t<Visibility>Beginner</Visibility>\r\n"
        "\t\t<EnumEntry Name=\"All\"><Value>0</Value></EnumEntry>\r\n"
        "\t\t<EnumEntry Name=\"Red\"><pIsImplemented>Gain{g}_Entry</pIsImplemented><Value>1</Value></EnumEntry>\r\n"
        "\t\t<EnumEntry Name=\"Blue\"><pIsImplemented>Gain{g}_Entry</pIsImplemented><Value>2</Value></EnumEntry>\r\n"
        "\t\t<Value>0</Value>\r\n\t\t<pSelected>Gain{g}</pSelected>\r\n"
        "\t</Enumeration>\r\n"
        "\t<Float Name=\"Gain{g}\" NameSpace=\"Standard\">\r\n"
        "\t\t<ToolTip>Controls the selected gain as an absolute physical value.</ToolTip>\r\n"
        "\t\t<Visibility>Beginner</Visibility>\r\n\t\t<pValue>Gain{g}_Conv</pValue>\r\n"
        "\t\t<Min>0</Min>\r\n\t\t<Max>48</Max>\r\n\t\t<Unit>dB</Unit>\r\n"
        "\t</Float>\r\n"
        "\t<Converter Name=\"Gain{g}_Conv\">\r\n"
        "\t\t<pVariable Name=\"SEL\">GainSelector{g}</pVariable>\r\n"
        "\t\t<FormulaTo>SEL = 0 ? FROM * 10 : FROM * 20</FormulaTo>\r\n"
        "\t\t<FormulaFrom>SEL = 0 ? TO / 10 : TO / 20</FormulaFrom>\r\n"
        "\t\t<pValue>Gain{g}_Reg</pValue>\r\n\t\t<Slope>Increasing</Slope>\r\n"
        "\t</Converter>\r\n"
        "\t<IntReg Name=\"Gain{g}_Reg\">\r\n"
        "\t\t<Address>{a3:#x}</Address>\r\n\t\t<pIndex Offset=\"4\">GainSelector{g}</pIndex>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RW</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t</IntReg>\r\n"
        "\t<Float Name=\"ExposureTime{g}\">\r\n"
        "\t\t<ToolTip>Sets the exposure time when the exposure mode is timed.</ToolTip>\r\n"
        "\t\t<pValue>ExposureTime{g}_Reg</pValue>\r\n\t\t<Min>10</Min>\r\n\t\t<Max>1000000</Max>\r\n"
        "\t\t<Unit>us</Unit>\r\n"
        "\t</Float>\r\n"
        "\t<FloatReg Name=\"ExposureTime{g}_Reg\">\r\n"
        "\t\t<Address>{a4:#x}</Address>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RW</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t\t<Endianess>BigEndian</Endianess>\r\n"
        "\t</FloatReg>\r\n"
        "\t<Float Name=\"ChunkExposureTime{g}\">\r\n"
        "\t\t<ToolTip>Exposure time of the image included in the payload.</ToolTip>\r\n"
        "\t\t<pIsAvailable>Chunk{g}_Entry</pIsAvailable>\r\n"
        "\t\t<pValue>ChunkExposureTime{g}_Reg</pValue>\r\n\t\t<Unit>us</Unit>\r\n"
        "\t</Float>\r\n"
        "\t<FloatReg Name=\"ChunkExposureTime{g}_Reg\">\r\n"
        "\t\t<Address>0x10</Address>\r\n\t\t<Length>4</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n"
        "\t\t<pPort>ChunkPort</pPort>\r\n"
        "\t</FloatReg>\r\n"
        "\t<IntReg Name=\"ChunkWidth{g}\">\r\n"
        "\t\t<Address>0x14</Address>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n\t\t<pPort>ChunkPort</pPort>\r\n"
        "\t</IntReg>\r\n"
        "\t<IntReg Name=\"EventExposureEnd{g}Timestamp\">\r\n"
        "\t\t<Address>0x8</Address>\r\n\t\t<Length>8</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n"
        "\t\t<pPort>EventPort</pPort>\r\n"
        "\t</IntReg>\r\n"
        "\t<IntSwissKnife Name=\"PayloadSize{g}\">\r\n"
        "\t\t<pVariable Name=\"W\">Width{g}</pVariable>\r\n\t\t<pVariable Name=\"G\">GainSelector{g}</pVariable>\r\n"
        "\t\t<Expression Name=\"BPP\">G + 1</Expression>\r\n"
        "\t\t<Formula>W * BPP</Formula>\r\n"
        "\t</IntSwissKnife>\r\n",
        fmt::arg("g", g), fmt::arg("a0", base), fmt::arg("a1", base + 4), fmt::arg("a2", base + 8),
        fmt::arg("a3", base + 12), fmt::arg("a4", base + 28));
  }
  x += "</RegisterDescription>\r\n";
  return x;
}

constexpr std::size_t kRealStyleGroups = 180;

const std::string& real_style_text() {
  static const std::string t = real_style_description(kRealStyleGroups);
  return t;
}

// Our construction of the node map and pugixml's load of the same text,
// alternating within every iteration.
void construction_vs_pugixml(benchmark::State& state, const std::string& xml) {
  std::size_t nodes = 0;
  rdv_bench::paired(
      state,
      [&] {
        pugi::xml_document doc;
        auto r = doc.load_buffer(xml.data(), xml.size());
        if (!r) std::abort();
        benchmark::DoNotOptimize(r.status);
      },
      [&] {
        auto map = genicam::NodeMap::parse(xml);
        nodes = map.size();
        benchmark::DoNotOptimize(nodes);
      });
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_Construction_vs_PugixmlLoad(benchmark::State& state) { construction_vs_pugixml(state, text()); }
BENCHMARK(BM_Construction_vs_PugixmlLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Features(benchmark::State& state) {
  auto map = genicam::NodeMap::parse(text());
  MemoryIo io(770 * 64 + 64);
  std::size_t listed = 0;
  for (auto _ : state) {
    auto features = map.features(io);
    listed = features.size();
    benchmark::DoNotOptimize(features.data());
  }
  state.counters["features"] = static_cast<double>(listed);
  state.counters["features_per_second"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Features)->Unit(benchmark::kMillisecond);

void BM_RealStyleConstruction_vs_PugixmlLoad(benchmark::State& state) {
  construction_vs_pugixml(state, real_style_text());
}
BENCHMARK(BM_RealStyleConstruction_vs_PugixmlLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FeaturesRealStyle(benchmark::State& state) {
  auto map = genicam::NodeMap::parse(real_style_text());
  MemoryIo io(0x100 + kRealStyleGroups * 0x100);
  std::size_t listed = 0;
  for (auto _ : state) {
    auto features = map.features(io);
    listed = features.size();
    benchmark::DoNotOptimize(features.data());
  }
  state.counters["features"] = static_cast<double>(listed);
  state.counters["features_per_second"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FeaturesRealStyle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rdv_bench::print_load("before");
  auto& r = rdv_bench::run_all(argc, argv);
  rdv_bench::print_load("after");
  fmt::print("real-style description: {} bytes\n", real_style_text().size());
  r.print_measured_ratio("node map construction / pugixml load",
                         "BM_Construction_vs_PugixmlLoad/min_time:3.000/real_time", "target <= 2.0");
  r.print_measured_ratio("real-style construction / pugixml load",
                         "BM_RealStyleConstruction_vs_PugixmlLoad/min_time:3.000/real_time", "target <= 2.0");
  double rate = r.counter("BM_Features", "features_per_second");
  if (rate > 0) fmt::print("features listed per second: {:.0f}\n", rate);
  double real_rate = r.counter("BM_FeaturesRealStyle", "features_per_second");
  if (real_rate > 0) fmt::print("real-style features listed per second: {:.0f}\n", real_rate);
  return 0;
}
