#include "gui/features/sign_in/sign_in.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "gui/format/format.hpp"
#include "gui/jobs/oneshot.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "logins/store/key.hpp"
#include "match/match.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::features::sign_in {

namespace {

// A save's or forget's answer as the sheet's message, on the interface
// thread; nothing when the job ended without one.
BasicTask<Msg> job_answer(jobs::OneShot<Reply>::Receiver receiver) {
  auto reply = std::make_shared<jobs::OneShot<Reply>::Receiver>(std::move(receiver));
  return BasicTask<Msg>::step([reply](platform::Shell& shell, const BasicTask<Msg>::Publish& publish) {
    reply->on_ready([&shell, publish](std::optional<Reply> r) {
      if (!r) return;
      Msg m = std::visit([](auto& answer) { return Msg(std::move(answer)); }, *r);
      shell.post([publish, m = std::move(m)]() mutable { publish(std::move(m)); });
    });
  });
}

// A save's answer, as job_answer gives it; and SaveWaiting once, when the
// store has not answered within kStoreWait: a store that must first be
// unlocked asks for its password in a prompt of its own, often behind the
// window, and the person would otherwise hear nothing until it is answered.
BasicTask<Msg> save_answer(jobs::OneShot<Reply>::Receiver receiver, std::string key) {
  auto reply = std::make_shared<jobs::OneShot<Reply>::Receiver>(std::move(receiver));
  return BasicTask<Msg>::step([reply, key = std::move(key)](platform::Shell& shell, const BasicTask<Msg>::Publish& publish) {
    struct Watch {
      bool answered = false;
      std::optional<platform::Shell::TimerId> timer;
    };
    auto watch = std::make_shared<Watch>();
    const auto stop = [&shell, watch] {
      if (watch->timer) shell.stop_timer(*std::exchange(watch->timer, std::nullopt));
    };
    watch->timer = shell.start_timer(kStoreWait, [stop, watch, publish, key] {
      stop();
      if (!watch->answered) publish(SaveWaiting{key});
    });
    reply->on_ready([&shell, publish, watch, stop](std::optional<Reply> r) {
      std::optional<Msg> m;
      if (r) m = std::visit([](auto& answer) { return Msg(std::move(answer)); }, *r);
      shell.post([publish, watch, stop, m = std::move(m)]() mutable {
        watch->answered = true;
        stop();
        if (m) publish(std::move(*m));
      });
    });
  });
}

// The store's list as Loaded, on the interface thread; a read that ended
// without answering reads as an empty list.
BasicTask<Msg> loaded_answer(jobs::OneShot<std::map<std::string, std::string>>::Receiver receiver) {
  auto reply = std::make_shared<jobs::OneShot<std::map<std::string, std::string>>::Receiver>(std::move(receiver));
  return BasicTask<Msg>::step([reply](platform::Shell& shell, const BasicTask<Msg>::Publish& publish) {
    reply->on_ready([&shell, publish](std::optional<std::map<std::string, std::string>> saved) {
      shell.post([publish, m = Msg(Loaded{saved.value_or(std::map<std::string, std::string>{})})]() mutable {
        publish(std::move(m));
      });
    });
  });
}

Notice saved_failure(std::string_view why) {
  return {
      fmt::format("Connected, but the sign-in couldn't be saved: {}", why), std::nullopt, {}, notice::Level::warning};
}

Update save(const Context& context, std::string key, logins::Login login) {
  Update u;
  if (!context.store || !context.workers) return u;
  auto [answer, reply] = jobs::OneShot<Reply>::make();
  const std::string waiting_for = key;
  try {
    sign_in::save(*context.workers, *context.store, std::move(key), std::move(login), std::move(answer));
  } catch (const std::exception& e) {
    events::say(u.events, saved_failure(e.what()));
    return u;
  }
  u.task = save_answer(std::move(reply), waiting_for);
  return u;
}

Update saved(State& state, const Saved& m) {
  Update u;
  if (m.error) {
    events::say(u.events, saved_failure(*m.error));
    return u;
  }
  state.saved[m.key] = m.user;
  events::say(u.events, Notice{fmt::format("Signed in to {}. Saved on this computer.", notice_name(m.key)),
                               std::nullopt,
                               {},
                               notice::Level::info});
  return u;
}

Update forgot(State& state, const Forgot& m, const Context& context) {
  Update u;
  if (m.error) {
    events::say(u.events, Notice{"Could not forget the saved sign-in", *m.error, {}, notice::Level::error});
  } else {
    state.saved.erase(m.key);
    events::say(u.events, Notice{m.address_too ? fmt::format("Forgot {} and its saved sign-in.", notice_name(m.key))
                                               : fmt::format("Removed the saved sign-in for {}.", notice_name(m.key)),
                                 std::nullopt,
                                 {},
                                 notice::Level::info});
  }
  // Read back either way: another window may have changed the store, and
  // after a failure what it holds is not known.
  u.task = reload(state, context).task;
  return u;
}

Update submit(Sheet& s, const Context& context) {
  Update u;
  if (!submit_allowed(s)) return u;
  auto [login, refusal] = validate(s.user, s.password.view());
  s.password.clear();
  s.password_edited = false;
  if (!login) {
    s.error = std::string(refusal);
    return u;
  }
  s.signing_in = true;
  s.error.reset();
  const bool remember = s.remember && context.store && !carries_token(s.address);
  u.events.push_back(Connect{s.address, std::move(*login), remember});
  return u;
}

}  // namespace

