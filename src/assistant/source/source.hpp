#pragma once
// Everything credential resolution and Google tokens need from outside the
// process, behind one interface: the environment, the OS credential store,
// credential files, gcloud, the metadata server's permission, HTTPS JSON
// requests, the AWS chain, the clock, and the token cache and its switch.
// NativeSource reaches the real facilities; BoundedSource holds every
// operation to a task's deadline and stop flag and never changes the store.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "assistant/client/client.hpp"
#include "assistant/provider/catalogue.hpp"
#include "aws/sign.hpp"
#include "error/error.hpp"
#include "runtime/threads.hpp"
#include "sys/secret.hpp"

namespace rudivedava::assistant::credentials {

using Duration = std::chrono::nanoseconds;
using Secret = std::optional<sys::SecretBuffer>;
using Done = std::monostate;

inline constexpr std::string_view kStopped = "The assistant task was stopped.";

// On a credential-store failure because no store is running at all, as
// against a locked or refusing one.
inline constexpr ErrorCode store_not_running{"assistant.credential_store_not_running"};

// Google access tokens kept until shortly before they expire, by the
// credentials they came from, and whether the metadata server failed. The
// process's owner holds one, so two owners in one process share none.
struct TokenCache {
  struct Entry {
    sys::SecretBuffer token;
    std::optional<std::string> quota_project;
    std::uint64_t expires_at = 0;
  };
  std::mutex mutex;
  std::map<std::string, Entry> entries;
  bool metadata_failed = false;
};

class Source {
 public:
  virtual ~Source() = default;
  // Unset and empty are both nothing.
  virtual Result<Secret> environment(std::string_view name) = 0;
  virtual Result<Secret> keychain(std::string_view account) = 0;
  // The same, given up at the stop or when the time is spent.
  virtual Result<Secret> keychain_bounded(std::string_view account, Duration remaining, const std::atomic<bool>& stop) = 0;
  virtual Result<Done> save_key(std::string_view account, std::string_view key) = 0;
  virtual Result<Done> delete_key(std::string_view account) = 0;
  virtual Result<Done> saved_hint(provider::ProviderId provider, bool saved) = 0;
  virtual Result<Secret> file(const std::filesystem::path& path) = 0;
  virtual Result<std::optional<std::filesystem::path>> gcloud() = 0;
  virtual Result<sys::SecretBuffer> run_gcloud(const std::filesystem::path& program) = 0;
  virtual Result<sys::SecretBuffer> run_gcloud_bounded(const std::filesystem::path& program, Duration remaining,
                                                       const std::atomic<bool>& stop) = 0;
  virtual bool metadata_allowed() = 0;
  // A failure carries the ProviderError as its record.
  virtual Result<http::ProviderReply> send_json(http::ProviderRequest& request) = 0;
  virtual Result<http::ProviderReply> send_json_bounded(http::ProviderRequest& request, Duration remaining,
                                                        const std::atomic<bool>& stop) = 0;
  virtual Result<aws::Credentials> aws_chain(std::optional<std::string_view> profile) = 0;
  virtual std::optional<std::string> aws_region(std::string_view profile) = 0;
  // Whole seconds since the Unix epoch; 0 before it.
  virtual std::uint64_t now() = 0;
  virtual bool cache_tokens() = 0;
  // Where tokens are kept when cache_tokens() says so.
  virtual TokenCache& tokens() = 0;
};

class NativeSource final : public Source {
 public:
  // The gcloud reader runs on the process's threads; tokens are kept in
  // the process owner's cache.
  NativeSource(runtime::Threads& threads, TokenCache& tokens) : threads_(threads), tokens_(tokens) {}
  // Test binaries only: requests go out over this test network.
  NativeSource(runtime::Threads& threads, TokenCache& tokens, http::TestNetwork network)
      : threads_(threads), tokens_(tokens), network_(std::move(network)) {}

  Result<Secret> environment(std::string_view name) override;
  Result<Secret> keychain(std::string_view account) override;
  Result<Secret> keychain_bounded(std::string_view account, Duration remaining, const std::atomic<bool>& stop) override;
  Result<Done> save_key(std::string_view account, std::string_view key) override;
  Result<Done> delete_key(std::string_view account) override;
  Result<Done> saved_hint(provider::ProviderId provider, bool saved) override;
  Result<Secret> file(const std::filesystem::path& path) override;
  Result<std::optional<std::filesystem::path>> gcloud() override;
  Result<sys::SecretBuffer> run_gcloud(const std::filesystem::path& program) override;
  Result<sys::SecretBuffer> run_gcloud_bounded(const std::filesystem::path& program, Duration remaining,
                                               const std::atomic<bool>& stop) override;
  bool metadata_allowed() override;
  Result<http::ProviderReply> send_json(http::ProviderRequest& request) override;
  Result<http::ProviderReply> send_json_bounded(http::ProviderRequest& request, Duration remaining,
                                                const std::atomic<bool>& stop) override;
  Result<aws::Credentials> aws_chain(std::optional<std::string_view> profile) override;
  std::optional<std::string> aws_region(std::string_view profile) override;
  std::uint64_t now() override;
  bool cache_tokens() override { return true; }
  TokenCache& tokens() override { return tokens_; }

 private:
  runtime::Threads& threads_;
  TokenCache& tokens_;
  std::optional<http::TestNetwork> network_;
};

class BoundedSource final : public Source {
 public:
  // The deadline is fixed now: now plus the budget.
  BoundedSource(Source& inner, const std::atomic<bool>& stop, Duration budget)
      : inner_(inner), stop_(stop), deadline_(std::chrono::steady_clock::now() + budget) {}

  Result<Secret> environment(std::string_view name) override;
  Result<Secret> keychain(std::string_view account) override;
  Result<Secret> keychain_bounded(std::string_view account, Duration remaining, const std::atomic<bool>& stop) override;
  Result<Done> save_key(std::string_view account, std::string_view key) override;
  Result<Done> delete_key(std::string_view account) override;
  Result<Done> saved_hint(provider::ProviderId provider, bool saved) override;
  Result<Secret> file(const std::filesystem::path& path) override;
  Result<std::optional<std::filesystem::path>> gcloud() override;
  Result<sys::SecretBuffer> run_gcloud(const std::filesystem::path& program) override;
  Result<sys::SecretBuffer> run_gcloud_bounded(const std::filesystem::path& program, Duration remaining,
                                               const std::atomic<bool>& stop) override;
  bool metadata_allowed() override;
  Result<http::ProviderReply> send_json(http::ProviderRequest& request) override;
  Result<http::ProviderReply> send_json_bounded(http::ProviderRequest& request, Duration remaining,
                                                const std::atomic<bool>& stop) override;
  Result<aws::Credentials> aws_chain(std::optional<std::string_view> profile) override;
  std::optional<std::string> aws_region(std::string_view profile) override;
  std::uint64_t now() override { return inner_.now(); }
  bool cache_tokens() override { return inner_.cache_tokens(); }
  TokenCache& tokens() override { return inner_.tokens(); }

 private:
  template <class T, class Call>
  Result<T> guard(Call&& call);
  Duration left() const;

  Source& inner_;
  const std::atomic<bool>& stop_;
  std::chrono::steady_clock::time_point deadline_;
};

// The provider error of kind timeout, without a status, as a failure.
Error timeout_failure();

}  // namespace rudivedava::assistant::credentials
