// Node map construction against pugixml's own load of the same text, and
// the feature listing rate, on a generated 20,000-node description.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pugixml.hpp>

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

void BM_PugixmlLoad(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(text().data(), text().size());
    benchmark::DoNotOptimize(r.status);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}
BENCHMARK(BM_PugixmlLoad)->Unit(benchmark::kMillisecond);

void BM_NodeMapParse(benchmark::State& state) {
  std::size_t nodes = 0;
  for (auto _ : state) {
    auto map = genicam::NodeMap::parse(text());
    nodes = map.size();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}
BENCHMARK(BM_NodeMapParse)->Unit(benchmark::kMillisecond);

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

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("node map construction / pugixml load", "BM_NodeMapParse", "BM_PugixmlLoad", "target <= 2.0");
  double rate = r.counter("BM_Features", "features_per_second");
  if (rate > 0) fmt::print("features listed per second: {:.0f}\n", rate);
  return 0;
}
