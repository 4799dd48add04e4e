// Reading and selecting a release list at the 256 KiB cap: many releases
// with assets, the announced one last, so the whole list is read and checked
// before the release is chosen; and the small value rules on their own.

#include <string>

#include <benchmark/benchmark.h>

#include <utility>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/ratio_reporter.hpp"
#include "updates/check.hpp"
#include "updates/version.hpp"

namespace {

using namespace rudivedava::updates;

const std::string& full_list() {
  static const std::string text = [] {
    std::string releases;
    int n = 0;
    std::string release;
    while (true) {
      release = fmt::format(
          R"({{"version":"0.{}.0","url":"notes/{}.html","date":"2026-12-20","highlights":["Faster start","Safer files","One more"],)"
          R"("assets":[{{"name":"rudivedava-{}.tar.gz","os":"linux","arch":"x86_64","available":true,)"
          R"("sha256":"{:064x}","size":123456,"url":"files/{}.tar.gz"}},)"
          R"({{"name":"other","os":"macos","arch":"aarch64","available":true,"sha256":null,"size":1,"url":"o"}}]}})",
          n, n, n, n, n);
      if (releases.size() + release.size() + 64 > kManifestCap) break;
      releases += (n ? "," : "") + release;
      ++n;
    }
    return fmt::format(R"({{"schema_version":1,"latest":"0.{}.0","releases":[{}]}})", n - 1, releases);
  }();
  return text;
}

void BM_SelectFullList(benchmark::State& state) {
  const std::string& body = full_list();
  const Url base = *Url::parse("https://rudivedava.dev/releases.json");
  for (auto _ : state) {
    auto o = select(body, base, std::nullopt, "linux", "x86_64");
    if (!o || !o->download) state.SkipWithError("no download selected");
    benchmark::DoNotOptimize(o);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SelectFullList);

// The yardstick: parsing the same text into a document alone.
void BM_ParseDocumentOnly(benchmark::State& state) {
  const std::string& body = full_list();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseDocumentOnly);

void BM_VersionParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Version::parse("1.2.3-beta.11+exp.sha.5114f85"));
}
BENCHMARK(BM_VersionParse);

void BM_UrlJoin(benchmark::State& state) {
  const Url base = *Url::parse("https://rudivedava.dev/dir/releases.json");
  for (auto _ : state) benchmark::DoNotOptimize(base.join("files/rudivedava-0.6.0-linux-x86_64.tar.gz"));
}
BENCHMARK(BM_UrlJoin);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("reading and selecting a release list at the 256 KiB cap / parsing it into a document alone",
                "BM_SelectFullList", "BM_ParseDocumentOnly", "for reference");
  for (const auto& [label, name] : {std::pair{"a version parsed", "BM_VersionParse"}, std::pair{"a URL joined", "BM_UrlJoin"}}) {
    const double each = r.time(name);
    r.print_figure(label, each > 0, fmt::format("{:.0f} ns", each * 1e9), "for reference");
  }
  benchmark::Shutdown();
  return 0;
}