Update update(State& state, const Msg& message, const Context& context) {
  // The jobs answer whether or not the sheet is open; the sheet's own
  // controls count only while it is.
  return match::match(
      message, [&](const Saved& m) -> Update { return saved(state, m); },
      [&](const SaveWaiting& m) -> Update {
        Update u;
        events::say(u.events,
                    Notice{fmt::format("Connected to {}. Saving the sign-in waits for the credential store.",
                                       notice_name(m.key)),
                           std::string("If the credential store asks for its password, answer it; its window may be "
                                       "behind this one."),
                           {},
                           notice::Level::info});
        return u;
      },
      [&](const Forgot& m) -> Update { return forgot(state, m, context); },
      [&](const Loaded& m) -> Update {
        state.loading = false;
        if (!state.fixed) state.saved = m.saved;
        if (std::exchange(state.load_again, false)) return reload(state, context);
        return {};
      },
      [&](const User& u) -> Update {
        if (state.sheet && !state.sheet->signing_in) state.sheet->user = u.text;
        return {};
      },
      [&](const PasswordEdit& p) -> Update {
        if (!state.sheet || state.sheet->signing_in) return {};
        Sheet& s = *state.sheet;
        s.password = sys::SharedSecret(p.text.view());  // the old bytes are zeroed as their last share goes
        s.password_edited = true;
        return {};
      },
      [&](const Remember& r) -> Update {
        if (state.sheet && !state.sheet->signing_in) state.sheet->remember = r.on;
        return {};
      },
      [&](const Cancel&) -> Update {
        if (!state.sheet) return {};
        Update u;
        // The attempt runs on, but a refusal no longer reopens the sheet and
        // a success saves nothing.
        if (state.sheet->signing_in) u.events.push_back(Dismissed{state.sheet->address});
        state.sheet.reset();
        return u;
      },
      [&](const Submit&) -> Update {
        if (!state.sheet) return {};
        return submit(*state.sheet, context);
      });
}

std::string login_key(const Context& context, std::string_view address) {
  if (logins::try_key(address)) return std::string(address);
  // A camera named by its id or serial signs in under the address its
  // family keeps sign-ins under (an ONVIF camera's own id).
  auto kept_under = [&](const types::CameraInfo& c) -> std::optional<std::string> {
    if (c.id != address && c.serial != address) return std::nullopt;
    return context.families.describe(c).sign_in_address;
  };
  for (const auto& c : context.known)
    if (auto kept = kept_under(c)) return *std::move(kept);
  for (const auto& c : context.snapshot.cameras)
    if (auto kept = kept_under(c.info)) return *std::move(kept);
  return std::string(address);
}

