// The Features column of the workbench: its messages, the feature writes
// and commands it sends to the session, the caches it reads, and the undo
// history of feature edits and camera changes.
#include <algorithm>

#include <fmt/format.h>

#include "error/error.hpp"
#include "gui/keys/keys.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/ui/elements.hpp"

namespace rudivedava::gui {

namespace {

// The kind and feature of an operation as the undo history keeps it.
std::string job_word(const Pending& p) {
  switch (p.job) {
    case Job::set: return "set:" + p.feature.value_or("");
    case Job::execute: return "execute:" + p.feature.value_or("");
    case Job::start: return "start";
    case Job::stop: return "stop";
    default: return "";
  }
}

bool same_batch(const Pending& a, const Pending& b) {
  return a.in_batch && b.in_batch && a.started == b.started && a.job == b.job && a.feature == b.feature;
}

Task focus_widget(const std::string& id) {
  const WidgetId widget = ui::named_id(id);
  return Task::operation([widget] { return std::make_unique<FocusById>(widget); });
}

}  // namespace

inspector::PanelModel Workbench::features_model(std::vector<inspector::PendingChange>& changes) const {
  inspector::PanelModel m;
  const auto* c = selected_camera();
  const auto column = features_column_context(c);
  features::features_column::panel(features_column, column, m);
  m.selected_camera = selection;
  m.search = feature_search;
  m.drafts = feature_drafts;
  m.errors = feature_errors;
  if (c) {
    m.features = *c->features;
    m.kind = c->info.profile.kind;
    m.connected = true;
    m.scanner = m.kind == camera_profile::CameraKind::document_scanner;
    m.streaming = c->streaming;
    m.evidence = c->info.profile.evidence;
    if (c->auto_) m.auto_managed = c->auto_->managed;
    const auto* status = c->auto_ ? &*c->auto_ : nullptr;
    if (inspector::exposure_section_shown(status, true, m.kind, c->info.profile.capabilities)) {
      inspector::ExposureModel e;
      e.status = status;
      features::features_column::exposure_card(features_column, column, e);
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - spinner_origin).count();
      e.spinner_phase = static_cast<std::uint8_t>(since < 0 ? 0 : since / 120 % 8);
      e.features = m.features;
      e.tools = features::picture_tools::offered(tools_context());
      e.histogram_shown = features::picture_tools::histogram_shown(picture_tools);
      e.focus_shown = features::picture_tools::focus_shown(picture_tools);
      m.exposure = e;
    }
  }
  for (const auto& p : pending) {
    if ((p.job != Job::set && p.job != Job::execute) || !p.feature) continue;
    using Kind = inspector::PendingChange::Kind;
    changes.push_back({p.job == Job::set ? Kind::write : Kind::command, p.camera, *p.feature, p.value, p.started});
  }
  m.pending = changes;
  return m;
}

void Workbench::write_feature(const std::string& feature, const std::string& text) {
  const auto* c = selected_camera();
  if (!c) return;
  // A value the feature cannot take never leaves the window.
  for (const auto& f : *c->features) {
    if (f.name != feature) continue;
    try {
      f.validate_input(text);
    } catch (const std::exception& e) {
      feature_errors[feature] = e.what();
      show_notice(e.what(), std::nullopt, notice::Level::error);
      return;
    }
    break;
  }
  try {
    submit(Job::set, selection, session::Set{feature, text}, true, false, false);
    pending.back().feature = feature;
    pending.back().value = text;
    if (!notice_pinned) {
      notice.reset();
      notice_fade.jump(0);
    }
  } catch (const std::exception& e) {
    feature_errors[feature] = e.what();
    show_notice(e.what(), std::nullopt, notice::Level::error);
  }
}

features::features_column::Context Workbench::features_column_context(const session::CameraSnapshot* c) const {
  features::features_column::Context context{.selected = c, .selection = selection, .auto_balance = auto_balance};
  // Switching every camera, or a scene's switch, goes out as the window's own.
  context.window_switching =
      selection && (job_pending(Job::auto_control, selection) || job_pending(Job::manual, selection));
  context.cameras = snapshot.cameras;
  context.now = now;
  context.motion = motion();
  return context;
}

Task Workbench::features_column_message(const features::features_column::Msg& m) {
  auto u = features::features_column::update(features_column, m, features_column_context(), sender());
  // Something new is under way: what was said about the last one goes.
  if (u.said.underway && !notice_pinned) {
    notice.reset();
    notice_fade.jump(0);
  }
  // A fresh reading: what was typed and refused goes.
  if (u.said.texts_cleared) {
    feature_drafts.clear();
    feature_errors.clear();
  }
  if (u.said.reopen) connect_bar_message(features::connect_bar::ReopenNeeded{*u.said.reopen});
  if (u.said.error) set_status(*u.said.error, std::nullopt, notice::Level::error);
  return std::move(u.task).map(features_column_msg);
}

