/*
 * Drives the settings section from the window's side: update takes inputs, changes the form's
 * state and sends requests, while poll sends rested edits and applies the worker's replies. An
 * edit waits in pending, moves to saving when queued, and is forgotten when a reply confirms the
 * same settings. The flags checking, testing and loading are raised before a send and lowered by
 * the reply or a failed send. The shared revision counter moves on when a typed key must not come
 * back, so that one returned late is dropped. A connection test may wait for a region lookup
 * before start_test runs.
 */
#include "gui/features/assistant/settings/settings.hpp"

#include <algorithm>
#include <utility>

#include "assistant/provider/catalogue.hpp"
#include "match/match.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::assistant::settings {

namespace {

namespace rp = rudivedava::assistant::provider;

bool is(ProviderId p, std::string_view id) { return p.id() == id; }

// The first of the variables that holds a value.
std::optional<std::string> from_env(const std::map<std::string, std::string>& env,
                                    std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (auto it = env.find(std::string(n)); it != env.end()) return it->second;
  return std::nullopt;
}

// A value already there wins, and an empty one counts as missing. Calls in a row therefore give an
// order of precedence: for Vertex's location the form, then GOOGLE_CLOUD_LOCATION, then "global".
void fill(std::optional<std::string>& value, std::optional<std::string> from) {
  if (!value || value->empty()) value = std::move(from);
}

// The view may point into the settings passed in, so it is good only as long as they live.
std::string_view model_or_fallback(ProviderId p, const ProviderSettings& s) {
  return s.model ? std::string_view(*s.model) : rp::entry(p).default_model;
}

// The settings with their missing connection values taken from the
// environment; Ollama's host may itself be a problem.
std::variant<ProviderSettings, Problems> with_environment(ProviderId p, ProviderSettings s,
                                                           const std::map<std::string, std::string>& env) {
  if (is(p, "vertex")) {
    fill(s.project, from_env(env, {"GOOGLE_CLOUD_PROJECT"}));
    fill(s.location, from_env(env, {"GOOGLE_CLOUD_LOCATION"}));
    fill(s.location, std::string("global"));
  } else if (is(p, "bedrock")) {
    fill(s.region, from_env(env, {"AWS_REGION", "AWS_DEFAULT_REGION"}));
    fill(s.profile, from_env(env, {"AWS_PROFILE"}));
  } else if (is(p, "azure")) {
    fill(s.endpoint, from_env(env, {"AZURE_OPENAI_ENDPOINT"}));
  } else if (is(p, "cloudflare")) {
    fill(s.account_id, from_env(env, {"CLOUDFLARE_ACCOUNT_ID"}));
  } else if (is(p, "ollama") && !s.base_url) {
    if (auto host = from_env(env, {"OLLAMA_HOST"})) {
      auto made = rp::ollama_host(*host);
      if (auto* problems = std::get_if<Problems>(&made)) return std::move(*problems);
      s.base_url = std::get<std::string>(std::move(made));
    }
  }
  return s;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void normalise(ProviderId p, ProviderSettings& s) {
  if (s.base_url) s.base_url = rp::normalize_url(*s.base_url);
  if (s.endpoint) {
    s.endpoint = rp::normalize_url(*s.endpoint);
    if (is(p, "azure")) {
      // At most one suffix goes: host/openai/v1 becomes host, while host/openai/openai/v1 keeps
      // host/openai because of the break.
      for (std::string_view suffix : {"/openai/v1", "/openai"})
        if (ends_with(*s.endpoint, suffix)) {
          s.endpoint->resize(s.endpoint->size() - suffix.size());
          break;
        }
    }
  }
  // Only ASCII letters are lowered, whatever the locale: AB12 becomes ab12 and other bytes stay.
  if (s.account_id)
    std::transform(s.account_id->begin(), s.account_id->end(), s.account_id->begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
}

}  // namespace

std::optional<std::string>& field_value(ProviderSettings& s, Field f) {
  switch (f) {
    case Field::model: return s.model;
    case Field::base_url: return s.base_url;
    case Field::endpoint: return s.endpoint;
    case Field::account_id: return s.account_id;
    case Field::gateway_id: return s.gateway_id;
    case Field::region: return s.region;
    case Field::profile: return s.profile;
    case Field::project: return s.project;
    case Field::location: break;
  }
  return s.location;
}

// The cast only lets both forms share one switch; the other overload writes nothing and the result
// is const again.
const std::optional<std::string>& field_value(const ProviderSettings& s, Field f) {
  return field_value(const_cast<ProviderSettings&>(s), f);
}

// Cleared text becomes none rather than an empty string, because model_or_fallback takes the
// catalogue's default only for a model that is absent.
void apply_field(ProviderSettings& s, Field f, std::string text) {
  auto& v = field_value(s, f);
  if (text.empty())
    v.reset();
  else
    v = std::move(text);
}

std::string_view field_key(Field f) {
  // Indexed by the field's number, so the texts must stay in the order of Field's enumerators.
  constexpr std::string_view keys[] = {"model",      "base_url", "endpoint", "account_id", "gateway_id",
                                       "region",     "profile",  "project",  "location"};
  return keys[static_cast<std::size_t>(f)];
}

bool valid_key(std::string_view key) {
  // From 1 to 4096 bytes of printable ASCII without the space: a key pasted with a line break or a
  // blank in it is refused.
  if (key.empty() || key.size() > 4096) return false;
  return std::all_of(key.begin(), key.end(), [](unsigned char c) { return c >= 0x21 && c <= 0x7E; });
}

bool State::ready_for_quick_command() const {
  // A passed test alone is not enough, since edits still resting or unconfirmed may differ from
  // what is stored. A save that failed stays in saving and keeps this false.
  return test && test->passed() && loaded && !checking && !testing && !loading && in_flight == 0 && pending.empty() &&
         saving.empty();
}

ProviderSettings State::stored(ProviderId p) const {
  // Looked up with find, as a provider without an entry must read as defaults without gaining one.
  auto it = settings.providers.find(p);
  return it == settings.providers.end() ? ProviderSettings{} : it->second;
}

ProviderSettings State::selected_settings() const { return stored(effective()); }

void State::wipe_key() { key.clear(); }

void State::clear_key() {
  // Advancing the counter makes restore_key refuse a key the worker still holds, so a late reply
  // cannot refill a cleared field.
  revision->fetch_add(1);
  wipe_key();
  test_profile.reset();
}

std::uint64_t next_stamp() {
  // One counter for the whole process, so two states do not share a stamp; the first is 1. Relaxed
  // order is enough because only the distinct number matters.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void State::update(const Input& in, Instant now) {
  stamp = next_stamp();
  // A provider is chosen and tested once the settings are loaded and no
  // check or test runs; the fields, choices and key also wait for a
  // provider that has them (the on-device model has none).
  const auto may_choose = [&] { return loaded && !busy(); };
  const auto may_edit = [&] { return may_choose() && effective() != kOnDevice; };
  match::match(
      in,
      [&](const input::DetailsToggled& d) { details_open = d.expand; },
      // A test that does not answer can always be given up.
      [&](const input::CancelTest&) {
        // Only the flag is raised here; testing stays set until the Tested reply comes and its
        // handler reads the flag.
        if (testing && test_cancel) test_cancel->store(true);
      },
      [&](const input::Open& o) {
        const bool was = expanded();
        open = o.expand;
        ensure_loaded();
        if (!o.expand) {
          revision->fetch_add(1);
          wipe_key();
          test_profile.reset();
        } else if (!was) {
          // Forgotten on reopening, since an unforced request_region skips a profile whose answer
          // is already known.
          profile_regions.clear();
          request_status();
        }
      },
      // The assistant opens the Quick Command itself, once the section is
      // ready for it.
      [](const input::OpenQuickCommand&) {},
      [&](const input::ProviderSelected& p) {
        if (!may_choose()) return;
        // Flushed before the provider changes, because queue_save decides whether a save also
        // selects its provider by comparing with settings.provider.
        flush_edits();
        settings.provider = p.provider;
        clear_key();
        status.reset();
        test_requested = false;
        revision->fetch_add(1);
        // The choice counts as an edit, so it goes to be saved without a field being touched,
        // provided the settings pass validation.
        record_edit(now);
        request_status();
      },
      [&](const input::FieldEdited& f) {
        if (!may_edit()) return;
        apply_field(settings.providers[effective()], f.field, f.text);
        record_edit(now);
      },
      [&](const input::ModelChosen& m) {
        if (!may_edit()) return;
        apply_field(settings.providers[effective()], Field::model, m.model);
        record_edit(now);
      },
      [&](const input::VisionChosen& v) {
        if (!may_edit()) return;
        settings.providers[effective()].vision = v.vision;
        record_edit(now);
      },
      [&](const input::EffortChosen& e) {
        if (!may_edit()) return;
        settings.providers[effective()].effort = e.effort;
        record_edit(now);
      },
      [&](const input::KeyEdited& k) {
        if (!may_edit()) return;
        key = sys::SharedSecret(k.text);  // the edit's own bytes, not a copy
        confirmation.reset();
        notice.reset();
        test.reset();
        test_profile.reset();
      },
      [&](const input::SaveKey&) {
        if (!may_edit() || !valid_key(key.view())) return;
        test_profile.reset();
        // Edits go ahead of the key in the same channel instead of waiting out their rest.
        flush_edits();
        confirmation.reset();
        notice.reset();
        test.reset();
        checking = true;
        // A key no worker takes is wiped with the request.
        if (!send(request::Store{effective(), selected_settings(), key.take(), revision->load()})) checking = false;
      },
      [&](const input::RemoveKey&) {
        if (!may_edit()) return;
        flush_edits();
        clear_key();
        confirmation.reset();
        notice.reset();
        test.reset();
        checking = true;
        if (!send(request::Remove{effective(), selected_settings()})) checking = false;
      },
      [&](const input::TestConnection& t) {
        if (!may_choose()) return;
        test_requested = true;
        test_vision = t.vision;
        test.reset();
        notice.reset();
        // Bedrock without a region needs the profile's region first. The test then starts from the
        // Region reply, also when a lookup of that profile was already on its way and
        // request_region sends nothing.
        if (auto profile = region_profile(); profile && !detached) {
          test_profile = *profile;
          request_region(true);
        } else {
          start_test();
        }
      });
}

void State::set_visible(bool shown) {
  if (shown == visible) return;
  if (shown) {
    ensure_loaded();
    visible = true;
    revision->fetch_add(1);
    request_status();
    return;
  }
  visible = false;
  revision->fetch_add(1);
  wipe_key();
  test_profile.reset();
}

void State::load_if_changed() {
  const std::uint64_t count = services ? services->revision() : 0;
  if (loaded && count == loaded_revision) return;
  if (!worker) {
    Result<worker::Ends> started =
        services && threads ? worker::start(*threads, services, revision) : unexpected(Error("no worker threads"));
    if (!started) {
      notice = std::string(kWorkerNotStarted);
      return;
    }
    worker.emplace(std::move(*started));
  }
  loading = true;
  // The edit count travels with the load so that the reply shows whether the form changed
  // meanwhile.
  if (!send(request::Load{count, edits})) loading = false;
}

void State::request_status() {
  // Asked first because the region has its own conditions and may be looked up while a status
  // check runs.
  request_region(false);
  if (!loaded || loading || !visible || !settings.provider || !expanded() || checking || detached) return;
  checking = true;
  if (!send(request::Status{*settings.provider, revision->load(), stored(*settings.provider)})) checking = false;
}

void State::request_region(bool force) {
  if (!loaded || !visible || !expanded() || detached) return;
  const auto profile = region_profile();
  if (!profile || region_lookups.contains(*profile)) return;
  if (!force && profile_regions.contains(*profile)) return;
  // Entered before the send and taken out if it fails; a leftover entry would block later lookups
  // of the profile.
  region_lookups.insert(*profile);
  if (!send(request::Region{*profile})) region_lookups.erase(*profile);
}

void State::record_edit(Instant now) {
  ++edits;
  const ProviderId p = effective();
  ProviderSettings copy = stored(p);
  test.reset();
  status.reset();
  confirmation.reset();
  notice.reset();
  test_profile.reset();
  // Editing under a provider also chooses it, which makes queue_save send it as the selected one.
  settings.provider = p;
  // Settings that fail their check are not saved; the fields say why.
  if (ProviderSettings::validate(copy, p).empty()) {
    rest_edit(p, std::move(copy), now);
  } else {
    // An earlier valid edit still at rest goes too; otherwise it would be saved while the form
    // shows something else.
    pending.erase(p);
  }
  request_region(false);
}

void State::rest_edit(ProviderId p, ProviderSettings s, Instant at) {
  // Each edit restarts its provider's wait. With a rest of 600 ms and edits at 0 and 300 ms,
  // first_save_at stays at 600; save_rested then finds nothing due and moves it to 900.
  pending.insert_or_assign(p, std::pair{std::move(s), at});
  first_save_at = std::min(first_save_at, at + kEditRest);
}

void State::save_rested(Instant now) {
  // Collected first, because erasing from pending inside the loop over it would invalidate the
  // loop.
  std::vector<ProviderId> due;
  Instant next = Instant::max();
  for (const auto& [p, entry] : pending) {
    // An edit time later than now counts as age zero, so that edit keeps waiting.
    const auto age = entry.second > now ? Instant::duration::zero() : now - entry.second;
    if (age >= kEditRest) due.push_back(p);
    else next = std::min(next, entry.second + kEditRest);
  }
  first_save_at = next;
  for (const ProviderId p : due) {
    ProviderSettings s = std::move(pending.at(p).first);
    pending.erase(p);
    queue_save(p, s);
  }
}

void State::flush_edits() {
  auto all = std::exchange(pending, {});
  for (const auto& [p, entry] : all) queue_save(p, entry.first);
}

void State::queue_save(ProviderId p, const ProviderSettings& s) {
  // Noted even if the send fails, so that flush_for_close can queue it again.
  saving.insert_or_assign(p, s);
  send(request::Save{p, s, settings.provider == p});
}

bool State::send(Request r) {
  if (detached) return false;
  if (!worker || !worker->requests.send(std::move(r))) {
    notice = std::string(kWorkerGone);
    return false;
  }
  ++in_flight;
  return true;
}

void State::poll(Instant now) {
  save_due(now);
  while (worker) {
    // Taken without waiting, and without a clock read on every tick.
    auto [got, r] = worker->replies.try_recv();
    if (got == worker::Replies::Receiver::Status::timeout) break;
    if (got == worker::Replies::Receiver::Status::closed) {
      if (in_flight != 0) notice = std::string(kWorkerStopped);
      // The flags are dropped because no reply will lower them now. With loaded false, this poll
      // does not ask for a reload itself; opening or showing the section does.
      loaded = loading = checking = testing = false;
      in_flight = 0;
      region_lookups.clear();
      test_profile.reset();
      worker.reset();
      break;
    }
    // Lowered before the reply is applied, as applying it may send a request that counts for
    // itself.
    if (in_flight > 0) --in_flight;
    apply_reply(std::move(*r));
  }
  if (loaded) ensure_loaded();
}

// A key sent at revision 7, for example, is dropped when closing the section has meanwhile raised
// the counter to 8.
void State::restore_key(ProviderId p, std::optional<HeldKey> returned) {
  if (!returned) return;
  // Only into the same field: shown, same provider, nothing moved on.
  if (visible && p == effective() && returned->revision == revision->load()) {
    wipe_key();
    key = std::move(returned->key);
  }
  // Otherwise the buffer zero-fills as it goes.
}

// Set in baseline too, so that a stored or removed key makes no difference between the form and
// what was loaded.
void State::mark_key(ProviderId p, bool saved) {
  stamp = next_stamp();
  settings.providers[p].saved_key = saved;
  baseline[p].saved_key = saved;
}

void State::apply_reply(Reply reply) {
  stamp = next_stamp();
  std::visit(
      Overloaded{
          [&](reply::Loaded& l) {
            loading = false;
            // A load sent at edit 4 and answered after edit 5 would overwrite the newer form, so
            // it is dropped; the first load is taken regardless. loaded_revision keeps its old
            // value, which leaves a changed revision due for loading.
            if (loaded && (l.edits != edits || busy())) return;
            settings = std::move(l.snapshot.settings);
            loaded_revision = l.revision;
            test.reset();
            status.reset();
            confirmation.reset();
            details_open = false;
            baseline = settings.providers;
            env_credentials = std::move(l.snapshot.env_credentials);
            env_names = std::move(l.snapshot.env_names);
            env_values = std::move(l.snapshot.env_values);
            notice.reset();
            for (const auto& w : l.snapshot.warnings) notice = notice ? *notice + " " + w : w;
            // Must precede the request, which is refused until the settings are loaded.
            loaded = true;
            request_status();
          },
          [&](reply::Saved& s) {
            if (s.error) {
              notice = std::move(s.error);
              return;
            }
            // A newer save of the same provider stays in flight.
            if (auto it = saving.find(s.provider); it != saving.end() && it->second == s.settings) saving.erase(it);
            if (saving.empty()) notice.reset();
          },
          [&](reply::Status& s) {
            checking = false;
            if (s.provider == effective()) status = std::move(s.status);
          },
          [&](reply::Region& r) {
            region_lookups.erase(r.profile);
            // Finding no region is an answer too: field_problems reports an absent entry as still
            // checking and an entry without a region as missing.
            profile_regions.insert_or_assign(r.profile, r.region);
            if (test_profile != r.profile) return;
            test_profile.reset();
            // The profile is worked out again because the settings may have changed during the
            // lookup; the waiting test starts only if this is still the one needed.
            if (r.region && region_profile() == r.profile && visible) start_test();
          },
          [&](reply::Key& k) {
            checking = false;
            restore_key(k.provider, std::move(k.returned));
            if (k.outcome != KeyOutcome::failed) {
              // The marks follow the reply's provider even when another is now selected; the
              // status and notices below do not.
              mark_key(k.provider, k.outcome == KeyOutcome::stored);
              key_changed = {k.provider, k.outcome == KeyOutcome::stored};
            }
            if (k.provider != effective()) return;
            if (k.outcome == KeyOutcome::failed) {
              notice = std::move(k.error);
              return;
            }
            status = std::move(k.status);
            confirmation = std::string(k.outcome == KeyOutcome::stored ? kKeySaved : kKeyRemoved);
            if (k.mark_error) notice = std::move(k.mark_error);
          },
          [&](reply::Tested& t) {
            checking = testing = false;
            // Read before the flag is let go. A cancelled test shows no outcome, even if it passed
            // in the meantime.
            const bool cancelled = test_cancel && test_cancel->load();
            const bool vision_test = std::exchange(test_vision, false);
            test_cancel.reset();
            restore_key(t.provider, std::move(t.returned));
            if (t.stored) {
              mark_key(t.provider, true);
              key_changed = {t.provider, true};
            }
            if (t.provider != effective()) return;
            if (t.status) status = std::move(t.status);
            if (cancelled) {
              test.reset();
              confirmation = std::string(kTestCancelled);
              return;
            }
            test = std::move(t.outcome);
            // The model reads images, but under Auto they still stay off
            // until its support is known: the setting is the person's.
            if (vision_test && test->passed() &&
                stored(t.provider).vision.value_or(rudivedava::assistant::provider::VisionSetting::automatic) !=
                    rudivedava::assistant::provider::VisionSetting::on)
              confirmation = std::string(kVisionPassed);
          },
      },
      reply);
}

// Names the profile whose region must be looked up, or none when a region is known, the settings
// are invalid or Bedrock is not chosen. With neither region nor profile in the form,
// AWS_PROFILE=dev gives dev, no AWS_PROFILE gives default, and a set AWS_REGION gives none.
std::optional<std::string> State::region_profile() const {
  if (settings.provider != kBedrock) return std::nullopt;
  ProviderSettings s = stored(kBedrock);
  fill(s.region, from_env(env_values, {"AWS_REGION", "AWS_DEFAULT_REGION"}));
  fill(s.profile, from_env(env_values, {"AWS_PROFILE"}));
  if (!ProviderSettings::validate(s, kBedrock).empty()) return std::nullopt;
  normalise(kBedrock, s);
  if (s.region && !s.region->empty()) return std::nullopt;
  return s.profile && !s.profile->empty() ? *s.profile : std::string("default");
}

// Works on a copy in stages that stop at the first problem: environment filled in, validated,
// normalised, the looked-up region put in, validated again, endpoints built. The endpoints
// themselves are discarded, as only their problems matter here.
Problems State::field_problems() const {
  const ProviderId p = effective();
  ProviderSettings s = stored(p);
  if (settings.provider) {
    auto filled = with_environment(p, std::move(s), env_values);
    if (auto* problems = std::get_if<Problems>(&filled)) return std::move(*problems);
    s = std::get<ProviderSettings>(std::move(filled));
  }
  if (auto problems = ProviderSettings::validate(s, p); !problems.empty()) return problems;
  normalise(p, s);
  if (auto profile = region_profile()) {
    auto it = profile_regions.find(*profile);
    if (it == profile_regions.end()) return {SettingsError{"region", std::string(kRegionChecking)}};
    if (!it->second) return {SettingsError{"region", std::string(kRegionMissing)}};
    s.region = *it->second;
  }
  if (auto problems = ProviderSettings::validate(s, p); !problems.empty()) return problems;
  auto made = rp::endpoints(p, s, model_or_fallback(p, s));
  if (auto* problems = std::get_if<Problems>(&made)) return std::move(*problems);
  return {};
}

void State::start_test() {
  if (!field_problems().empty()) return;
  // An empty field is allowed and sends no key along; a typed key must be valid.
  if (!key.empty() && !valid_key(key.view())) return;
  flush_edits();
  testing = true;
  test.reset();
  notice.reset();
  std::optional<HeldKey> taken;
  if (!key.empty()) taken = HeldKey{key.take(), revision->load()};
  checking = taken.has_value();
  // A new flag for each test, so that cancelling an earlier one does not reach this one.
  test_cancel = std::make_shared<std::atomic<bool>>(false);
  if (!send(request::Test{effective(), selected_settings(), std::move(taken), test_vision, test_cancel}))
    checking = testing = false;
}

bool flush_for_close(State& s, FlushSlot slot, std::chrono::milliseconds bound) {
  s.wipe_key();
  // A test under way gives up, so that the worker comes to the saves.
  if (s.test_cancel) s.test_cancel->store(true);
  // Noted before flush_edits empties pending: those providers are sent there, and the loop below
  // must not send them twice.
  std::set<ProviderId> noted;
  for (const auto& [p, entry] : s.pending) noted.insert(p);
  s.flush_edits();
  // Saves sent earlier whose confirmation has not come go once more.
  auto unconfirmed = std::exchange(s.saving, {});
  // Runs over the exchanged copy because queue_save adds to saving during the loop.
  for (const auto& [p, settings] : unconfirmed)
    if (!noted.contains(p)) s.queue_save(p, settings);
  // Here the slot has not been handed on, and false tells the caller that no answer will come.
  if (!s.worker || s.detached || !s.threads) return false;
  auto answer = std::make_shared<FlushAnswer>(std::move(slot));
  if (!s.send(request::Flush{answer})) return false;
  try {
    // Waits off the calling thread, at most for the bound, and sends the time-out text if the wait
    // fails. The captures are copies because this function may return first.
    s.threads->start("rudivedava-assistant-settings-flush", [answer, bound](std::stop_token stop) {
      if (!answer->wait(bound, stop)) answer->send(std::string(kFlushTimedOut));
    });
  } catch (const std::exception&) {
    // Without the bound the worker's own answer still comes.
  }
  return true;
}

}  // namespace rudivedava::gui::features::assistant::settings
