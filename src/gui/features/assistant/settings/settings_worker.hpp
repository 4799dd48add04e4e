#pragma once
// The assistant settings section's worker: one thread per window, on the
// window's worker threads, that does the section's slow or privileged work
// (the settings file, the environment, the credential store, AWS profiles,
// the connection test) one request at a time, in the order they come, and
// answers each but Flush with one reply. What it runs is behind Services so
// that the section can be tested against fakes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "accel/channel.hpp"
#include "assistant/credential_resolve/resolve.hpp"
#include "assistant/provider/settings.hpp"
#include "assistant/settings/document.hpp"
#include "error/error.hpp"
#include "gui/jobs/oneshot.hpp"
#include "sys/secret.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::assistant::settings {

using rudivedava::assistant::provider::ProviderId;
using rudivedava::assistant::provider::ProviderSettings;
using Settings = rudivedava::assistant::settings::Settings;
using CredentialStatus = rudivedava::assistant::credentials::CredentialStatus;

inline constexpr std::string_view kSaveFailed = "Could not save assistant settings. Check the session folder permissions.";
inline constexpr std::string_view kStoreFailed = "The OS credential store could not save this key.";
inline constexpr std::string_view kRemoveFailed = "The OS credential store could not remove the saved key.";
inline constexpr std::string_view kTestFailed = "The connection test failed.";

// What a load finds: the settings file and the provider environment.
struct Snapshot {
  Settings settings;
  std::vector<std::string> warnings;
  std::set<ProviderId> env_credentials;            // providers with credentials in the environment
  std::vector<std::string> env_names;              // set credential variables, sorted
  std::map<std::string, std::string> env_values;   // the connection variables that are set
};

struct TestFailure {
  std::string message;
  std::optional<std::string> provider_message;  // the provider's own words
  bool operator==(const TestFailure&) const = default;
};
// A connection test passed (no failure) or failed.
struct TestOutcome {
  std::optional<TestFailure> failure;
  bool passed() const { return !failure; }
  bool operator==(const TestOutcome&) const = default;
};

enum class KeyOutcome : std::uint8_t { removed = 0, stored = 1, failed = 2 };

// A typed key with the section's revision when it was sent.
struct HeldKey {
  sys::SecretBuffer key;
  std::uint64_t revision = 0;
};

// What removing a key did: `error` when the key is still in the store;
// `mark_error` when it is gone but the settings file still says saved.
struct Removal {
  std::optional<std::string> error;
  std::optional<std::string> mark_error;
};

class Services {
 public:
  virtual ~Services() = default;
  virtual Snapshot load() = 0;
  // How many writes of the assistant settings file this process finished.
  virtual std::uint64_t revision() const = 0;
  // None, or the failure text.
  virtual std::optional<std::string> save(ProviderId provider, const ProviderSettings& settings, bool select) = 0;
  virtual CredentialStatus status(ProviderId provider, const ProviderSettings& settings) = 0;
  virtual std::optional<std::string> store(ProviderId provider, std::string_view key) = 0;
  virtual Removal remove(ProviderId provider) = 0;
  // With `vision`, a generated picture goes too and the model must name its
  // colour. Gives up once `cancel` is set (the person's Cancel, the window
  // closing).
  virtual TestOutcome test(ProviderId provider, const ProviderSettings& settings, bool vision,
                           std::atomic<bool>& cancel) = 0;
  virtual std::optional<std::string> profile_region(std::string_view profile) = 0;
  // The worker's threads are stopping: a test under way gives up.
  virtual void stop() {}
};

// The services of this computer: the assistant settings file, the process
// environment, the Secret Service and the providers themselves. Their
// credential lookups and gcloud reads run on `threads`, which outlive them.
std::shared_ptr<Services> native_services(rudivedava::runtime::Threads& threads);

// The environment part of a load, over a reader of variables (none: unset).
struct EnvironmentView {
  std::set<ProviderId> credentials;
  std::vector<std::string> names;
  std::map<std::string, std::string> values;
};
EnvironmentView read_environment(const std::function<std::optional<std::string>(std::string_view)>& variable);

