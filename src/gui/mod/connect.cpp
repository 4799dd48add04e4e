// Connecting by typed address: the field's edits and Enter, the file check
// of a padded text, the plan line and its own file check, the failures kept
// per address; and the tick's log alert and update check stages.
#include <algorithm>
#include <future>

#include <fmt/format.h>

#include "gui/format/format.hpp"
#include "gui/mod/log.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/sidebar/plan.hpp"
#include "gui/sidebar/probe.hpp"
#include "transport/gige/family.hpp"
#include "hint/unicode.hpp"

namespace rudivedava::gui {

namespace {

using namespace std::chrono_literals;

constexpr auto kPlanRest = 300ms;
// Newly found cameras light up this far apart, the fifth and later together.
constexpr auto kHighlightStagger = 40ms;

std::string trimmed(std::string_view text) { return std::string(hint::trim_white_space(text)); }

// Every occurrence, scanning on after each replacement: a replacement that
// holds the text it replaces (an address without a sign-in part is its own
// redacted form) is not met again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

}  // namespace

void Workbench::connect_entered_address() {
  const std::string text = connect_address;
  const std::string bare = trimmed(text);
  const bool under_way = std::any_of(pending.begin(), pending.end(), [&](const Pending& p) {
    return p.sign_in_address && (*p.sign_in_address == text || *p.sign_in_address == bare);
  });
  if (under_way || text.empty()) return;
  if (bare == text) {
    address_probe.reset();
    apply_sign_in(text);
    return;
  }
  if (address_probe && address_probe->address == text && address_probe->camera == snapshot.active_camera) return;
  AddressProbe probe{sidebar::probe_file(*workers, text), text, snapshot.active_camera};
  address_probe = std::move(probe);
}

void Workbench::connect_failed_at_launch(const launch::ConnectFailure& failure) {
  const std::string& address = failure.camera;
  std::pair<std::string, std::optional<logins::Login>> split{address, std::nullopt};
  try {
    split = logins::split_userinfo(address);
  } catch (const std::exception&) {
    // Named as given; its failure says what is wrong with it.
  }
  // The field holds the address, unless it carries a sign-in part.
  if (!split.second) address_edited(address);
  std::promise<json::Value> refused;
  refused.set_exception(std::make_exception_ptr(failure.error));
  Pending p;
  p.job = Job::connect;
  p.camera = split.first;
  p.started = now;
  p.outcome = refused.get_future();
  p.sign_in_address = address;
  if (split.second) {
    p.login_supplied = true;
    p.address_user = split.second->user;
  }
  pending.push_back(std::move(p));
}

void Workbench::drop_stale_address_probe() {
  if (!address_probe) return;
  const bool keep = closing == host::Closing::no && !close_prompt && !image_only && !settings_window &&
                    !settings.shown && !has_modal() &&
                    address_probe->address == connect_address && address_probe->camera == snapshot.active_camera;
  if (!keep) address_probe.reset();
}

void Workbench::apply_sign_in(const std::string& address, std::optional<logins::Login> login, bool remember) {
  connect_failures.erase(trimmed(address));
  std::pair<std::string, std::optional<logins::Login>> split;
  try {
    split = logins::split_userinfo(address);
  } catch (const std::exception& e) {
    // The sign-in part does not read: said without its text.
    connect_failures[address] = {e.what(), now};
    shake.marks[trimmed(address)] = now;
    set_status(fmt::format("Could not connect: {}", e.what()), std::nullopt, notice::Level::error);
    return;
  }
  const std::string camera = split.first;
  std::optional<std::string> address_user;
  if (split.second) address_user = split.second->user;
  session::Connect c;
  c.camera = camera;
  c.timeout_ms = prefs.timeout_ms;
  // Only a sign-in typed into the sheet is ever remembered.
  std::optional<logins::Login> to_save;
  if (remember && login) to_save = *login;
  c.login = login ? std::move(login) : std::move(split.second);
  const bool supplied = c.login.has_value();
  const std::size_t before = pending.size();
  send(Job::connect, camera, std::move(c), false);
  if (pending.size() == before) return;
  Pending& p = pending.back();
  p.sign_in_address = address;
  p.login_supplied = supplied;
  p.address_user = std::move(address_user);
  p.sign_in_to_save = std::move(to_save);
}

void Workbench::address_edited(std::string text) {
  connect_failures.erase(trimmed(connect_address));
  connect_address = std::move(text);
  connect_edited_at = now;
  connect_plan_address = connect_address;
  connect_plan = plan_for(trimmed(connect_address));
}

std::optional<std::string> Workbench::plan_for(std::string_view bare) const {
  FileState file = FileState::not_probed;
  if (plan_probe_result && plan_probe_result->first == bare)
    file = plan_probe_result->second ? FileState::a_file : FileState::not_a_file;
  return connect_plan_text(bare, known_cameras, file, families.get());
}

std::string Workbench::note_connect_failure(const Pending& done, std::string failure) {
  if (!done.sign_in_address) return failure;
  // The session names the camera without its sign-in part; should any
  // text still carry it, it is cut before the window keeps or shows it.
  const std::string& typed = *done.sign_in_address;
  replace_all(failure, typed, format::redacted_url(typed));
  if (const auto scheme = typed.find("://"); scheme != std::string::npos) {
    const std::string_view authority = std::string_view(typed).substr(scheme + 3, typed.find('/', scheme + 3) - scheme - 3);
    if (const auto at_sign = authority.rfind('@'); at_sign != std::string_view::npos)
      replace_all(failure, authority.substr(0, at_sign + 1), "[redacted]@");
  }
  connect_failures[trimmed(typed)] = {failure, now};
  shake.marks[trimmed(typed)] = now;
  return failure;
}

void Workbench::connect_upkeep() {
  // A highlight ends its time after it starts (one starting later stays).
  std::erase_if(welcome_highlights.marks, [&](const auto& mark) {
    return now >= mark.second && now - mark.second >= welcome_highlights.fade;
  });
  // 1. The submitted address's file check.
  if (address_probe) {
    bool ended = false;
    if (auto is_file = sidebar::poll(address_probe->answer, ended)) {
      const std::string address = *is_file ? address_probe->address : trimmed(address_probe->address);
      address_probe.reset();
      const bool under_way = std::any_of(pending.begin(), pending.end(),
                                         [&](const Pending& p) { return p.sign_in_address == address; });
      if (!address.empty() && !under_way) apply_sign_in(address);
    } else if (ended) {
      address_probe.reset();
      set_status("Could not check the camera file path",
                 "The filesystem worker stopped. Submit the address again to retry.", notice::Level::error);
    }
  }
  const std::string_view bare = hint::trim_white_space(connect_address);
  // 2. Newly found cameras light up one after another.
  std::size_t fresh = 0;
  for (const auto& c : known_cameras)
    if (!discovered_ids_seen.count(c.id))
      welcome_highlights.marks[c.id] = now + kHighlightStagger * std::min<std::size_t>(fresh++, 4);
  if (fresh > 0 || known_cameras.size() != discovered_ids_seen.size()) {
    discovered_ids_seen.clear();
    for (const auto& c : known_cameras) discovered_ids_seen.insert(c.id);
    if (!bare.empty()) connect_plan = plan_for(bare);
  }
  // 3. The plan's file check.
  bool answered_now = false;
  if (plan_probe) {
    bool ended = false;
    if (auto is_file = sidebar::poll(plan_probe->answer, ended)) {
      plan_probe_result = std::pair{plan_probe->text, *is_file};
      answered_now = plan_probe->text == bare;
      plan_probe.reset();
    } else if (ended) {
      plan_probe.reset();
    }
  }
  // 4. A text that may be a file is checked once it has rested.
  if (!connect_plan && !bare.empty() && connect_edited_at && now - *connect_edited_at >= kPlanRest && !plan_probe &&
      hint::trim_white_space(connect_plan_address) == bare && !(plan_probe_result && plan_probe_result->first == bare))
    plan_probe = PlanProbe{sidebar::probe_file(*workers, std::string(bare)), std::string(bare)};
  // 5. The plan line with the check's answer.
  if (answered_now) connect_plan = plan_for(bare);
  std::erase_if(shake.marks, [&](const auto& mark) { return now - mark.second >= shake.fade; });
  // 6. A camera listed under a failed address has connected since.
  if (!connect_failures.empty())
    for (const auto& c : snapshot.cameras)
      for (const std::string* key : {&c.info.id, &c.info.serial})
        connect_failures.erase(*key);
  if (!connect_failures.empty())
    for (const auto& c : snapshot.cameras)
      if (c.info.address) connect_failures.erase(*c.info.address);
  // 7. The issues line lights up when warnings first appear.
  if (!discovery_warnings.empty() && !warnings_shown)
    welcome_highlights.marks[std::string(welcome::kIssuesMark)] = now;
  warnings_shown = !discovery_warnings.empty();
  // 8. The welcome hint shows again the next time no camera is connected.
  if (snapshot.active_camera) welcome_dismissed = false;
  // 9. A camera that went is no longer to be connected again.
  std::erase_if(reopen_needed, [&](const std::string& id) {
    return std::none_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                        [&](const session::CameraSnapshot& c) { return c.info.id == id; });
  });
}