Task Workbench::feature_message(const Message& m, bool& handled) {
  handled = true;
  if (const auto* s = m.get<msg::FeatureSearch>()) {
    feature_search = s->text;
    return {};
  }
  if (const auto* d = m.get<msg::FeatureDraft>()) {
    feature_drafts[d->feature] = d->text;
    feature_errors.erase(d->feature);
    return {};
  }
  if (const auto* a = m.get<msg::CommitFeature>()) {
    if (auto it = feature_drafts.find(a->feature); it != feature_drafts.end()) write_feature(a->feature, it->second);
    return {};
  }
  if (const auto* a = m.get<msg::SubmitFeature>()) {
    if (auto it = feature_drafts.find(a->feature); it != feature_drafts.end()) write_feature(a->feature, it->second);
    return {};
  }
  if (const auto* s = m.get<msg::SetFeature>()) {
    write_feature(s->feature, s->value);
    return {};
  }
  if (const auto* x = m.get<msg::ExecuteFeature>()) {
    if (!selection) return {};
    // Starting and stopping acquisition are the session's own stream operations.
    if (x->feature == "AcquisitionStart" || x->feature == "AcquisitionStop") {
      const bool start = x->feature == "AcquisitionStart";
      if (job_pending(Job::start, selection) || job_pending(Job::stop, selection)) return {};
      if (start) send(Job::start, selection, session::Start{});
      else send(Job::stop, selection, session::Stop{});
      return {};
    }
    try {
      submit(Job::execute, selection, session::Execute{x->feature}, true, false, false);
      pending.back().feature = x->feature;
    } catch (const std::exception& e) {
      feature_errors[x->feature] = e.what();
      show_notice(e.what(), std::nullopt, notice::Level::error);
    }
    return {};
  }
  if (m.is<msg::Undo>()) return undo_redo(true);
  if (m.is<msg::Redo>()) return undo_redo(false);
  handled = false;
  return {};
}

local_history::Snapshot Workbench::local_snapshot() const {
  local_history::Snapshot s;
  s.feature_search = feature_search;
  s.feature_texts = feature_base;
  for (const auto& [name, text] : feature_drafts) s.feature_texts[name] = text;
  s.active_camera = feature_drafts_camera;
  return s;
}

void Workbench::sync(const local_history::Snapshot& s) {
  feature_search = s.feature_search;
  // The texts belong to the camera the snapshot was taken of, loaded or stored.
  std::map<std::string, std::string>* drafts = nullptr;
  const std::map<std::string, std::string>* base = nullptr;
  if (s.active_camera == feature_drafts_camera) {
    drafts = &feature_drafts;
    base = &feature_base;
  } else if (s.active_camera) {
    if (auto it = stored_feature_drafts.find(*s.active_camera); it != stored_feature_drafts.end()) {
      drafts = &it->second.drafts;
      base = &it->second.base;
    }
  }
  if (drafts) {
    // A text equal to the reported value is no draft.
    drafts->clear();
    for (const auto& [name, text] : s.feature_texts) {
      auto b = base->find(name);
      if (b == base->end() || b->second != text) (*drafts)[name] = text;
    }
  }
  apply_camera_selection();
  sync_feature_drafts();
}

void Workbench::record_local_edit(local_history::EditLabel label, std::shared_ptr<local_history::Snapshot> before) {
  auto after = std::make_shared<local_history::Snapshot>(local_snapshot());
  const auto* c = selected_camera();
  const bool scanner = c && c->info.profile.kind == camera_profile::CameraKind::document_scanner;
  if (auto entry = local_history::local_edit(std::move(label.label), label.key, std::move(before), std::move(after),
                                             false, scanner, now))
    history.record(std::move(*entry));
}

bool Workbench::camera_settings_busy() const {
  if (batch_restore) return true;
  return std::any_of(pending.begin(), pending.end(), [](const Pending& p) {
    switch (p.job) {
      case Job::start:
      case Job::stop:
      case Job::set:
      case Job::execute:
      case Job::replay:
      case Job::network_scan: return true;
      default: return false;
    }
  });
}

