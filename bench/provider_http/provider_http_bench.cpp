// In one run: 200 provider JSON POSTs of 64 KiB with 64 KiB replies from a
// loopback TLS server through send_json, against the same requests through
// http::send (target: at most 1.1 times); and signing a 1 MiB Bedrock body
// with aws::sign (its payload digest included) against OpenSSL's SHA-256 of
// the same bytes (target: at most 1.1 times).

#include <openssl/sha.h>

#include <string>

#include <benchmark/benchmark.h>

#include "common/ratio_reporter.hpp"
#include "assistant/client/native.hpp"
#include "aws/sign.hpp"
#include "fixtures/test_ca.hpp"
#include "fixtures/tls_server.hpp"
#include "http/http.hpp"
#include "sys/sha256.hpp"

namespace {

namespace aws = rudivedava::aws;

// Built on the first call and kept, so both hashing benchmarks read the same bytes. The loop
// appends a 28-byte piece until the size reaches 1,048,576: 37,450 pieces make 1,048,600 bytes,
// and the resize cuts the last 24. The text therefore ends in the middle of an object, which
// doesn't matter here because it is only hashed, never parsed.
const std::string& body() {
  static const std::string b = [] {
    std::string s;
    s.reserve(1 << 20);
    while (s.size() < (1u << 20)) s += "{\"text\":\"0123456789abcdef\"},";
    s.resize(1 << 20);
    return s;
  }();
  return b;
}

void BM_AwsSign1MiB(benchmark::State& state) {
  const aws::Credentials creds{"AKIDEXAMPLE", rudivedava::sys::SecretBuffer("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
                               std::nullopt};
  for (auto _ : state) {
    // The digest is taken inside the timed loop because sign receives only the finished hex
    // string. Moved out, the ratio would set the signing steps alone against a full hash of 1 MiB.
    const std::string hash = rudivedava::sys::sha256_hex(body());
    const aws::SignRequest r{"POST", "bedrock-runtime.us-east-1.amazonaws.com", "/model/m%3A0/converse", {},
                             {{"content-type", "application/json"}}, hash};
    // The timestamp is fixed, so each iteration signs an identical request.
    auto s = aws::sign(creds, "us-east-1", "bedrock", true, "20250102T030405Z", r);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_AwsSign1MiB);

// The baseline: one SHA256 call over the same buffer, with the raw digest left on the stack and no
// hex step.
void BM_OpenSslSha256_1MiB(benchmark::State& state) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA256(reinterpret_cast<const unsigned char*>(body().data()), body().size(), md);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_OpenSslSha256_1MiB);

}  // namespace

namespace exchange {

using rdv_fixtures::TestCa;
namespace ahttp = rudivedava::assistant::http;

// Serves as both the request body and the reply body, in both benchmarks, so the two clients move
// the same payload.
const std::string& json64k() {
  static const std::string b = "{\"text\":\"" + std::string(64 * 1024 - 12, 'a') + "\"}";
  return b;
}

// One authority for the whole process: the server's certificate is issued from it and both clients
// are given its file, so they have to share this instance.
const TestCa& ca() {
  static TestCa c;
  return c;
}

// Each reply announces Connection: close, so a client can't reuse the connection and connection
// setup is part of what both benchmarks time.
rdv_fixtures::HttpServer server() {
  return rdv_fixtures::HttpServer(
      [](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
        c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(json64k().size()) + "\r\nConnection: close\r\n\r\n" + json64k());
      },
      rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::local)));
}

// One benchmark iteration is a whole batch, so a reported 400 ms means 2 ms per POST.
constexpr int kRequests = 200;

void BM_SendJson200Posts(benchmark::State& state) {
  rdv_fixtures::HttpServer s = server();
  const ahttp::Http client = ahttp::Http::create_for_test({ca().file().string(), {}});
  std::atomic<bool> stop{false};
  const std::string url = "https://127.0.0.1:" + std::to_string(s.port()) + "/v1/chat/completions";
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      ahttp::ProviderRequest r;
      r.url = url;
      r.headers = {{"content-type", "application/json"}};
      // The request, with its copy of the body, is built inside the timed loop here and in the
      // http::send benchmark, so both sides pay for it.
      r.body = rudivedava::sys::SecretBuffer(json64k());
      auto reply = client.send_json(r, stop);
      if (auto* e = std::get_if<ahttp::ProviderError>(&reply)) {
        // A status of 0 in the message means the error carried no HTTP status.
        state.SkipWithError(("send_json failed: " + std::string(ahttp::kind_word(e->kind)) + " " + std::to_string(e->status.value_or(0))).c_str());
        break;
      }
      benchmark::DoNotOptimize(reply);
    }
  }
}
// Wall time is used because much of an exchange is spent waiting on the socket, which CPU time
// would miss. It also adds the /real_time suffix that main looks up.
BENCHMARK(BM_SendJson200Posts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttpSend200Posts(benchmark::State& state) {
  rdv_fixtures::HttpServer s = server();
  const std::string url = "https://127.0.0.1:" + std::to_string(s.port()) + "/v1/chat/completions";
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      rudivedava::http::Request r;
      r.method = "POST";
      r.url = url;
      r.headers = {{"Content-Type", "application/json"}};
      r.body = json64k();
      // 16 MiB, far above the 64 KiB reply, so the cap doesn't cut the exchange short.
      r.max_response_bytes = 16u << 20;
      r.ca_file = ca().file().string();
      auto response = rudivedava::http::send(r);
      if (response.status != 200) state.SkipWithError("http::send failed");
      benchmark::DoNotOptimize(response);
    }
  }
}
BENCHMARK(BM_HttpSend200Posts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace exchange

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  // Results are looked up by their registered names, so renaming a benchmark or dropping
  // UseRealTime means changing these strings too. The measured side comes first and the baseline
  // second: 440 ms against 400 ms gives 1.1, just on target.
  r.print_ratio("200 send_json POSTs of 64 KiB over TLS / the same through http::send", "BM_SendJson200Posts/real_time",
                "BM_HttpSend200Posts/real_time", "target <= 1.1");
  r.print_ratio("aws::sign of a 1 MiB body / OpenSSL's SHA-256 of it", "BM_AwsSign1MiB", "BM_OpenSslSha256_1MiB",
                "target <= 1.1");
  benchmark::Shutdown();
  return 0;
}

