/*
 * Carries out the settings section's requests against Services and turns the results into replies.
 * worker::start makes two channels, hands one end of each to a thread that executes run, and
 * returns the opposite ends to its caller. run feeds the requests one by one to Loop::handle,
 * which remembers failed saves so that a later Flush can report them through FlushAnswer, an
 * object shared between threads and guarded by its own lock. read_environment and test_failure
 * keep no state: one condenses environment variables, the other splits an error into redacted
 * texts.
 */
#include "gui/features/assistant/settings/settings_worker.hpp"

#include <algorithm>
#include <exception>

#include "assistant/http/provider_error.hpp"
#include "runtime/threads.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::settings {

namespace {

bool is(ProviderId p, std::string_view id) { return p.id() == id; }

// The variables whose values stand in for missing connection fields.
constexpr std::string_view kValueVariables[] = {"AWS_DEFAULT_REGION",   "AWS_PROFILE",           "AWS_REGION",
                                                "AZURE_OPENAI_ENDPOINT", "CLOUDFLARE_ACCOUNT_ID", "GOOGLE_CLOUD_LOCATION",
                                                "GOOGLE_CLOUD_PROJECT",  "OLLAMA_HOST"};

}  // namespace

// A provider enters credentials only when its variables are enough together, while names lists the
// variables that are set, so a variable can be named without its provider counting as having
// credentials.
EnvironmentView read_environment(const std::function<std::optional<std::string>(std::string_view)>& variable) {
  // Set to the empty text counts as unset everywhere.
  auto set = [&](std::string_view name) {
    auto v = variable(name);
    return v && !v->empty();
  };
  EnvironmentView out;
  std::set<std::string> names;
  for (const ProviderId p : ProviderId::all()) {
    // Skipping here leaves this provider out of both credentials and the names taken from its
    // entry.
    if (is(p, "apple_foundation_models")) continue;
    bool found = false;
    if (is(p, "vertex")) {
      found = set("GOOGLE_APPLICATION_CREDENTIALS") || set("GOOGLE_CLOUD_API_KEY");
    } else if (is(p, "bedrock")) {
      // A bearer token or a profile is enough alone, but the access key needs both halves:
      // AWS_ACCESS_KEY_ID set without AWS_SECRET_ACCESS_KEY leaves found false.
      found = set("AWS_BEARER_TOKEN_BEDROCK") || set("AWS_PROFILE") ||
              (set("AWS_ACCESS_KEY_ID") && set("AWS_SECRET_ACCESS_KEY"));
    } else {
      for (auto v : rudivedava::assistant::provider::entry(p).env_vars) found = found || set(v);
    }
    if (found) out.credentials.insert(p);
    for (auto v : rudivedava::assistant::provider::entry(p).env_vars)
      if (set(v)) names.emplace(v);
  }
  for (std::string_view v : {"GOOGLE_APPLICATION_CREDENTIALS", "AWS_PROFILE"})
    if (set(v)) names.emplace(v);
  // The set has already dropped duplicates, such as a variable listed by two providers, and its
  // order makes the vector sorted.
  out.names.assign(names.begin(), names.end());
  for (auto name : kValueVariables)
    if (auto v = variable(name); v && !v->empty()) out.values.emplace(std::string(name), std::move(*v));
  return out;
}

// Both branches redact before returning, so neither text leaves here raw.
TestFailure test_failure(ProviderId provider, const Error& error) {
  namespace http = rudivedava::assistant::http;
  if (const auto* refusal = error.record<http::ProviderError>()) {
    std::optional<std::string> words;
    // Held in a local because the iterator below points into it.
    const json::Value details = refusal->details();
    if (auto it = details.find("provider_message"); it != details.end() && it->is_string())
      words = tools::redact::for_output_text(it->get<std::string>());
    std::string message = tools::redact::for_output_text(error.what());
    if (is(provider, "apple_foundation_models")) return {words.value_or(std::move(message)), std::nullopt};
    return {std::move(message), std::move(words)};
  }
  // A redaction result that is not a string counts as empty, and empty text falls back to
  // kTestFailed, so this path never yields a blank message.
  const json::Value redacted = tools::redact::for_output(json::Value(std::string(error.what())));
  std::string text = redacted.is_string() ? redacted.get<std::string>() : std::string();
  if (text.empty()) text = std::string(kTestFailed);
  return {std::move(text), std::nullopt};
}

void FlushAnswer::send(std::optional<std::string> text) {
  {
    std::lock_guard g(lock_);
    if (done_) return;
    done_ = true;
    // Sent while the lock is held, so a waiter that sees done_ can rely on the slot having been
    // given its answer.
    slot_.send(std::move(text));
  }
  answered_.notify_all();
}

bool FlushAnswer::wait(std::chrono::milliseconds bound, std::stop_token stop) {
  std::unique_lock g(lock_);
  // The predicate is checked before sleeping, so an answer given before the wait began returns
  // true at once, even when stop was already requested.
  return answered_.wait_for(g, stop, bound, [&] { return done_; });
}

namespace worker {

namespace {

// Zero-fills the key's whole block as it lets it go.
void wipe(sys::SecretBuffer& key) { key.release(); }

struct Loop {
  Services& services;
  const std::atomic<std::uint64_t>& revision;
  // The failure text of each provider's latest save, while it failed.
  std::map<ProviderId, std::string> failed_saves;

