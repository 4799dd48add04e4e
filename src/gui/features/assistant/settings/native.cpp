// The settings worker's services on this computer.
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "assistant/agent/connection_check.hpp"
#include "assistant/agent/deps.hpp"
#include "assistant/settings/store.hpp"
#include "aws/chain.hpp"
#include "gui/features/assistant/settings/settings_worker.hpp"
#include "runtime/threads.hpp"
#include "tools/context/host.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::features::assistant::settings {

namespace {

namespace ra = rudivedava::assistant;

// The name is copied because getenv needs a terminated string, which a string_view does not
// promise. A value that is not valid UTF-8 counts as unset.
std::optional<std::string> variable(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || !utf8::is_valid(v)) return std::nullopt;
  return std::string(v);
}

// Answers the settings worker from the settings store, the credential source and the environment.
// A stop may come while a test runs, so current_ is touched only under current_lock_.
class Native final : public Services {
 public:
  explicit Native(runtime::Threads& threads) : threads_(threads), source_(threads_, tokens_) {}

  Snapshot load() override {
    ra::settings::LoadedSettings loaded = ra::settings::load();
    EnvironmentView env = read_environment(variable);
    return {std::move(loaded.settings), std::move(loaded.warnings), std::move(env.credentials), std::move(env.names),
            std::move(env.values)};
  }

  // This process's saves and the file as it stands: a provider chosen in a
  // terminal while the window runs is read again too.
  std::uint64_t revision() const override {
    // Both parts are mixed into one number that is good only for comparing: a change in either is
    // meant to make it differ, and a larger value does not mean a later state.
    return ra::settings::revision() * 1099511628211ull ^ ra::settings::file_stamp();
  }

  std::optional<std::string> save(ProviderId provider, const ProviderSettings& settings, bool select) override {
    // The underlying error may name paths; the section says what to check.
    const bool saved = select ? ra::settings::select(provider, settings).has_value()
                              : ra::settings::set_provider_settings(provider, settings).has_value();
    if (saved) return std::nullopt;
    return std::string(kSaveFailed);
  }

  CredentialStatus status(ProviderId provider, const ProviderSettings& settings) override {
    return ra::credentials::status(source_, provider, settings, true);
  }

  std::optional<std::string> store(ProviderId provider, std::string_view key) override {
    if (ra::credentials::store_key(source_, provider, sys::SecretBuffer(key))) return std::nullopt;
    return std::string(kStoreFailed);
  }

  Removal remove(ProviderId provider) override {
    Removal out;
    // apple_foundation_models is refused before its key account is looked up, so nothing is
    // deleted or marked for it.
    if (provider.id() == "apple_foundation_models" ||
        !source_.delete_key(ra::provider::entry(provider).key_account)) {
      out.error = std::string(kRemoveFailed);
      return out;
    }
    // The key is gone whatever the file says: that failure is told apart.
    if (!ra::settings::set_saved_key(provider, false)) out.mark_error = std::string(kSaveFailed);
    return out;
  }

  TestOutcome test(ProviderId provider, const ProviderSettings& settings, bool vision,
                   std::atomic<bool>& cancel) override {
    {
      // A stop while the test runs gives it up too.
      std::lock_guard held(current_lock_);
      // Registering the flag and checking stopping_ under one lock leaves no gap: a stop that came
      // earlier is seen here, and a later one finds current_.
      current_ = &cancel;
      if (stopping_.load()) cancel.store(true);
    }
    // current_ points at the caller's flag, so it is cleared on every way out, exceptions
    // included; otherwise a later stop could write to a flag that is gone.
    struct Done {
      Native& native;
      ~Done() {
        std::lock_guard held(native.current_lock_);
        native.current_ = nullptr;
      }
    } done{*this};
    try {
      std::error_code ec;
      std::filesystem::path cwd = std::filesystem::current_path(ec);
      // A working directory that cannot be read does not fail the test; the root stands in.
      if (ec) cwd = "/";
      ra::agent::Deps deps = ra::agent::Deps::native(
          std::make_shared<tools::context::NoSession>(), ra::settings::Settings::defaults(), std::move(cwd),
          storage::configured_policy(), tools::context::RecordingDefaults{"h264", "4M", 30.0}, nullptr, threads_,
          tokens_, vision_);
      ra::agent::run_connection_test(deps, provider, settings, vision, cancel);
      // Returning without an exception counts as passed; the handlers below turn a failure into an
      // outcome instead of letting it out.
      return {};
    } catch (const Error& e) {
      return {test_failure(provider, e)};
    } catch (const std::exception& e) {
      return {test_failure(provider, Error(e.what()))};
    }
  }

  std::optional<std::string> profile_region(std::string_view profile) override { return aws::profile_region(profile); }

  void stop() override {
    stopping_ = true;
    std::lock_guard held(current_lock_);
    if (current_) current_->store(true);
  }

 private:
  runtime::Threads& threads_;
  std::atomic<bool> stopping_{false};
  std::mutex current_lock_;
  std::atomic<bool>* current_ = nullptr;  // the running test's cancel flag
  // Declared before source_, which the constructor builds over it; members are made in this order
  // and destroyed in reverse.
  ra::credentials::TokenCache tokens_;
  ra::credentials::NativeSource source_;
  // Held for the life of the services, so that successive tests share one cache.
  std::shared_ptr<ra::vision::VisionCache> vision_ = std::make_shared<ra::vision::VisionCache>();
};

}  // namespace

std::shared_ptr<Services> native_services(runtime::Threads& threads) {
  return std::make_shared<Native>(threads);
}

}  // namespace rudivedava::gui::features::assistant::settings
