/*
 * Keeps the window's copy of the assistant settings in step with a worker over two channels.
 * Requests leave through send, which counts them in in_flight; take_replies lowers the count and
 * hands each reply to apply, which updates the tables and the shown status. An edit waits in
 * resting, moves to unsaved when it is passed on, and leaves unsaved once a reply confirms the
 * same values. worker::start asks for a reload only while no request is unanswered and nothing is
 * being edited.
 */
#include "gui/features/assistant/settings.hpp"

#include <cstdlib>

#include "assistant/settings/store.hpp"

namespace rudivedava::gui::features::assistant::settings {

namespace {

// Merges the lambdas given to std::visit into one callable, so that the reply's type picks the
// handler and a reply kind without one fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The count rises only for a request that was handed over, since take_replies lowers it once per
// reply.
bool send(State& s, Request r) {
  if (!s.requests) return false;  // no worker in this build
  s.requests->send(std::move(r));
  ++s.in_flight;
  return true;
}

}  // namespace

void State::mark_key(ProviderId provider, bool saved) {
  rows[provider].key_saved = saved;
  providers[provider].saved_key = saved;
}

void State::provider_entry(std::uint8_t provider, ProviderSettings edited) {
  const ProviderId id = ProviderId::at(provider);
  // Recorded whether or not the send succeeds, so that an edit no worker took still reaches
  // settle_for_close.
  unsaved[id] = edited;
  providers[id] = edited;
  send(*this, request::Save{id, std::move(edited)});
}

void State::request_status() {
  if (!shown || status_check) return;
  // The flag is set only when the request left; set without one, it could hold back every later
  // check.
  if (send(*this, request::Status{selected_provider()})) status_check = true;
}

void State::set_key_input(ProviderId provider, sys::SecretBuffer input) {
  // Assigning zero-fills the buffer it replaces.
  key_inputs[provider] = std::move(input);
}

EnvDefaults State::provider_env() const {
  EnvDefaults d;
  if (const char* p = std::getenv("AWS_PROFILE"); p && *p) d.profile = p;
  if (d.profile)
    if (auto it = profile_regions.find(*d.profile); it != profile_regions.end()) d.region = it->second;
  return d;
}

void State::fields() {
  field_defaults.clear();
  const EnvDefaults env = provider_env();
  if (env.profile) field_defaults["profile"] = *env.profile;
  if (env.region) field_defaults["region"] = *env.region;
}

void State::update(const Input& input, Instant) {
  if (const auto* s = std::get_if<Shown>(&input)) shown = s->shown;
}

void State::apply(Reply r) {
  const ProviderId current = selected_provider();
  std::visit(Overloaded{
                 [&](reply::Loaded& l) {
                   loading = false;
                   // Once loaded, a reply for another revision than the one last asked for, or one
                   // that arrives during a status check or key test, is dropped. loaded_revision
                   // then stays behind, so reload_due can ask again.
                   if (loaded && (l.revision != requested_revision || status_check || key_test)) return;
                   loaded_settings = std::move(l.settings);
                   loaded_revision = l.revision;
                   test.reset();
                   status.reset();
                   key_notice.reset();
                   rows.clear();
                   providers = loaded_settings.providers;
                   for (const auto& [id, p] : providers) rows[id].key_saved = p.saved_key;
                   fields();
                   loaded = true;
                   request_status();
                 },
                 [&](reply::Saved& s) {
                   if (const auto* error = std::get_if<std::string>(&s.result)) {
                     status_text = *error;
                     return;
                   }
                   const auto& saved = std::get<ProviderSettings>(s.result);
                   // Edits A then B of one provider are both sent: the reply for A finds B in
                   // unsaved and leaves it, and the reply for B erases it.
                   if (auto it = unsaved.find(s.provider); it != unsaved.end() && it->second == saved) unsaved.erase(it);
                   if (unsaved.empty()) status_text.reset();
                 },
                 [&](reply::Status& s) {
                   status_check = false;
                   if (s.provider == current) status = std::move(s.status);
                 },
                 [&](reply::ProfileRegion& p) {
                   profile_lookups.erase(p.profile);
                   profile_regions[p.profile] = p.region;
                   if (awaited_profile != p.profile) return;
                   awaited_profile.reset();
                   if (!p.region) return;
                   if (provider_env().profile == p.profile && editing) fields();
                 },
                 [&](reply::KeyChanged& k) {
                   status_check = false;
                   set_key_input(k.provider, std::move(k.key_input));
                   // A failed change leaves the marks as they were; stored and removed set them
                   // for the reply's provider even when another one is selected.
                   if (k.outcome != reply::KeyOutcome::failed) mark_key(k.provider, k.outcome == reply::KeyOutcome::stored);
                   if (k.provider != current) return;
                   if (const auto* error = std::get_if<std::string>(&k.result)) {
                     status_text = *error;
                     return;
                   }
                   status = std::get<CredentialStatus>(k.result);
                   if (k.outcome != reply::KeyOutcome::failed)
                     key_notice = std::string(k.outcome == reply::KeyOutcome::stored ? kKeySaved : kKeyRemoved);
                 },
                 [&](reply::Tested& t) {
                   status_check = false;
                   key_test = false;
                   set_key_input(t.provider, std::move(t.key_input));
                   if (t.success) rows[t.provider].working = true;
                   if (t.provider != current) return;
                   if (t.status) status = std::move(t.status);
                   test = std::move(t.outcome);
                 },
             },
             r);
}

void State::pass_rested_edits(Instant now) {
  for (auto it = resting.begin(); it != resting.end();) {
    if (now - it->second.at < kEditRest) {
      ++it;
      continue;
    }
    // The iterator steps on before its node leaves the map, so it stays valid. An edit exactly 600
    // ms old goes out; one of 599 ms waits.
    auto node = resting.extract(it++);
    provider_entry(node.key(), std::move(node.mapped().settings));
  }
}

void State::take_replies() {
  while (worker) {
    std::optional<Reply> got;
    const auto poll = worker->try_receive(got);
    if (poll == jobs::Channel<Reply>::Poll::empty) return;
    if (poll == jobs::Channel<Reply>::Poll::value) {
      if (in_flight > 0) --in_flight;
      apply(std::move(*got));
      continue;
    }
    // A channel that closes with nothing outstanding ends quietly; only lost requests are
    // reported. Resetting worker below is what leaves the loop.
    if (in_flight > 0) status_text = std::string(kWorkerStopped);
    loaded = loading = false;
    in_flight = 0;
    status_check = key_test = false;
    profile_lookups.clear();
    awaited_profile.reset();
    worker.reset();
    requests.reset();
  }
}

bool settle_for_close(State& s) {
  s.key_inputs.clear();  // each buffer zero-fills as it goes
  s.status_text.reset();
  for (const auto& [provider, settings] : s.unsaved) s.providers.insert_or_assign(provider, settings);
  return !s.unsaved.empty();
}

namespace worker {

bool reload_due(const State& s, std::uint64_t stored_revision) {
  return !s.loading && stored_revision != s.loaded_revision && s.in_flight == 0 && !s.editing;
}

void start(State& s) {
  const std::uint64_t stored = rudivedava::assistant::settings::revision();
  if (!reload_due(s, stored)) return;
  // requested_revision must hold the very number sent, because apply compares the reply with it.
  // Without a worker nothing changes.
  if (send(s, request::Load{stored})) {
    s.loading = true;
    s.requested_revision = stored;
  }
}

}  // namespace worker

}  // namespace rudivedava::gui::features::assistant::settings