  std::optional<Reply> handle(Request& r) {
    return std::visit(
        Overloaded{
            [&](request::Load& l) -> std::optional<Reply> {
              return reply::Loaded{services.load(), l.revision, l.edits};
            },
            [&](request::Save& s) -> std::optional<Reply> {
              // The save reads the settings by reference first; only afterwards are they moved
              // into the reply. The error is likewise copied into failed_saves before it is moved.
              auto error = services.save(s.provider, s.settings, s.select);
              if (error)
                failed_saves[s.provider] = *error;
              else
                failed_saves.erase(s.provider);
              return reply::Saved{s.provider, std::move(s.settings), std::move(error)};
            },
            [&](request::Status& s) -> std::optional<Reply> {
              // A check asked before the section moved on is skipped.
              if (revision.load() != s.revision) return reply::Status{s.provider, std::nullopt};
              return reply::Status{s.provider, services.status(s.provider, s.settings)};
            },
            [&](request::Region& r) -> std::optional<Reply> {
              return reply::Region{r.profile, services.profile_region(r.profile)};
            },
            [&](request::Store& s) -> std::optional<Reply> {
              reply::Key out{s.provider};
              if (auto error = services.store(s.provider, s.key.view())) {
                out.outcome = KeyOutcome::failed;
                out.error = std::move(error);
                // The key goes back with the revision it came with, so a failed store does not
                // lose what was typed.
                out.returned = HeldKey{std::move(s.key), s.revision};
                return out;
              }
              // Released before the status lookup, so the key is not held in memory during that
              // call.
              wipe(s.key);
              out.outcome = KeyOutcome::stored;
              out.status = services.status(s.provider, s.settings);
              return out;
            },
            [&](request::Remove& r) -> std::optional<Reply> {
              reply::Key out{r.provider};
              Removal removal = services.remove(r.provider);
              if (removal.error) {
                out.outcome = KeyOutcome::failed;
                out.error = std::move(removal.error);
                return out;
              }
              out.outcome = KeyOutcome::removed;
              // A mark_error still counts as removed, because the key itself is gone from the
              // store.
              out.mark_error = std::move(removal.mark_error);
              out.status = services.status(r.provider, r.settings);
              return out;
            },
            [&](request::Test& t) -> std::optional<Reply> {
              reply::Tested out{t.provider};
              if (t.key) {
                // A typed key must be stored before the test runs; if that fails, the key is
                // returned and no connection is tried. Once stored, it stays stored even when the
                // test then fails.
                if (auto error = services.store(t.provider, t.key->key.view())) {
                  out.returned = std::move(t.key);
                  out.outcome.failure = TestFailure{std::move(*error), std::nullopt};
                  return out;
                }
                wipe(t.key->key);
                t.key.reset();
                out.stored = true;
                out.status = services.status(t.provider, t.settings);
              }
              if (!t.cancel) t.cancel = std::make_shared<std::atomic<bool>>(false);
              out.outcome = services.test(t.provider, t.settings, t.vision, *t.cancel);
              return out;
            },
            [&](request::Flush& f) -> std::optional<Reply> {
              std::optional<std::string> first;
              // Takes the lowest provider in map order, not the earliest failure. If a provider's
              // save fails and its next one succeeds, the entry is erased and Flush reports
              // nothing for it.
              if (!failed_saves.empty()) first = failed_saves.begin()->second;
              if (f.slot) f.slot->send(std::move(first));
              return std::nullopt;
            },
        },
        r);
  }
};

}  // namespace

void run(std::stop_token stop, Requests::Receiver requests, Replies::Sender replies, std::shared_ptr<Services> services,
         Counter revision) {
  // Loop holds plain references; the by-value services and revision pointers of run keep their
  // targets alive until it returns.
  Loop loop{*services, *revision, {}};
  // A connection test may wait on the network: stopping ends it early.
  std::stop_callback on_stop(stop, [&services] { services->stop(); });
  // Ends on a stop request or when recv has nothing more to give; a request already being handled
  // is finished first.
  while (auto next = requests.recv(stop)) {
    std::optional<Reply> answer = loop.handle(*next);
    if (answer && !replies.send(std::move(*answer))) return;
  }
}

Result<Ends> start(runtime::Threads& threads, std::shared_ptr<Services> services, Counter revision) {
  auto [ask, asked] = Requests::make();
  auto [answer, answers] = Replies::make();
  // The thread's ends travel in a shared box: a std::function must be
  // copyable, the pipe ends are not.
  struct Box {
    Requests::Receiver requests;
    Replies::Sender replies;
  };
  auto box = std::make_shared<Box>(Box{std::move(asked), std::move(answer)});
  try {
    threads.start("rudivedava-assistant-settings",
                  [box, services = std::move(services), revision = std::move(revision)](std::stop_token stop) mutable {
                    // Moving the ends out of the box lets them die when run returns, which is how
                    // the other side learns the worker has gone. The moves also mean this function
                    // can do its work only once.
                    run(stop, std::move(box->requests), std::move(box->replies), std::move(services),
                        std::move(revision));
                  });
  } catch (const std::exception& e) {
    return unexpected(Error(e.what()));
  }
  return Ends{std::move(ask), std::move(answers)};
}

}  // namespace worker

}  // namespace rudivedava::gui::features::assistant::settings