sidebar::StatusLine Workbench::connect_status() const {
  const std::string bare = trimmed(connect_address);
  sidebar::StatusInputs in;
  in.address = bare;
  in.checking = (plan_probe && plan_probe->text == bare) || address_probe.has_value();
  if (auto it = connect_failures.find(bare); it != connect_failures.end()) in.failure = &it->second;
  in.plan = &connect_plan;
  in.checked = &plan_probe_result;
  in.edited_at = connect_edited_at;
  in.now = now;
  return sidebar::status_line(in);
}

sidebar::BarModel Workbench::connect_bar_model() const {
  sidebar::BarModel m;
  m.address = connect_address;
  m.status = connect_status();
  if (!efficient()) m.shake = sidebar::shake_offset(fade_level(shake, trimmed(connect_address), now));
  if (auto it = connect_failures.find(trimmed(connect_address)); it != connect_failures.end())
    m.failure = it->second.message;
  // The network scan helps where GigE Vision cameras are, or were tried.
  const auto gige = [this](const types::CameraInfo& c) { return capabilities(c).network_scan; };
  bool gige_tried = false;
  for (const auto& [address, failure] : connect_failures) {
    const auto plan = connect_plan_text(address, known_cameras, FileState::not_probed, families.get());
    gige_tried = gige_tried || transport::gige::is_selector(address) || (plan && plan->starts_with("Will try GigE Vision")) ||
                 std::any_of(known_cameras.begin(), known_cameras.end(), [&](const types::CameraInfo& c) {
                   return gige(c) && (c.id == address || c.serial == address);
                 });
  }
  m.scanning = job_pending(Job::network_scan, std::nullopt);
  m.network_scan = std::any_of(known_cameras.begin(), known_cameras.end(), gige) ||
                   std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                               [&](const session::CameraSnapshot& c) { return gige(c.info); }) ||
                   gige_tried || m.scanning;
  m.session_name = session_name;
  m.session_copied = copied_recently(sidebar::session_command(session_name));
  if (!connect_failures.empty()) {
    m.camera_access_denied = sidebar::camera_access_denied(connect_failures);
    m.usb_fix = sidebar::usb_access_fix(connect_failures, known_cameras);
    m.usb_fix_copied = m.usb_fix && copied_recently(*m.usb_fix);
  }
  return m;
}

void Workbench::log_upkeep() {
  const bool in_view = activity_open && !image_only;
  if (log_alert_pass && log_alert_pass->panel_in_view == in_view && log_alert_pass->logs == snapshot.logs) {
    // Equal entries, perhaps a new copy: share the newest.
    if (!log_alert_pass->logs.shares(snapshot.logs)) log_alert_pass->logs = snapshot.logs;
    return;
  }
  activity_alert = log_alert(snapshot.logs, in_view, seen_log_keys);
  log_alert_pass = LogAlertPass{snapshot.logs, in_view};
}

void Workbench::update_upkeep() {
  updates::Busy busy;
  busy.notice_shown = notice.has_value();
  busy.own_pending = !pending.empty();
  busy.modal = close_prompt.has_value();
  // Only a release waiting, or a check's reply that may bring one, asks
  // whether anything forwards.
  if (update_state.pending || update_state.reply)
    busy.forwarding = snapshot.forwarding.has_value() ||
                      std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                                  [](const session::CameraSnapshot& c) { return c.forwarding.has_value(); });
  if (auto text = updates::tick(update_state, now, booted_at, busy, *workers, update_checker.get()))
    show_notice(std::move(*text), std::nullopt, notice::Level::info);
}

}  // namespace rudivedava::gui
