/*
 * Answers credential lookups, command runs and HTTP requests from fields a test fills in, so
 * resolution can run without a real keyring, gcloud or network. The lookup, command and request
 * methods first pass through count, which tallies the call by name and runs an optional hook, and
 * then read their table or callback. Bounded variants forward to the plain ones and so share their
 * tally. Saved and deleted keys change the same keyring table that later lookups read.
 */
#pragma once
// A credential source from tables, for resolution and token tests: set
// variables, keyring items, files and scripted replies; every call counted.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "assistant/source/source.hpp"

namespace rudivedava::assistant::credentials::testing {

struct FakeSource : Source {
  // The transparent comparator lets a string_view be looked up without building a string first.
  std::map<std::string, std::string, std::less<>> env;
  std::map<std::string, std::string, std::less<>> keyring;
  std::map<std::string, std::string, std::less<>> files;
  // Takes precedence over files: a path listed in both fails.
  std::map<std::string, std::string, std::less<>> file_errors;  // a read of that path fails so
  std::optional<std::filesystem::path> gcloud_path;
  std::optional<std::string> gcloud_error;  // the search for gcloud fails so
  // When this is empty, run_gcloud fails with "no gcloud".
  std::function<Result<sys::SecretBuffer>()> gcloud_run;
  bool metadata = false;
  std::function<Result<http::ProviderReply>(http::ProviderRequest&)> reply;
  std::optional<aws::Credentials> aws;
  std::map<std::string, std::string, std::less<>> regions;
  // Time stands still until a test changes this value, so expiry can be tested without waiting.
  std::uint64_t clock = 1'700'000'000;
  bool cache = false;
  bool store_running = true;  // false: the credential store cannot be opened
  std::function<void()> during_call;  // runs inside every counted call

  std::map<std::string, int> calls;
  // What each request held when it was sent.
  struct Seen {
    // Owned copies, so a test can inspect a request after the caller has destroyed or changed it.
    std::string method, url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::string> secrets;
    std::optional<http::Millis> timeout;
    bool local = false;
  };
  std::vector<Seen> requests;
  std::vector<std::pair<std::string, bool>> hints;

  // The tally goes up first, then the hook runs, and the caller reads its table after that. A hook
  // can therefore change what the current call returns.
  void count(const char* what) {
    ++calls[what];
    if (during_call) during_call();
  }
  // A null pointer becomes an empty Secret, meaning not found, which is different from an error.
  static Secret secret(const std::string* v) { return v ? Secret{sys::SecretBuffer(*v)} : Secret{}; }
  template <class M>
  static const std::string* find(const M& m, std::string_view k) {
    // The pointer refers into the map and stays valid while that entry exists; callers use it at
    // once.
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
  }

  Result<Secret> environment(std::string_view name) override {
    count("environment");
    const std::string* v = find(env, name);
    // A variable set to an empty string counts as unset.
    if (v && v->empty()) v = nullptr;
    // The single byte 0xff is not valid UTF-8 and serves as the marker for a variable that cannot
    // be read as text.
    if (v && *v == "\xff") return unexpected(Error(std::string(name) + " contains invalid text"));
    return secret(v);
  }
  Result<Secret> keychain(std::string_view account) override {
    count("keychain");
    // A store that cannot be opened is an error with its own code, whereas a missing account gives
    // an empty Secret.
    if (!store_running)
      return unexpected(Error(store_not_running, "could not open the OS credential store", Category::unavailable));
    return secret(find(keyring, account));
  }
  // The time limit and the stop flag are ignored, and the call is tallied as "keychain".
  Result<Secret> keychain_bounded(std::string_view account, Duration, const std::atomic<bool>&) override {
    return keychain(account);
  }
  Result<Done> save_key(std::string_view account, std::string_view key) override {
    count("save_key");
    keyring[std::string(account)] = std::string(key);
    return Done{};
  }
  Result<Done> delete_key(std::string_view account) override {
    count("delete_key");
    keyring.erase(std::string(account));
    return Done{};
  }
  Result<Done> saved_hint(provider::ProviderId provider, bool saved) override {
    count("saved_hint");
    hints.emplace_back(std::string(provider.id()), saved);
    return Done{};
  }
  Result<Secret> file(const std::filesystem::path& path) override {
    count("file");
    if (const std::string* e = find(file_errors, path.string())) return unexpected(Error(*e));
    return secret(find(files, path.string()));
  }
  // Three outcomes are possible: the search fails, it finds a path, or it succeeds with no path
  // because gcloud is not there.
  Result<std::optional<std::filesystem::path>> gcloud() override {
    count("gcloud");
    if (gcloud_error) return unexpected(Error(*gcloud_error));
    return gcloud_path;
  }
  Result<sys::SecretBuffer> run_gcloud(const std::filesystem::path&) override {
    count("run_gcloud");
    return gcloud_run ? gcloud_run() : Result<sys::SecretBuffer>(unexpected(Error("no gcloud")));
  }
  Result<sys::SecretBuffer> run_gcloud_bounded(const std::filesystem::path& p, Duration, const std::atomic<bool>&) override {
    return run_gcloud(p);
  }
  bool metadata_allowed() override {
    count("metadata_allowed");
    return metadata;
  }
  Result<http::ProviderReply> send_json(http::ProviderRequest& request) override {
    count("send_json");
    Seen seen{request.method, request.url, request.headers, std::string(request.body.view()), {}, request.timeout,
              request.local};
    // Recorded before the reply callback runs, so later changes the callback makes to the request
    // do not show up in requests.
    for (const auto& secret : request.secrets) seen.secrets.emplace_back(secret.view());
    requests.push_back(std::move(seen));
    return reply ? reply(request) : Result<http::ProviderReply>(unexpected(Error("no reply")));
  }
  Result<http::ProviderReply> send_json_bounded(http::ProviderRequest& request, Duration remaining,
                                                const std::atomic<bool>&) override {
    // The request's timeout is lowered to the time remaining. With 5 seconds left, a missing
    // timeout or one of 8000 ms becomes 5000 ms, while 2000 ms stays. The change is made in the
    // caller's request, so the recorded copy shows it too.
    const auto ms = std::chrono::duration_cast<http::Millis>(remaining);
    if (!request.timeout || *request.timeout > ms) request.timeout = ms;
    return send_json(request);
  }
  Result<aws::Credentials> aws_chain(std::optional<std::string_view>) override {
    count("aws_chain");
    if (!aws) return unexpected(Error("No AWS credentials were found"));
    // The secrets are copied explicitly, so the fake keeps its own set and can answer again. The
    // requested profile plays no part.
    return aws::Credentials{aws->access_key_id, aws->secret_access_key.copy(),
                            aws->session_token ? std::optional(aws->session_token->copy()) : std::nullopt};
  }
  std::optional<std::string> aws_region(std::string_view profile) override {
    count("aws_region");
    const std::string* r = find(regions, profile);
    return r ? std::optional(*r) : std::nullopt;
  }
  std::uint64_t now() override { return clock; }
  bool cache_tokens() override { return cache; }
  // Each fake keeps its own (copies share it).
  std::shared_ptr<TokenCache> token_cache = std::make_shared<TokenCache>();
  // The cache sits behind a shared pointer, so a token stored through one copy of the fake is
  // visible through the other.
  TokenCache& tokens() override { return *token_cache; }
};

}  // namespace rudivedava::assistant::credentials::testing
