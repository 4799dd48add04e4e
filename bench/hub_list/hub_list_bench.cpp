// Listing hub cameras, in one run:
// - the Home Assistant listing of a 40 MB entity-state list with 20,000
//   entities (200 of them cameras) from a loopback server, against
//   nlohmann::json::parse of the same bytes already in memory (target: at
//   most 1x its time), with the peak resident memory each adds (target for
//   the listing: at most the body's size plus 16 MiB);
// - discovery of 8 saved hubs of which one never answers, against its time
//   limit (the overrun is reported; aim: under 50 ms).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/ratio_reporter.hpp"
#include "common/peak.hpp"
#include "fixtures/fake_hub.hpp"
#include "hubs/check/check.hpp"
#include "hubs/discovery/discovery.hpp"
#include "hubs/registry/store.hpp"
#include "runtime/threads.hpp"

namespace {

using namespace std::chrono_literals;
namespace hubs = rudivedava::hubs;

constexpr int kEntities = 20'000, kCameras = 200;
constexpr std::size_t kBodyBytes = 40'000'000;
constexpr const char* kToken = "bench_home_assistant_token";

// Entities of about 2 kB each, every hundredth a camera, their attributes
// as bulky as a real installation's.
const std::string& states() {
  static const std::string body = [] {
    const std::size_t each = kBodyBytes / kEntities;
    std::string s = "[";
    for (int i = 0; i < kEntities; ++i) {
      const bool camera = i % (kEntities / kCameras) == 0;
      std::string e = "{\"entity_id\":\"" + std::string(camera ? "camera" : "sensor") + ".e" + std::to_string(i) +
                      "\",\"state\":\"idle\",\"attributes\":{\"friendly_name\":\"Entity " + std::to_string(i) +
                      "\",\"history\":[";
      for (int n = 0; e.size() + 90 < each; ++n) e += (n ? "," : "") + std::string("{\"t\":") + std::to_string(n) + ",\"v\":\"reading\"}";
      e += "]},\"context\":{\"id\":\"01HZX\",\"parent_id\":null,\"user_id\":null}}";
      s += (i ? "," : "") + e;
    }
    return s + "]";
  }();
  return body;
}

using rdv_bench::peak_growth_mib;

double g_listing_mib = -1, g_parse_mib = -1, g_overrun_ms = -1;

void BM_ParseInMemory(benchmark::State& state) {
  const std::string& body = states();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(doc.size());
  }
  g_parse_mib = peak_growth_mib([&] { benchmark::DoNotOptimize(nlohmann::json::parse(body).size()); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

hubs::registry::Hub home_at(std::uint16_t port) {
  hubs::registry::Hub h;
  h.name = "home";
  h.kind = hubs::registry::Kind::home_assistant;
  h.url = "http://127.0.0.1:" + std::to_string(port);
  h.secret = hubs::registry::SecretStorage::environment;
  h.secret_env = "RUDIVEDAVA_HUB_BENCH_TOKEN";
  return h;
}

void BM_HomeAssistantListing(benchmark::State& state) {
  const std::string answer = rdv_fixtures::json_answer(200, states());
  rdv_fixtures::HttpServer server([&](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.send(answer); });
  const hubs::registry::Hub hub = home_at(server.port());
  const std::optional<hubs::secret::Secret> token = hubs::secret::Secret::make(hub.kind, rudivedava::sys::SecretBuffer(std::string_view(kToken)));
  std::size_t cameras = 0;
  auto list = [&] {
    auto listed = hubs::client::list(hub, token, 0ms);
    if (!listed) {
      state.SkipWithError(listed.error().message.c_str());
      return;
    }
    cameras = listed->size();
  };
  for (auto _ : state) list();
  if (cameras != kCameras) state.SkipWithError("the listing did not find every camera");
  g_listing_mib = peak_growth_mib(list);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * states().size()));
}

// Seven go2rtc hubs that answer at once and one that never does.
void BM_DiscoveryWithASilentHub(benchmark::State& state) {
  char tmpl[] = "/tmp/rdv-hub-list-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = tmpl;
  rdv_fixtures::HttpServer relay([](const rdv_fixtures::HttpRequest& r) {
    if (r.target == "/api") return rdv_fixtures::json_answer(200, R"({"version":"1.9.4"})");
    return rdv_fixtures::json_answer(200, R"({"a":{},"b":{},"c":{}})");
  });
  rdv_fixtures::HttpServer silent([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.hold(); });
  for (int i = 0; i < 8; ++i) {
    hubs::registry::Hub h;
    h.name = "relay" + std::to_string(i);
    h.kind = hubs::registry::Kind::go2rtc;
    h.url = (i == 7 ? silent : relay).url("");
    hubs::registry::Store(dir).save(h);
  }
  constexpr auto kLimit = 500ms;
  double worst_ms = 0;
  {
    // Each round starts its listings afresh: a clock 11 s further on.
    auto skew = std::make_shared<std::chrono::seconds>(0);
    hubs::discovery::Cache cache([skew] { return hubs::discovery::Clock::now() + *skew; });
    rudivedava::runtime::Threads threads;
    for (auto _ : state) {
      *skew += 11s;
      const auto start = std::chrono::steady_clock::now();
      auto found = hubs::discovery::discovered_in(cache, threads, dir, kLimit);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start - kLimit).count();
      worst_ms = std::max(worst_ms, ms);
      if (found.cameras.size() != 21) state.SkipWithError("the answering hubs were not all listed");
    }
  }
  g_overrun_ms = worst_ms;
  state.counters["overrun_ms"] = worst_ms;
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_ParseInMemory)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HomeAssistantListing)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DiscoveryWithASilentHub)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("RUDIVEDAVA_HUB_BENCH_TOKEN", kToken, 1);
  auto& r = rdv_bench::run_all(argc, argv);
  const double body_mib = static_cast<double>(states().size()) / (1024.0 * 1024.0);
  fmt::print("Home Assistant listing of {:.1f} MiB\n", body_mib);
  r.print_ratio("Home Assistant listing / nlohmann parse of the same bytes in memory",
                "BM_HomeAssistantListing/min_time:2.000/real_time", "BM_ParseInMemory/min_time:2.000/real_time",
                "target <= 1.0");
  r.print_figure("peak memory growth of the listing", g_listing_mib >= 0, fmt::format("{:.1f} MiB", g_listing_mib),
                 fmt::format("target <= {:.1f} MiB: the body plus 16 MiB", body_mib + 16));
  r.print_figure("peak memory growth of the in-memory parse", g_parse_mib >= 0, fmt::format("{:.1f} MiB", g_parse_mib),
                 "for reference");
  r.print_figure("discovery of 8 hubs, one silent: worst overrun past its 500 ms limit", g_overrun_ms >= 0,
                 fmt::format("{:.1f} ms", g_overrun_ms), "target <= 50 ms");
  benchmark::Shutdown();
  return 0;
}
