// The Settings window in the workbench: its context, its window's tree and
// events, and its messages.
#include <algorithm>

#include "gui/features/discovery/discovery.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/lift/lift.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/scrolling.hpp"
#include "gui/workbench/window_layer.hpp"
#include "gui/workbench/workbench.hpp"
#include "logins/store/key.hpp"

namespace rudivedava::gui {

namespace {

namespace feature = features::settings_window;

}  // namespace

feature::Context Workbench::settings_context() const {
  feature::Context c{.prefs = prefs, .saved_logins = sign_in->saved};
  // A recent camera's sign-in key: its target's own, else that of the
  // address of the known camera it names.
  c.key_of = [this](const std::string& target) -> std::optional<std::string> {
    if (auto k = logins::try_key(target)) return k;
    auto address_of = [&](const types::CameraInfo& info) -> std::optional<std::string> {
      if (info.id == target && info.address) return logins::try_key(*info.address);
      return std::nullopt;
    };
    for (const auto& camera : features::discovery::found(*discovery))
      if (auto k = address_of(camera)) return k;
    for (const auto& camera : snapshot.cameras)
      if (auto k = address_of(camera.info)) return k;
    return std::nullopt;
  };
  c.efficiency = efficiency.get().current();
  auto& u = c.updates;
  u.settings = update_checks->settings;
  if (update_checks->last_failure) u.latest_failure = update_checks->last_failure->text();
  if (update_checks->policy_block) u.policy = update_checks->policy_block->value_or("a system policy");
  u.checking = features::update_checks::checking_shown(*update_checks, now);
  c.window = settings_window;
  c.other_window = other_settings_window;
  c.main = window;
  c.screenshot = screenshot_run.has_value();
  c.covered = sheet_covers(*this);
  c.now = now;
  c.wall_now = wall_clock().utc;
  c.motion = motion(*this);
  c.key_store = key_store;
  c.threads = workers.get();
  return c;
}

feature::Model Workbench::settings_model() const {
  feature::Model model = feature::model(*settings, settings_context());
  // The assistant draws its own section; its spinner turns every 120 ms.
  const auto phase = static_cast<std::uint8_t>(pieces::spinner_index(now, booted_at, screenshot_run.has_value()));
  model.assistant = [this, phase](const Palette& p) {
    return embed<msg::SettingsWindow>(assistant_settings_section(p, phase));
  };
  return model;
}

ui::Element<Message> settings_footer(const Workbench& w, const Palette& palette) {
  // Either key section expanded: the prompt measurement keys card, or the
  // AI assistant section.
  const bool key_entry = feature::api_key_entry_open(*w.settings, w.prefs) || assistant_settings_expanded(w);
  return lifted<msg::SettingsWindow>(feature::footer(key_entry, palette));
}

ui::Element<Message> Workbench::settings_window_view() const {
  const Palette& palette = Palette::from(theme(*settings_window));
  Sheet s;
  s.title = "Settings";
  s.close_message = settings_msg(feature::ShowSettings{false});
  s.content = lifted<msg::SettingsWindow>(feature::view(settings_model(), palette));
  s.palette = palette;
  s.width = 520;
  s.max_height = std::max(settings->size.height - 80, 320.0f);
  s.header_rule = false;
  s.footer = settings_footer(*this, palette);
  auto root = std::make_unique<ui::Container<Message>>(sheet(std::move(s)));
  root->id = ui::named_id("settings-root");
  root->width = root->height = ui::Length::fill();
  root->align_x = root->align_y = ui::Align::center;
  root->background = palette.background;
  ui::Element<Message> tree = window_layer::blocked_scope(std::move(root), closing != host::Closing::no);
  tree = window_layer::blocked_scope(std::move(tree), features::sheets::prompting(*sheets));
  return keyboard_root(std::move(tree), edit_request(*this, settings_window.value_or(window)));
}

bool Workbench::settings_window_event(const Message& message, Task& out) {
  const auto* f = message.get<msg::ForWindow>();
  if (!f || !settings_window || f->window != *settings_window) return false;
  // Its size is its own; the main window's layout does not follow it.
  if (const auto* r = f->message->get<msg::MainWindowResized>()) {
    settings->size = {r->width, r->height};
    return true;
  }
  // Tab moves among its own controls, not the main window's behind it.
  if (const auto* n = f->message->get<msg::FocusNext>()) {
    out = lifted<msg::Commands>(features::commands::focus_next(n->shift)).on_window(*settings_window);
    out.join(scrolling::to_focus(*settings_window));
    return true;
  }
  return false;
}

Task Workbench::settings_message(const feature::Msg& m) {
  auto u = feature::update(*settings, m, settings_context());
  Task out = lifted<msg::SettingsWindow>(std::move(u.task));
  // Its focus moves walk its own window's tree, while it has one (the
  // window as it was before the events below).
  if (settings_window) out = std::move(out).on_window(*settings_window);
  u.task = {};
  out.join(deliver<msg::SettingsWindow>(std::move(u)));
  return out;
}

}  // namespace rudivedava::gui
