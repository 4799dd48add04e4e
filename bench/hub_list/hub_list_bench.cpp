// Listing hub cameras, in one run:
// - the Home Assistant listing of a 40 MB entity-state list with 20,000
//   entities (200 of them cameras) from a loopback server, against a plain
//   client doing the same work: one GET of the same answer from the same
//   server and nlohmann's SAX parser reading it, keeping the cameras'
//   entity_id, state and friendly_name and building no document (target:
//   at most 1x its time, the two in turns, by medians), with the peak
//   resident memory each adds (target for the listing: at most the body's
//   size plus 16 MiB), and for reference nlohmann::json::parse of the bytes
//   in memory, which builds the whole document;
// - discovery of 8 saved hubs of which one never answers, against its time
//   limit (the overrun is reported; aim: under 50 ms).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
#include "common/turns.hpp"
#include "fixtures/fake_hub.hpp"
#include "hubs/check/check.hpp"
#include "hubs/discovery/discovery.hpp"
#include "hubs/registry/store.hpp"
#include "runtime/threads.hpp"
#include "sys/fd.hpp"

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

// The answer's body as a plain client reads it: one GET over loopback, the
// head read up to its blank line, then as many bytes as it announces.
std::string fetch_body(std::uint16_t port) {
  rudivedava::sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return {};
  const std::string request = std::string("GET /api/states HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ") +
                              kToken + "\r\nAccept: application/json\r\n\r\n";
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  std::string in;
  std::size_t head = std::string::npos, length = 0;
  static std::vector<char> piece(1 << 20);
  for (ssize_t n; (n = ::recv(fd.get(), piece.data(), piece.size(), 0)) > 0;) {
    in.append(piece.data(), static_cast<std::size_t>(n));
    if (head == std::string::npos && (head = in.find("\r\n\r\n")) != std::string::npos) {
      head += 4;
      const std::size_t at = in.find("Content-Length: ");
      if (at == std::string::npos || at > head) return {};
      length = std::stoul(in.substr(at + 16));
      in.reserve(head + length);
    }
    if (head != std::string::npos && in.size() >= head + length) {
      in.erase(0, head);
      in.resize(length);
      return in;
    }
  }
  return {};
}

// The cameras of a state list and the members a listing shows, read by
// nlohmann's SAX parser: no document is built.
class CameraStates final : public nlohmann::json_sax<nlohmann::json> {
 public:
  struct Entity {
    std::string id, state, name;
  };
  std::vector<Entity> cameras;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t& v) override {
    if (depth_ == 2 && entity_key_ == "entity_id") entity_.id = std::move(v);
    if (depth_ == 2 && entity_key_ == "state") entity_.state = std::move(v);
    if (depth_ == 3 && entity_key_ == "attributes" && attribute_key_ == "friendly_name") entity_.name = std::move(v);
    return true;
  }
  bool start_object(std::size_t) override {
    if (++depth_ == 2) entity_ = {};
    return true;
  }
  bool end_object() override {
    if (depth_-- == 2 && entity_.id.starts_with("camera.")) cameras.push_back(std::move(entity_));
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 2) entity_key_ = k;
    if (depth_ == 3) attribute_key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  std::string entity_key_, attribute_key_;
  Entity entity_;
};

double g_reference_mib = -1;

void BM_HomeAssistantListing_vs_FetchAndSax(benchmark::State& state) {
  const std::string answer = rdv_fixtures::json_answer(200, states());
  rdv_fixtures::HttpServer server([&](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.send(answer); });
  const hubs::registry::Hub hub = home_at(server.port());
  const std::optional<hubs::secret::Secret> token = hubs::secret::Secret::make(hub.kind, rudivedava::sys::SecretBuffer(std::string_view(kToken)));
  std::size_t cameras = 0, reference_cameras = 0;
  auto list = [&] {
    auto listed = hubs::client::list(hub, token, 0ms);
    if (!listed) {
      state.SkipWithError(listed.error().message.c_str());
      return;
    }
    cameras = listed->size();
  };
  auto reference = [&] {
    const std::string body = fetch_body(server.port());
    CameraStates read;
    if (!nlohmann::json::sax_parse(body, &read)) state.SkipWithError("the plain client could not read the states");
    reference_cameras = read.cameras.size();
  };
  rdv_bench::medians_in_turns(state, list, reference);
  if (cameras != kCameras || reference_cameras != kCameras) state.SkipWithError("a listing did not find every camera");
  g_listing_mib = peak_growth_mib(list);
  g_reference_mib = peak_growth_mib(reference);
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
BENCHMARK(BM_HomeAssistantListing_vs_FetchAndSax)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_DiscoveryWithASilentHub)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("RUDIVEDAVA_HUB_BENCH_TOKEN", kToken, 1);
  auto& r = rdv_bench::run_all(argc, argv);
  const double body_mib = static_cast<double>(states().size()) / (1024.0 * 1024.0);
  fmt::print("Home Assistant listing of {:.1f} MiB\n", body_mib);
  const std::string listing = "BM_HomeAssistantListing_vs_FetchAndSax/min_time:4.000/real_time";
  r.print_measured_ratio("Home Assistant listing / a plain GET of the same answer read by nlohmann's SAX parser",
                         listing, "target <= 1.0");
  r.print_value_ratio("Home Assistant listing / nlohmann parse of the same bytes in memory into a document",
                      r.counter(listing, "ours_ms") / 1e3, r.time("BM_ParseInMemory/min_time:2.000/real_time"),
                      "for reference: the whole document built");
  r.print_figure("peak memory growth of the listing", g_listing_mib >= 0, fmt::format("{:.1f} MiB", g_listing_mib),
                 fmt::format("target <= {:.1f} MiB: the body plus 16 MiB", body_mib + 16));
  r.print_figure("peak memory growth of the plain GET and SAX read", g_reference_mib >= 0,
                 fmt::format("{:.1f} MiB", g_reference_mib), "for reference");
  r.print_figure("peak memory growth of the in-memory parse into a document", g_parse_mib >= 0,
                 fmt::format("{:.1f} MiB", g_parse_mib), "for reference");
  r.print_figure("discovery of 8 hubs, one silent: worst overrun past its 500 ms limit", g_overrun_ms >= 0,
                 fmt::format("{:.1f} ms", g_overrun_ms), "target <= 50 ms");
  benchmark::Shutdown();
  return 0;
}