// A failed connection test as the section shows it: a provider's refusal
// keeps the provider's words apart (for the on-device model they are the
// message); anything else is its redacted text.
TestFailure test_failure(ProviderId provider, const Error& error);

using FlushSlot = jobs::OneShot<std::optional<std::string>>::Sender;

// The answer to Flush, given once by whichever comes first: the worker
// (after every earlier request), or the closing window's bound.
class FlushAnswer {
 public:
  explicit FlushAnswer(FlushSlot slot) : slot_(std::move(slot)) {}
  // The first call delivers; later ones do nothing.
  void send(std::optional<std::string> text);
  // True once answered; false when the bound passed or `stop` was asked.
  bool wait(std::chrono::milliseconds bound, std::stop_token stop);

 private:
  std::mutex lock_;
  std::condition_variable_any answered_;
  bool done_ = false;
  FlushSlot slot_;
};

namespace request {
struct Load {
  std::uint64_t revision = 0;
  std::uint64_t edits = 0;
};
struct Save {
  ProviderId provider;
  ProviderSettings settings;
  bool select = false;
};
struct Status {
  ProviderId provider;
  std::uint64_t revision = 0;
  ProviderSettings settings;
};
struct Region {
  std::string profile;
};
struct Store {
  ProviderId provider;
  ProviderSettings settings;
  sys::SecretBuffer key;
  std::uint64_t revision = 0;
};
struct Remove {
  ProviderId provider;
  ProviderSettings settings;
};
struct Test {
  ProviderId provider;
  ProviderSettings settings;
  std::optional<HeldKey> key;
  bool vision = false;  // the image test
  // Set to give the test up; the section keeps the other end.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};
struct Flush {
  std::shared_ptr<FlushAnswer> slot;
};
}  // namespace request
using Request = std::variant<request::Load, request::Save, request::Status, request::Region, request::Store,
                             request::Remove, request::Test, request::Flush>;

namespace reply {
struct Loaded {
  Snapshot snapshot;
  std::uint64_t revision = 0;
  std::uint64_t edits = 0;
};
struct Saved {
  ProviderId provider;
  ProviderSettings settings;
  std::optional<std::string> error;
};
struct Status {
  ProviderId provider;
  std::optional<CredentialStatus> status;  // none: the request had lost its meaning
};
struct Region {
  std::string profile;
  std::optional<std::string> region;
};
struct Key {
  ProviderId provider;
  KeyOutcome outcome = KeyOutcome::failed;
  std::optional<CredentialStatus> status;
  std::optional<std::string> error;
  std::optional<HeldKey> returned;
  // The key was removed, but the settings file could not record it.
  std::optional<std::string> mark_error;
};
struct Tested {
  ProviderId provider;
  bool stored = false;
  std::optional<HeldKey> returned;
  std::optional<CredentialStatus> status;
  TestOutcome outcome;
};
}  // namespace reply
using Reply = std::variant<reply::Loaded, reply::Saved, reply::Status, reply::Region, reply::Key, reply::Tested>;

// Visits a variant with one lambda per alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

namespace worker {

// Unbounded both ways; each end learns when the other has gone.
using Requests = accel::Channel<Request>;
using Replies = accel::Channel<Reply>;
using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct Ends {
  Requests::Sender requests;
  Replies::Receiver replies;
};

// The worker's loop over its two ends, until the requests end, the
// replies have no receiver or `stop` is asked for.
void run(std::stop_token stop, Requests::Receiver requests, Replies::Sender replies, std::shared_ptr<Services> services,
         Counter revision);

// Starts the loop on `threads` as "rudivedava-assistant-settings"; the
// failure when the thread could not be started.
Result<Ends> start(rudivedava::runtime::Threads& threads, std::shared_ptr<Services> services, Counter revision);

}  // namespace worker

}  // namespace rudivedava::gui::features::assistant::settings
