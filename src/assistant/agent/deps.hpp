#pragma once
// Everything the assistant agent reaches outside itself, in one bundle that
// plan turns, tasks, the desktop and the command line build once and hand
// down: the settings, the action-log directory, the session's tool host,
// credential resolution, the HTTPS JSON client, the tool context, the
// clock and the source of step secrets. Copies share every service.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "assistant/client/client.hpp"
#include "assistant/credentials/auth.hpp"
#include "assistant/provider/catalogue.hpp"
#include "assistant/settings/document.hpp"
#include "assistant/source/source.hpp"
#include "assistant/vision/vision.hpp"
#include "error/error.hpp"
#include "storage/policy.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/exec/secret_source.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::assistant::agent {

using credentials::Auth;
using credentials::Duration;
using provider::ProviderId;
using provider::ProviderSettings;
using Stop = std::atomic<bool>;

// The Google Cloud sign-in is gone: "Google Cloud credentials are no longer
// available. Sign in again before continuing."
inline constexpr std::string_view kGoogleSignInGone =
    "Google Cloud credentials are no longer available. Sign in again before continuing.";

class CredentialResolver {
 public:
  virtual ~CredentialResolver() = default;
  virtual Result<Auth> resolve(ProviderId provider, const ProviderSettings& settings) const = 0;
  // Within the time, given up at the stop.
  virtual Result<Auth> resolve_bounded(ProviderId provider, const ProviderSettings& settings, Duration timeout,
                                       const Stop& stop) const = 0;
  // A fresh Google Cloud access token as an "authorization" header.
  virtual Result<Auth> refresh_vertex(ProviderId provider, Duration timeout, const Stop& stop) const = 0;
};

class ContextSource {
 public:
  virtual ~ContextSource() = default;
  virtual tools::context::Context gather(const tools::context::ToolHost& host) const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch; never lower than an earlier answer.
  virtual std::uint64_t now_ms() const = 0;
  // True when the whole duration passed, false when the stop ended it.
  virtual bool wait(Duration duration, const Stop& stop) const = 0;
};

// The credential resolution of this computer: environment, credential
// store, credential files, gcloud and the metadata server.
class NativeCredentials final : public CredentialResolver {
 public:
  explicit NativeCredentials(std::shared_ptr<credentials::Source> source) : source_(std::move(source)) {}
  Result<Auth> resolve(ProviderId provider, const ProviderSettings& settings) const override;
  Result<Auth> resolve_bounded(ProviderId provider, const ProviderSettings& settings, Duration timeout,
                               const Stop& stop) const override;
  Result<Auth> refresh_vertex(ProviderId provider, Duration timeout, const Stop& stop) const override;

 private:
  std::shared_ptr<credentials::Source> source_;
};

// Context::gather with the capture folder, storage policy and recording
// defaults given by whoever built the bundle.
class NativeContext final : public ContextSource {
 public:
  NativeContext(std::filesystem::path capture_folder, storage::StoragePolicy policy,
                tools::context::RecordingDefaults defaults, std::shared_ptr<tools::context::Sources> sources)
      : folder_(std::move(capture_folder)), policy_(std::move(policy)), defaults_(std::move(defaults)),
        sources_(std::move(sources)) {}
  tools::context::Context gather(const tools::context::ToolHost& host) const override;

 private:
  std::filesystem::path folder_;
  storage::StoragePolicy policy_;
  tools::context::RecordingDefaults defaults_;
  std::shared_ptr<tools::context::Sources> sources_;
};

// Follows the monotonic clock from an anchor on the wall clock, catching up
// at once when the wall clock runs ahead and ignoring one set back. Every
// tick of the window reads it, from any thread, so a reading takes no lock:
// the anchor is published under a sequence count that a reader checks
// before and after, and a writer claims by moving it from even to odd.
class SystemClock final : public Clock {
 public:
  using Wall = std::function<std::uint64_t()>;  // ms since the epoch
  using Mono = std::function<std::chrono::steady_clock::time_point()>;
  // The process's clock, one anchor for every bundle.
  static std::shared_ptr<const SystemClock> shared();
  // A clock of its own over the given readings (tests).
  SystemClock(Wall wall, Mono mono) : wall_(std::move(wall)), mono_(std::move(mono)) {}

  std::uint64_t now_ms() const override;
  bool wait(Duration duration, const Stop& stop) const override;

 private:
  struct Anchor {
    std::uint64_t wall = 0;
    std::chrono::steady_clock::time_point mono;
  };
  // The system's own readings, taken without a call through std::function.
  struct Native {};
  explicit SystemClock(Native) {}

  std::uint64_t read_wall() const;
  std::chrono::steady_clock::time_point read_mono() const;
  // Claims the anchor last read under `sequence`; false when another
  // reading changed it since.
  bool claim(std::uint64_t sequence) const;
  // Stores the anchor claimed at `sequence` and releases it.
  void publish(std::uint64_t sequence, Anchor anchor) const;

  Wall wall_;  // both empty: the system's clocks
  Mono mono_;
  // 0 before the first reading set the anchor; odd while a reading moves it.
  mutable std::atomic<std::uint64_t> sequence_{0};
  mutable std::atomic<std::uint64_t> anchor_wall_{0};
  mutable std::atomic<std::chrono::steady_clock::rep> anchor_mono_{0};
};

struct Deps {
  settings::Settings settings;
  std::filesystem::path log_dir;
  tools::context::SharedHost host;
  std::shared_ptr<const CredentialResolver> credentials;
  std::shared_ptr<const http::Http> http;
  std::shared_ptr<const ContextSource> context;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<tools::exec::SecretSource> secret_source;
  // The sources the task's executor checks camera operations against.
  std::shared_ptr<tools::context::Sources> sources;
  // Which models take images; a bundle of its own unless given the
  // process's.
  std::shared_ptr<vision::VisionCache> vision_cache = std::make_shared<vision::VisionCache>();

  // The bundle of this computer: the action-log directory, a new HTTPS
  // client, native credentials (whose gcloud reader runs on `threads`, their
  // Google tokens kept in `tokens`), the context of `sources` with the
  // folder, policy and defaults, the system clock, a secret source that
  // knows none, and the process's `vision_cache`.
  static Deps native(tools::context::SharedHost host, settings::Settings settings, std::filesystem::path working_dir,
                     storage::StoragePolicy policy, tools::context::RecordingDefaults defaults,
                     std::shared_ptr<tools::context::Sources> sources, runtime::Threads& threads,
                     credentials::TokenCache& tokens, std::shared_ptr<vision::VisionCache> vision_cache);

  // The context of a host, its time the clock's.
  tools::context::Context gather(const tools::context::ToolHost& host) const;
};

}  // namespace rudivedava::assistant::agent
