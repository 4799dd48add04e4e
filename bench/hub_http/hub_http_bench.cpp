// The hub request core against the program's general HTTP client, in one
// run: 64 KiB JSON bodies from a loopback server, one connection per
// request, plain and TLS (target: at most 1.1 times http::send); and the
// scrubber on a 4 KiB text holding none of its 64 secrets, against 64
// plain searches of the same text (target: at most 1.2 times, no
// allocation).

#include <string>

#include <benchmark/benchmark.h>

#include "common/ratio_reporter.hpp"
#include "fixtures/test_ca.hpp"
#include "fixtures/tls_server.hpp"
#include "http/http.hpp"
#include "hubs/http/connection.hpp"
#include "hubs/http/request.hpp"
#include "scrub/scrub.hpp"

namespace {

namespace hubs = rudivedava::hubs;
using rdv_fixtures::TestCa;

// Ten opening bytes and 3,448 items of 19 make 65,522. Padding with spaces to 65,534 and the two
// closing brackets give exactly 65,536. It is built once, on first use, and shared by the server's
// script and the size checks.
const std::string& body() {
  static const std::string b = [] {
    std::string s = "{\"items\":[";
    while (s.size() < 64 * 1024 - 16) s += "\"0123456789abcdef\",";
    s.resize(64 * 1024 - 2, ' ');
    return s + "]}";
  }();
  return b;
}

// Connection: close ends the connection after each answer, so both clients must connect anew, and
// over TLS shake hands anew, for each request.
rdv_fixtures::HttpServer::Script answer() {
  return [](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
    c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body().size()) +
           "\r\nConnection: close\r\n\r\n" + body());
  };
}

// Made once and shared by both TLS benchmarks, so the certificate a server presents and the CA
// file its client is given come from the same authority.
const TestCa& ca() {
  static TestCa c;
  return c;
}

hubs::registry::Hub hub_at(bool https, std::uint16_t port) {
  hubs::registry::Hub hub;
  hub.name = "bench";
  hub.kind = hubs::registry::Kind::go2rtc;
  hub.url = std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
  return hub;
}

void hub_gets(benchmark::State& state, bool https) {
  // Both branches are temporaries of the same type, so the chosen one is built directly in server,
  // without a move.
  rdv_fixtures::HttpServer server = https ? rdv_fixtures::HttpServer(answer(), rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::local)))
                                          : rdv_fixtures::HttpServer(answer());
  // Prepared once, outside the timed loop. The CA path is empty for plain HTTP.
  const auto endpoint = hubs::client::connection(hub_at(https, server.port()), https ? ca().file().string() : "");
  hubs::http::Request request;
  request.path = "/api/streams";
  request.what = "the stream list";
  for (auto _ : state) {
    hubs::http::Response r = hubs::http::request(endpoint, request, hubs::http::Auth::none());
    // The limit of 1 MiB is sixteen times the body, so it does not cut the answer short. Reading
    // to the end belongs in the timing, as http::send also delivers the whole body.
    const std::string got = r.read_to_end(1 << 20);
    if (got.size() != body().size()) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}

void http_sends(benchmark::State& state, bool https) {
  rdv_fixtures::HttpServer server = https ? rdv_fixtures::HttpServer(answer(), rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::local)))
                                          : rdv_fixtures::HttpServer(answer());
  rudivedava::http::Request request;
  // The same path as in hub_gets, so that both clients ask for the same thing.
  request.url = std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.port()) + "/api/streams";
  request.no_proxy = true;
  if (https) request.ca_file = ca().file().string();
  for (auto _ : state) {
    const auto r = rudivedava::http::send(request);
    if (r.body.size() != body().size()) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}

void BM_HubGetPlain(benchmark::State& state) { hub_gets(state, false); }
void BM_HttpSendPlain(benchmark::State& state) { http_sends(state, false); }
void BM_HubGetTls(benchmark::State& state) { hub_gets(state, true); }
void BM_HttpSendTls(benchmark::State& state) { http_sends(state, true); }
// The fixed count puts "/iterations:1000" in the run names, and main looks them up by that. A new
// count has to be changed there too.
BENCHMARK(BM_HubGetPlain)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpSendPlain)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubGetTls)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpSendTls)->Iterations(1000)->Unit(benchmark::kMicrosecond);

const std::string& text_4k() {
  static const std::string t = [] {
    std::string s;
    while (s.size() < 4096) s += "cannot reach go2rtc hub nvr at http://192.0.2.7:1984: connection refused; ";
    s.resize(4096);
    for (auto& c : s)
      if (c == ':' ) c = ';';  // no address, so only the secret search runs
    return s;
  }();
  return t;
}

// The first call also registers the 64 strings with the scrubber, and the static keeps that to
// once per process. None occurs in text_4k, which nowhere contains "bench-secret-".
std::vector<std::string>& secrets() {
  static std::vector<std::string> s = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 64; ++i) v.push_back("bench-secret-" + std::to_string(i) + "-xyzzy");
    for (const auto& x : v) rudivedava::scrub::register_secret(x);
    return v;
  }();
  return s;
}

void BM_ScrubNothingToReplace(benchmark::State& state) {
  // Called for its registration alone. Without it, this benchmark run by itself would scrub with
  // none of these secrets known.
  secrets();
  const std::string& text = text_4k();
  for (auto _ : state) benchmark::DoNotOptimize(rudivedava::scrub::scrub(text));
}
BENCHMARK(BM_ScrubNothingToReplace);

void BM_SixtyFourFinds(benchmark::State& state) {
  const auto& list = secrets();
  const std::string_view text = text_4k();
  for (auto _ : state) {
    std::size_t found = 0;
    // Each search misses and so has to cover the whole text: 64 times 4 KiB per iteration, with
    // found ending at 0.
    for (const auto& s : list) found += text.find(s) != std::string_view::npos;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SixtyFourFinds);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  // The first run's time is divided by the second's, so lower is better: 105 microseconds against
  // 100 gives 1.05, within the target.
  r.print_ratio("1,000 hub GETs of 64 KiB, plain / the same through http::send", "BM_HubGetPlain/iterations:1000",
                "BM_HttpSendPlain/iterations:1000", "target <= 1.1");
  r.print_ratio("1,000 hub GETs of 64 KiB, TLS / the same through http::send", "BM_HubGetTls/iterations:1000",
                "BM_HttpSendTls/iterations:1000", "target <= 1.1");
  r.print_ratio("scrub of 4 KiB holding none of 64 secrets / 64 plain searches of it", "BM_ScrubNothingToReplace",
                "BM_SixtyFourFinds", "target <= 1.2, no allocation");
  benchmark::Shutdown();
  return 0;
}

