// Signing a 1 MiB Bedrock body with aws::sign (its payload digest included)
// against OpenSSL's SHA-256 of the same bytes (target: at most 1.1 times).

#include <openssl/sha.h>

#include <string>

#include <benchmark/benchmark.h>

#include "aws/sign.hpp"
#include "sys/sha256.hpp"

namespace {

namespace aws = rudivedava::aws;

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
    const std::string hash = rudivedava::sys::sha256_hex(body());
    const aws::SignRequest r{"POST", "bedrock-runtime.us-east-1.amazonaws.com", "/model/m%3A0/converse", {},
                             {{"content-type", "application/json"}}, hash};
    auto s = aws::sign(creds, "us-east-1", "bedrock", true, "20250102T030405Z", r);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_AwsSign1MiB);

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

BENCHMARK_MAIN();
