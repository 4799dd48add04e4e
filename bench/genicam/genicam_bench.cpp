// Node map construction against pugixml's own load of the same text, and
// the feature listing rate, on a generated 20,000-node description and on
// generated descriptions of about 1 MB in the styles real cameras ship; and
// construction on small descriptions of 8-23 KB, where the fixed costs of a
// load count most: the test corpus's cameras and the description Aravis's
// fake camera serves (taken from the installed library by `gresource`).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "common/turns.hpp"
#include "genicam/generated_descriptions.hpp"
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

const std::string& text() {
  static const std::string t = rdv_generated::regular_description(rdv_generated::kRegularGroups);
  return t;
}

const std::string& real_style_text() {
  static const std::string t = rdv_generated::real_style_description(rdv_generated::kRealStyleGroups);
  return t;
}

const std::string& vendor_style_text(std::size_t i) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const auto& v : rdv_generated::kVendorStyles) {
      out.push_back(rdv_generated::vendor_style_description(v.traits, rdv_generated::kVendorStyleBytes));
    }
    return out;
  }();
  return texts[i];
}

struct SmallDescription {
  std::string label;
  std::string xml;
  std::string target;
};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text a command prints, or nothing when it fails.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

// Aravis's fake camera serves the description its library holds as a
// resource; none when Aravis or glib's `gresource` is not installed.
std::string aravis_fake_camera() {
  for (const char* lib : {"/usr/lib/x86_64-linux-gnu/libaravis-0.8.so.0", "/usr/lib/aarch64-linux-gnu/libaravis-0.8.so.0",
                          "/usr/lib64/libaravis-0.8.so.0", "/usr/lib/libaravis-0.8.so.0"}) {
    if (!std::filesystem::exists(lib)) continue;
    std::string xml =
        command_output(std::string("gresource extract ") + lib + " /org/aravis/arv-fake-camera.xml 2>/dev/null");
    if (!xml.empty()) return xml;
  }
  return {};
}

const std::vector<SmallDescription>& small_descriptions() {
  static const std::vector<SmallDescription> all = [] {
    std::vector<SmallDescription> out;
    const std::filesystem::path corpus = std::filesystem::path(RDV_BENCH_FIXTURES_DIR) / "genicam" / "corpus";
    // The corpus's camera is built as cameras describe themselves; its chains
    // and its diamond are stress cases of evaluation, dense in tiny nodes.
    const std::string reference = "for reference: a stress case, not a camera's description";
    out.push_back({"depth.xml", file_text(corpus / "depth.xml"), reference});
    out.push_back({"camera.xml", file_text(corpus / "camera.xml"), "target <= 1.5"});
    out.push_back({"diamond.xml", file_text(corpus / "diamond.xml"), reference});
    out.push_back({"Aravis fake camera", aravis_fake_camera(), "target <= 1.5"});
    return out;
  }();
  return all;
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

// A map puts its names in order at its first listing: the first listing of
// a fresh map against a later listing of one already listed, both with the
// map in the caches (the fresh one just parsed, the listed one just listed
// again, untimed), in turns, by medians.
void BM_FirstFacts_vs_LaterFacts(benchmark::State& state) {
  const auto listed = genicam::NodeMap::parse(text());
  auto list = [](const genicam::NodeMap& map) {
    auto facts = map.facts();
    benchmark::DoNotOptimize(facts.data());
  };
  const auto m = rdv_bench::in_turns(
      state, {[&] {
                auto map = genicam::NodeMap::parse(text());
                return rdv_bench::wall_ms([&] { list(map); });  // the map is released outside the clock
              },
              [&] {
                list(listed);
                return rdv_bench::wall_ms([&] { list(listed); });
              }});
  rdv_bench::report_medians(state, m[0], m[1]);
}
BENCHMARK(BM_FirstFacts_vs_LaterFacts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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

// One per vendor style, by its index in kVendorStyles.
void BM_VendorStyleConstruction_vs_PugixmlLoad(benchmark::State& state) {
  construction_vs_pugixml(state, vendor_style_text(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_VendorStyleConstruction_vs_PugixmlLoad)
    ->DenseRange(0, static_cast<int>(std::size(rdv_generated::kVendorStyles)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// One per small description, by its index in small_descriptions().
void BM_SmallConstruction_vs_PugixmlLoad(benchmark::State& state) {
  const SmallDescription& d = small_descriptions()[static_cast<std::size_t>(state.range(0))];
  if (d.xml.empty()) {
    state.SkipWithError(("no text for " + d.label + " (Aravis's fake camera needs aravis-tools and libglib2.0-bin)").c_str());
    return;
  }
  construction_vs_pugixml(state, d.xml);
}
BENCHMARK(BM_SmallConstruction_vs_PugixmlLoad)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

void BM_FeaturesRealStyle(benchmark::State& state) {
  auto map = genicam::NodeMap::parse(real_style_text());
  MemoryIo io(0x100 + rdv_generated::kRealStyleGroups * 0x100);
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
  auto& r = rdv_bench::run_all(argc, argv);
  fmt::print("20,000-node description: {} bytes\n", text().size());
  fmt::print("real-style description: {} bytes\n", real_style_text().size());
  r.print_measured_ratio("node map construction / pugixml load",
                         "BM_Construction_vs_PugixmlLoad/min_time:3.000/real_time", "target <= 1.5");
  r.print_measured_ratio("real-style construction / pugixml load",
                         "BM_RealStyleConstruction_vs_PugixmlLoad/min_time:3.000/real_time", "target <= 2.0");
  const double first = r.counter("BM_FirstFacts_vs_LaterFacts/min_time:2.000/real_time", "ours_ms");
  const double later = r.counter("BM_FirstFacts_vs_LaterFacts/min_time:2.000/real_time", "reference_ms");
  if (first > 0) fmt::print("20,000-node first listing: {:.3f} ms, a later one: {:.3f} ms (medians, both cache-hot)\n", first, later);
  r.print_value_ratio("20,000-node later listing / the first", later, first, "target <= 1.0");
  for (std::size_t i = 0; i < std::size(rdv_generated::kVendorStyles); ++i) {
    const std::string& xml = vendor_style_text(i);
    fmt::print("vendor style \"{}\": {} bytes, {} nodes\n", rdv_generated::kVendorStyles[i].label, xml.size(),
               genicam::NodeMap::parse(xml).size());
    r.print_measured_ratio(fmt::format("vendor style \"{}\" construction / pugixml load",
                                       rdv_generated::kVendorStyles[i].label),
                           fmt::format("BM_VendorStyleConstruction_vs_PugixmlLoad/{}/min_time:2.000/real_time", i),
                           "target <= 2.0");
  }
  for (std::size_t i = 0; i < small_descriptions().size(); ++i) {
    const SmallDescription& d = small_descriptions()[i];
    fmt::print("small description \"{}\": {} bytes\n", d.label, d.xml.size());
    r.print_measured_ratio(fmt::format("small description \"{}\" construction / pugixml load", d.label),
                           fmt::format("BM_SmallConstruction_vs_PugixmlLoad/{}/min_time:1.000/real_time", i),
                           d.target);
  }
  const double rate = r.counter("BM_Features", "features_per_second");
  r.print_figure("features listed per second", rate > 0, fmt::format("{:.0f}", rate), "for reference");
  const double real_rate = r.counter("BM_FeaturesRealStyle", "features_per_second");
  r.print_figure("real-style features listed per second", real_rate > 0, fmt::format("{:.0f}", real_rate), "for reference");
  return 0;
}
