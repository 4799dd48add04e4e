// The strict reader and the compact writer against nlohmann::json's own
// parse and dump on the same 1 MiB document of mixed records.

#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "json/json.hpp"

using rudivedava::json::Value;

namespace {

const std::string& document() {
  static const std::string text = [] {
    std::mt19937_64 rng(42);
    std::string out = "[";
    std::size_t i = 0;
    while (out.size() < (1u << 20)) {
      if (i) out += ',';
      out += fmt::format(
          R"({{"id":"gige:192.168.1.{}","transport":"gig_e","vendor":"Vendor \"{}\"","model":"Model-{}","serial":"SN{:08x}",)"
          R"("address":{},"packets_received":{},"gain":{},"offset":{},"ratio":{:.17g},"enabled":{},)"
          R"("notes":["line one","line\ttwo \u00e9"],"profile":{{"kind":"area_scan","source":"features","evidence":["Width","Height"],"capabilities":["exposure","gain","roi"]}}}})",
          i % 255, i, i % 97, rng(), i % 3 ? "null" : "\"10.0.0.1\"", rng() >> 20,
          static_cast<double>(rng() % 100000) / 100.0, -static_cast<int64_t>(rng() % 1000),
          std::uniform_real_distribution<double>(0, 1)(rng), i % 2 ? "true" : "false");
      ++i;
    }
    out += "]";
    return out;
  }();
  return text;
}

void BM_StrictRead(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    Value v = rudivedava::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StrictRead)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    Value v = Value::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_CompactWrite(benchmark::State& state) {
  Value v = Value::parse(document());
  for (auto _ : state) {
    std::string out = rudivedava::json::dump(v);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CompactWrite)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  Value v = Value::parse(document());
  for (auto _ : state) {
    std::string out = v.dump();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  fmt::print("document: {} bytes\n", document().size());
  r.print_ratio("strict reader / nlohmann parse", "BM_StrictRead", "BM_NlohmannParse", "target <= 1.0");
  r.print_ratio("compact writer / nlohmann dump", "BM_CompactWrite", "BM_NlohmannDump", "target <= 1.5");
  return 0;
}