std::optional<Error> Workbench::submit_replay(const local_history::camera_history::Change& change, bool undo) {
  try {
    submit(Job::replay, change.camera, session::ReplayCameraChange{change.token, undo}, true, false, false);
    pending.back().token = change.token;
    pending.back().replay_undo = undo;
    return std::nullopt;
  } catch (const Error& e) {
    return e;
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

void Workbench::finish_history(bool success, const std::optional<std::string>& batch_message) {
  const auto said = history.finish(success);
  if (batch_message) set_status("Could not restore camera batch", *batch_message, notice::Level::error);
  else if (said) show_notice(*said, std::nullopt, notice::Level::info);
}

Task Workbench::undo_redo(bool undo) {
  // Never while a camera change is still on its way: its entry is not in yet.
  if (!history.idle() || camera_settings_busy()) return {};
  auto entry = history.begin(undo);
  if (!entry) return {};
  if (const auto* l = std::get_if<local_history::Local>(&entry->edit)) {
    const auto focus = l->focus;
    sync(undo ? *l->before : *l->after);
    finish_history(true);
    return focus ? focus_widget(*focus) : Task{};
  }
  if (const auto* c = std::get_if<local_history::CameraChange>(&entry->edit)) {
    if (auto error = submit_replay(c->change, undo)) {
      finish_history(false);
      set_status("Could not restore camera change", error->text(), notice::Level::error);
    }
    return {};
  }
  if (const auto* b = std::get_if<local_history::CameraBatch>(&entry->edit)) {
    auto started = local_history::start_batch(b->changes, undo, [this](const auto& change, bool u) {
      return submit_replay(change, u);
    });
    if (auto* restore = std::get_if<local_history::BatchRestore>(&started)) {
      batch_restore = std::move(*restore);
    } else {
      const auto& outcome = std::get<local_history::BatchOutcome>(started);
      finish_history(outcome.success, outcome.message);
    }
    return {};
  }
  // Destination and full-screen edits are not recorded by this window.
  finish_history(false);
  return {};
}

void Workbench::camera_change_done(const Pending& done, const json::Value* reply,
                                   const std::optional<std::string>& failure) {
  const bool this_camera = !done.camera || done.camera == selection;
  if (done.feature && this_camera) {
    if (failure) {
      feature_errors[*done.feature] = *failure;
    } else {
      feature_errors.erase(*done.feature);
      if (done.job == Job::set) feature_fades.marks[*done.feature] = now;
      // The typed text is now the camera's value; the draft has done its work.
      if (auto d = feature_drafts.find(*done.feature); d != feature_drafts.end() && d->second == done.value)
        feature_drafts.erase(d);
    }
  }
  std::optional<local_history::camera_history::Change> change;
  if (reply) change = local_history::change_of_reply(*reply, job_word(done));
  if (done.in_batch) {
    const bool others = std::any_of(pending.begin(), pending.end(), [&](const Pending& p) { return same_batch(p, done); });
    auto entry = bulk_camera_changes.completed(job_word(done), done.started, std::move(change), others);
    if (!entry) return;
    if (const auto* batch = std::get_if<local_history::CameraBatch>(&entry->edit))
      for (const auto& c : batch->changes) camera_change_states[c.token] = {true, c.last_changed_at_us};
    if (auto* one = std::get_if<local_history::CameraChange>(&entry->edit)) {
      if (auto e = local_history::change_entry(history, one->change, done.started)) history.record(std::move(*e));
      return;
    }
    history.record(std::move(*entry));
    return;
  }
  if (change)
    if (auto e = local_history::change_entry(history, *change, done.started)) history.record(std::move(*e));
}

void Workbench::replay_done(const Pending& done, const json::Value* reply, const std::optional<Error>& failure) {
  if (done.token && reply)
    if (auto state = local_history::replay_state(*reply, *done.token)) camera_change_states[*done.token] = *state;
  // The values the replay put back, shown at once for the camera loaded here.
  if (reply && reply->is_object() && done.camera == feature_drafts_camera) {
    if (auto f = reply->find("features"); f != reply->end() && f->is_array())
      for (const auto& item : *f) {
        if (!item.is_object()) continue;
        auto name = item.find("name");
        if (name == item.end() || !name->is_string()) continue;
        auto value = item.find("value");
        const std::string text =
            value_text(value == item.end() ? std::nullopt : std::optional<json::Value>(*value));
        auto& base = feature_base[name->get<std::string>()];
        if (auto d = feature_drafts.find(name->get<std::string>()); d != feature_drafts.end() && d->second == base)
          d->second = text;
        base = text;
      }
  }
  if (!batch_restore) {
    finish_history(!failure);
    if (failure) set_status("Could not restore camera change", failure->text(), notice::Level::error);
    return;
  }
  auto restore = std::exchange(batch_restore, std::nullopt);
  auto next = local_history::continue_batch(std::move(*restore), failure, [this](const auto& change, bool u) {
    return submit_replay(change, u);
  });
  if (auto* still = std::get_if<local_history::BatchRestore>(&next)) {
    batch_restore = std::move(*still);
    return;
  }
  const auto& outcome = std::get<local_history::BatchOutcome>(next);
  finish_history(outcome.success, outcome.message);
}

}  // namespace rudivedava::gui

namespace rudivedava::gui {

ui::Element<Message> Workbench::features_column_view(const Palette& palette) const {
  // Built only while it shows: a long feature list costs a pass nothing when hidden.
  const auto a = layout_animations();
  if (!selected_camera() || !stage::panel_visible(a.features, a.features_opening)) return nullptr;
  std::vector<inspector::PendingChange> changes;
  auto column = std::make_unique<ui::Container<Message>>(inspector::features_column(features_model(changes)));
  column->background = palette.surface;
  column->height = ui::Length::fill();
  return column;
}

}  // namespace rudivedava::gui
