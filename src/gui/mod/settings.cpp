// The Settings window: opened as the workbench's second window, its content
// built from the workbench, its messages, and the credential-store and
// sign-in work it starts on the window's worker threads.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "gui/elements/sheet.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/window/fit.hpp"
#include "gui/window/window.hpp"
#include "keychain/keychain.hpp"
#include "logins/store/key.hpp"
#include "logins/store/logins.hpp"
#include "updates/check.hpp"
#include "updates/report.hpp"
#include "updates/version.hpp"

namespace rudivedava::gui {

namespace {

using settings::KeysInput;
using settings::UpdatesAction;
namespace checks = ::rudivedava::updates;

class NativeKeys final : public KeyStore {
 public:
  std::optional<std::string> environment(ai::Provider provider) const override {
    for (std::string_view name : ai::key_variables(provider)) {
      const char* value = std::getenv(std::string(name).c_str());
      if (value && *value) return std::string(name);
    }
    return std::nullopt;
  }
  Result<bool> saved(ai::Provider provider) const override {
    auto read = keychain::read_secret(keychain::kAiService, ai::key_account(provider));
    if (!read) return unexpected(std::move(read).error());
    if (!*read) return false;
    sys::zero((*read)->data(), (*read)->capacity());
    return true;
  }
  Result<std::monostate> save(ai::Provider provider, std::string_view key) const override {
    return keychain::store_secret(keychain::kAiService, ai::key_account(provider), key);
  }
  Result<std::monostate> remove(ai::Provider provider) const override {
    return keychain::delete_secret(keychain::kAiService, ai::key_account(provider));
  }
};

// Printable ASCII without white space, 1 to 4096 characters.
bool key_form(std::string_view key) {
  return !key.empty() && key.size() <= keychain::kMaxSecret &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::string_view trimmed_view(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n");
  return t.substr(first, last - first + 1);
}

const KeysInput* keys_input(const Message& m) {
  const auto* carrier = m.get<msg::Measurement>();
  return carrier ? carrier->input.get<KeysInput>() : nullptr;
}

// The release list's host and path, as the explanation names it.
std::string release_list_text() {
  auto url = checks::manifest_url();
  std::string text = url ? url->text : std::string(checks::kManifestUrl);
  if (const auto sep = text.find("://"); sep != std::string::npos) text.erase(0, sep + 3);
  return text;
}

}  // namespace

std::shared_ptr<const KeyStore> native_key_store() { return std::make_shared<NativeKeys>(); }

CredentialAnswer run_credentials(const KeyStore& store, ai::Provider provider, KeyRequest request,
                                 const sys::SecretBuffer* key) {
  CredentialAnswer answer;
  const auto environment = store.environment(provider);
  if (request == KeyRequest::save) {
    const std::string_view typed = key ? trimmed_view(key->view()) : std::string_view{};
    if (!key_form(typed)) {
      answer.failure = "An API key is 1 to 4096 printable characters without spaces.";
      return answer;
    }
    if (auto done = store.save(provider, typed); !done) {
      answer.failure = fmt::format("Could not save the API key: {}", done.error().what());
      return answer;
    }
    answer.confirmation = "API key saved in the OS credential store.";
  } else if (request == KeyRequest::remove) {
    if (auto done = store.remove(provider); !done) {
      answer.failure = fmt::format("Could not remove the saved API key: {}", done.error().what());
      return answer;
    }
    answer.confirmation = environment ? "Saved API key removed. Environment variables still take precedence."
                                      : "Saved API key removed.";
  }
  if (environment) {
    answer.status = fmt::format("Using {} from the environment. It takes precedence over a saved key.", *environment);
    return answer;
  }
  auto saved = store.saved(provider);
  if (!saved) {
    answer.failure = fmt::format("Could not read the OS credential store: {}", saved.error().what());
    return answer;
  }
  answer.status = *saved ? fmt::format("A {} key is saved in the OS credential store.", ai::display_text(provider))
                         : std::string("No saved key. Enter an API key to enable prompt measurements.");
  return answer;
}

bool Workbench::keys_open() const {
  const auto it = prefs.video_analytics.find("keys_open");
  return it != prefs.video_analytics.end() && it->is_boolean() && it->get<bool>();
}

bool Workbench::api_key_entry_open() const {
  // The built-in assistant's key section is not part of this build.
  return keys_open() || keys_requested || key_error.has_value();
}

settings::Model Workbench::settings_model() const {
  settings::Model m;
  m.appearance = prefs.appearance;
  m.ui_scale = prefs.ui_scale;
  m.performance = prefs.performance;
  // The process's decision as it stands: a hint (software rendering, a
  // preview that fell behind) changes it after the setting was applied.
  m.efficiency = efficiency.get().current();
  m.include_simulator = prefs.include_simulator;
  m.auto_start = prefs.auto_start;

  auto& u = m.updates;
  u.settings = update_state.settings;
  if (update_state.last_failure) u.latest_failure = update_state.last_failure->text();
  if (update_state.policy_block) u.policy = update_state.policy_block->value_or("a system policy");
  u.checking = update_state.reply.has_value();
  u.release_list = release_list_text();
  u.wall_now = std::chrono::system_clock::now();

  auto& k = m.keys;
  k.keys_open = keys_open();
  k.keys_requested = keys_requested;
  k.provider = key_provider;
  k.draft = key_draft.view();
  k.draft_blank = trimmed_view(key_draft.view()).empty();
  k.busy = credential_task.has_value();
  k.status = credential_status;
  k.notice = key_notice;
  k.error = key_error;
  const bool open = k.open();
  const bool towards_open = keys_anim.target() >= 0.5f;
  k.openness = towards_open == open ? animated_value(keys_anim, now, motion()) : (open ? 1.0f : 0.0f);

  // A recent camera's sign-in key: its target's own, else that of the
  // address of the known camera it names.
  auto key_of = [this](const std::string& target) -> std::optional<std::string> {
    if (auto k = logins::try_key(target)) return k;
    auto address_of = [&](const types::CameraInfo& info) -> std::optional<std::string> {
      if (info.id == target && info.address) return logins::try_key(*info.address);
      return std::nullopt;
    };
    for (const auto& c : known_cameras)
      if (auto k = address_of(c)) return k;
    for (const auto& c : snapshot.cameras)
      if (auto k = address_of(c.info)) return k;
    return std::nullopt;
  };
  for (const auto& [key, user] : saved_logins)
    m.sign_ins.push_back(settings::name_sign_in(key, user, prefs.recent, key_of));
  return m;
}

ui::Element<Message> Workbench::settings_window_view() const {
  const Palette& palette = Palette::from(theme(*settings_window));
  Sheet s;
  s.title = "Settings";
  s.close_message = msg::ShowSettings{false};
  s.content = settings::view(settings_model(), palette);
  s.palette = palette;
  s.width = 520;
  s.max_height = std::max(settings_size.height - 80, 320.0f);
  s.header_rule = false;
  s.footer = settings::footer(api_key_entry_open(), palette);
  auto root = std::make_unique<ui::Container<Message>>(sheet(std::move(s)));
  root->id = ui::named_id("settings-root");
  root->width = root->height = ui::Length::fill();
  root->align_x = root->align_y = ui::Align::center;
  root->background = palette.background;
  ui::Element<Message> tree = blocked_scope(std::move(root), closing != host::Closing::no);
  tree = blocked_scope(std::move(tree), close_prompt.has_value());
  return keyboard_root(std::move(tree));
}

bool Workbench::settings_window_event(const Message& message, Task& out) {
  const auto* f = message.get<msg::ForWindow>();
  if (!f || !settings_window || f->window != *settings_window) return false;
  // Its size is its own; the main window's layout does not follow it.
  if (const auto* r = f->message->get<msg::MainWindowResized>()) {
    settings_size = {r->width, r->height};
    return true;
  }
  // Tab moves among its own controls, not the main window's behind it.
  if (const auto* n = f->message->get<msg::FocusNext>()) {
    out = focus_next(n->shift).on_window(*settings_window);
    return true;
  }
  return false;
}

Task Workbench::show_settings(bool show) {
  if (!show) {
    key_draft.release();
    settings_shown = false;
    if (screenshot_run) return {};
    const auto id = std::exchange(settings_window, std::nullopt);
    if (!id) return {};
    if (focused_window == id) focused_window.reset();
    last_focused_window = window;
    window_scales.erase(*id);
    const WindowId main = window;
    Task t = Task::step([closed = *id](platform::Shell& shell, const Task::Publish&) { shell.close_window(closed); });
    t.join(Task::focus_window(main));
    return t;
  }
  // One settings window for the whole program.
  if (other_settings_window) return Task::focus_window(*other_settings_window);
  if (settings_window) return Task::focus_window(*settings_window);
  if (settings_opening || has_modal()) return {};
  load_saved_logins();
  if (keys_open() && !credential_status) start_credentials(KeyRequest::status);
  // A screenshot run shows them inside the window, as a sheet.
  if (screenshot_run) {
    settings_shown = true;
    return Task::operation([] { return std::make_unique<FocusById>(sheet_close_id); });
  }
  settings_opening = true;
  return Task::step([scale = prefs::scale_factor(prefs.ui_scale)](platform::Shell& shell, const Task::Publish& publish) {
    platform::WindowSettings w;
    w.title = "Settings";
    w.size = kSheetWindowSize;
    w.interface_scale = scale;
    const WindowId id = shell.open_window(w);
    fit_window(shell, id, scale, std::nullopt);
    publish(msg::WindowOpened{id});
  });
}

void Workbench::start_credentials(KeyRequest request) {
  if (credential_task) return;
  if (!key_store || !workers) {
    key_error = "The OS credential store is not available in this window.";
    return;
  }
  key_error.reset();
  key_notice.reset();
  // The typed key moves into the job; the draft is empty from here on.
  auto key = std::make_shared<sys::SecretBuffer>();
  if (request == KeyRequest::save) *key = std::move(key_draft);
  key_draft.release();
  auto promise = std::make_shared<std::promise<CredentialAnswer>>();
  credential_task = promise->get_future();
  try {
    workers->start("rudivedava-api-credentials",
                   [promise, store = key_store, provider = key_provider, request, key](std::stop_token) {
                     CredentialAnswer a;
                     try {
                       a = run_credentials(*store, provider, request, key.get());
                     } catch (const std::exception& e) {
                       a.failure = e.what();
                     }
                     key->release();
                     promise->set_value(std::move(a));
                   });
  } catch (const std::exception&) {
    credential_task.reset();
    key_error = "Could not start the credential worker.";
  }
}

void Workbench::settings_upkeep() {
  auto ready = [](auto& task) {
    return task && task->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  if (ready(credential_task)) {
    try {
      CredentialAnswer a = credential_task->get();
      if (a.failure) {
        key_error = std::move(a.failure);
      } else {
        credential_status = std::move(a.status);
        key_notice = std::move(a.confirmation);
        key_error.reset();
      }
    } catch (const std::exception&) {
      key_error = "The credential worker stopped.";
    }
    credential_task.reset();
  }
}

Task Workbench::settings_message(const Message& m, bool& handled) {
  handled = true;
  if (const auto* s = m.get<msg::ShowSettings>()) return show_settings(s->show);
  if (const auto* o = m.get<msg::WindowOpened>()) {
    const WindowId id = o->window;
    // A window nobody waits for any more is closed again.
    if (!settings_opening || settings_window)
      return Task::step([id](platform::Shell& shell, const Task::Publish&) { shell.close_window(id); });
    settings_opening = false;
    settings_window = id;
    settings_shown = true;
    last_focused_window = id;
    return Task::focus_window(id);
  }
  if (const auto* a = m.get<msg::SetAppearance>()) {
    if (a->appearance <= static_cast<std::uint8_t>(prefs::Appearance::dark))
      prefs.appearance = static_cast<prefs::Appearance>(a->appearance);
    return {};
  }
  if (const auto* s = m.get<msg::SetInterfaceSize>()) {
    if (s->size <= static_cast<std::uint8_t>(prefs::UiScale::standard)) {
      prefs.ui_scale = static_cast<prefs::UiScale>(s->size);
      zoom.interface_scale = prefs::scale_factor(prefs.ui_scale);
    }
    return {};
  }
  if (const auto* i = m.get<msg::IncludeSimulated>()) {
    prefs.include_simulator = i->include;
    return handle_message(msg::DiscoverCameras{});
  }
  if (const auto* a = m.get<msg::AutoStartLiveView>()) {
    prefs.auto_start = a->on;
    return {};
  }
  if (const auto* u = m.get<msg::Updates>()) {
    switch (static_cast<UpdatesAction>(u->action)) {
      case UpdatesAction::check_now:
        if (update_checker && workers) updates::spawn(update_state, *workers, *update_checker, false);
        return {};
      case UpdatesAction::set_automatic: {
        if (update_state.policy_block) return {};
        try {
          const auto dir = checks::state_dir();
          auto lock = checks::open_lock(dir);
          auto stored = checks::Settings::load(dir);
          stored.automatic = u->flag;
          // Turning checks on starts the daily period now.
          if (u->flag) stored.last_checked = checks::rfc3339(std::chrono::system_clock::now());
          stored.save(dir);
          update_state.settings = std::move(stored);
        } catch (const std::exception& e) {
          set_status("Could not save the update setting", std::string(e.what()), notice::Level::error);
        }
        return {};
      }
      case UpdatesAction::open_release_notes: {
        const auto& outcome = update_state.settings.last_outcome;
        if (!outcome || !outcome->url) return {};
        const auto origin = checks::override_origin();
        if (checks::link_allowed(*outcome->url, origin ? std::optional<std::string_view>(*origin) : std::nullopt))
          open_in_browser(*outcome->url);
        return {};
      }
      case UpdatesAction::show_details: return {};  // the Software Update sheet is not part of this build
    }
    return {};
  }
  if (const auto* f = m.get<msg::ForgetSignIn>()) {
    // The remembered camera stays; the reply comes back through the tick.
    forget_sign_in(f->camera, false);
    return {};
  }
  if (const auto* k = keys_input(m)) {
    const bool busy = credential_task.has_value();
    switch (k->kind) {
      case KeysInput::Kind::set_keys_open:
        if (!prefs.video_analytics.is_object()) prefs.video_analytics = json::Value::object();
        prefs.video_analytics["keys_open"] = k->flag;
        if (!k->flag) {
          keys_requested = false;
          key_error.reset();
        }
        animate_to(keys_anim, now, k->flag ? 1 : 0, motion());
        if (k->flag && settings_window) start_credentials(KeyRequest::status);
        return {};
      case KeysInput::Kind::select_provider:
        if (busy) return {};
        key_provider = k->provider;
        key_draft.release();
        credential_status.reset();
        key_notice.reset();
        start_credentials(KeyRequest::status);
        return {};
      case KeysInput::Kind::edit_key: {
        if (!busy) {
          key_draft.release();
          key_draft = sys::SecretBuffer(k->text);
        }
        // The message's own copy of the text goes too (the update owns it).
        auto& text = const_cast<std::string&>(k->text);
        sys::zero(text.data(), text.capacity());
        text.clear();
        return {};
      }
      case KeysInput::Kind::save_key:
        if (busy || trimmed_view(key_draft.view()).empty()) return {};
        start_credentials(KeyRequest::save);
        return {};
      case KeysInput::Kind::remove_key:
        if (busy) return {};
        key_draft.release();
        start_credentials(KeyRequest::remove);
        return {};
      case KeysInput::Kind::refresh_status:
        if (!busy) start_credentials(KeyRequest::status);
        return {};
    }
    return {};
  }
  handled = false;
  return {};
}

}  // namespace rudivedava::gui