std::optional<std::string> saved_user(const State& state, const Context& context, std::string_view address) {
  const auto key = logins::try_key(login_key(context, address));
  if (!key) return std::nullopt;
  const auto it = state.saved.find(*key);
  if (it == state.saved.end()) return std::nullopt;
  return it->second;
}

Update reload(State& state, const Context& context) {
  Update u;
  if (state.fixed) return u;
  if (!context.store || !context.workers) {
    state.saved.clear();
    return u;
  }
  if (state.loading) {
    state.load_again = true;
    return u;
  }
  auto [answer, reply] = jobs::OneShot<std::map<std::string, std::string>>::make();
  try {
    read_saved(*context.workers, *context.store, std::move(answer));
  } catch (const std::exception&) {
    // Nothing started: the list stays as it was.
    return u;
  }
  state.loading = true;
  u.task = loaded_answer(std::move(reply));
  return u;
}

Update forget(State&, const Context& context, std::string key, bool address_too) {
  Update u;
  if (!context.store || !context.workers) return u;
  auto [answer, reply] = jobs::OneShot<Reply>::make();
  try {
    sign_in::forget(*context.workers, *context.store, std::move(key), address_too, std::move(answer));
  } catch (const std::exception&) {
    // Nothing started, nothing changed: the row stays for another try.
    return u;
  }
  u.task = job_answer(std::move(reply));
  return u;
}

void refused(State& state, const Context& context, const Refusal& refusal, const Error& error) {
  const std::string& address = refusal.camera;
  const std::string key = login_key(context, address);
  const auto word = types::error_transport_code(error);
  if (logins::is_auth_error(error)) {
    if (refusal.dismissed) return;
    Sheet sheet;
    sheet.address = key;
    // Whom to ask for: the name already in the sheet, the one typed in
    // the address, the saved one, or one saved for the same host.
    if (state.sheet && state.sheet->address == key) sheet.user = state.sheet->user;
    else if (refusal.address_user) sheet.user = *refusal.address_user;
    else if (auto saved = saved_user(state, context, address)) sheet.user = *saved;
    else {
      const std::string origin = address_origin(key);
      for (const auto& [saved_key, user] : state.saved)
        if (address_origin(saved_key) == origin) {
          sheet.user = user;
          break;
        }
    }
    if (word == "auth_rejected") {
      if (refusal.login_supplied) sheet.error = std::string(kRejected);
      else sheet.saved_rejected = true;
    }
    state.sheet = std::move(sheet);
    return;
  }
  if (state.sheet && state.sheet->address == key) {
    state.sheet->signing_in = false;
    state.sheet->error = format::window_words(refusal.said.value_or(error.text()));
    state.sheet->password_edited = false;
  }
}

Update connected(State& state, const Context& context, const std::string& camera,
                 std::optional<logins::Login> to_save) {
  const std::string key = login_key(context, camera);
  if (state.sheet && state.sheet->address == key) state.sheet.reset();
  if (!to_save) return {};
  logins::Login login = std::move(*to_save);
  to_save.reset();
  // An address that yields no key is not saved, and nothing is said.
  if (auto saved_key = logins::try_key(key)) return save(context, std::move(*saved_key), std::move(login));
  return {};
}

void connect_not_sent(State& state) {
  if (state.sheet) state.sheet->signing_in = false;
}

Update upkeep(State& state) {
  if (!state.sheet || !std::exchange(state.sheet->focus_pending, false)) return {};
  const WidgetId target = state.sheet->user.empty() ? user_field_id : password_field_id;
  Update u;
  u.task = BasicTask<Msg>::operation([target] { return std::make_unique<FocusById>(target); });
  return u;
}

void show_sheet(State& state, Sheet sheet) {
  state.fixed = true;
  state.sheet = std::move(sheet);
}

void show_saved(State& state, std::map<std::string, std::string> saved) {
  state.fixed = true;
  state.saved = std::move(saved);
}

}  // namespace rudivedava::gui::features::sign_in
