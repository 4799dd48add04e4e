#include "gui/features/features_column/features_column.hpp"

#include <algorithm>
#include <utility>

#include "camera/failures.hpp"
#include "gui/inspector/exposure.hpp"
#include "gui/inspector/panel.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui::features::features_column {

namespace {

// Sends the operation for the selected camera; a refusal to queue it is
// said at once.
template <session::Operation T>
Update send_auto(State& state, const std::string& camera, const T& fields, bool balance_change,
                 const completion::Sender& sender) {
  Update u;
  try {
    u.task = completion::send(sender, fields, session::Call{.camera = camera},
                              [camera, balance_change](completion::Answer<T> a) -> Msg {
                                return AutoAnswered{camera, balance_change, std::move(a)};
                              });
    u.said.underway = true;
    state.auto_under_way.push_back({camera, balance_change});
  } catch (const std::exception& e) {
    u.said.error = e.what();
  }
  return u;
}

// The answer for the camera ends the first of its operations of that kind.
Update auto_answered(State& state, const AutoAnswered& a) {
  auto& list = state.auto_under_way;
  const auto it = std::find_if(list.begin(), list.end(), [&](const AutoUnderWay& u) {
    return u.camera == a.camera && u.balance_change == a.balance_change;
  });
  if (it != list.end()) list.erase(it);
  Update u;
  if (a.reply) return u;
  u.said.error = a.reply.error().text();
  if (a.reply.error().has(camera::reopen_code)) u.said.reopen = a.camera;
  return u;
}

// Reads the selected camera's features again; a refusal to queue it is
// said at once.
Update refresh(State& state, const std::string& camera, const completion::Sender& sender) {
  Update u;
  u.said.texts_cleared = true;
  try {
    u.task = completion::send(sender, session::Features{}, session::Call{.camera = camera},
                              [camera](completion::Answer<session::Features> a) -> Msg {
                                if (!a) return FeaturesRead{camera, unexpected(std::move(a).error())};
                                return FeaturesRead{camera, std::move(a->features)};
                              });
    u.said.underway = true;
    state.reading.push_back(camera);
  } catch (const std::exception& e) {
    u.said.error = e.what();
  }
  return u;
}

Update features_read(State& state, const FeaturesRead& r) {
  if (auto it = std::find(state.reading.begin(), state.reading.end(), r.camera); it != state.reading.end())
    state.reading.erase(it);
  Update u;
  if (r.features) return u;
  u.said.error = r.features.error().text();
  if (r.features.error().has(camera::reopen_code)) u.said.reopen = r.camera;
  return u;
}

// The balance dragged to the target is written when the drag ends.
Update release(State& state, const Context& context, const completion::Sender& sender) {
  state.dragging = false;
  const auto* c = context.selected;
  Update u;
  if (c && c->auto_ && state.balance_draft != c->auto_->balance && !auto_busy(state, context) && context.selection)
    u = send_auto(state, *context.selection, session::Auto{state.balance_draft}, true, sender);
  return u;
}

}  // namespace

bool sent_for(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.auto_under_way.begin(), state.auto_under_way.end(),
                     [&](const AutoUnderWay& u) { return !camera || u.camera == *camera; }) ||
         std::any_of(state.reading.begin(), state.reading.end(),
                     [&](const std::string& c) { return !camera || c == *camera; });
}

void note_feature_list(State& state, const Context& context) {
  static const std::vector<genicam::FeatureInfo> none;
  static const session::FeatureList no_list;
  const auto* c = context.selected;
  const auto& selection = context.selection;
  const auto& features = c ? *c->features : none;
  const auto kind = c ? c->info.profile.kind : camera_profile::CameraKind::unknown;
  const session::FeatureList& list = c ? c->features : no_list;
  if (!list || list != state.indexed || kind != state.index.kind) {
    if (!state.index.fits(features, kind)) state.index = inspector::FeatureIndex::build(features, kind);
    state.indexed = list;
  }
  // Only the records of other cameras are checked against the session's.
  bool others = false, own = false;
  for (const auto& record : state.idle_writable) (selection && record.first == *selection ? own : others) = true;
  // The record only grows: a list already read while idle adds nothing.
  const bool idle = c && !c->streaming;
  const bool read_already = idle && list && list == state.idle_noted && selection == state.idle_noted_camera;
  // Nothing to drop and nothing to read: the record stays as it is.
  if (!others && own && (read_already || (c && c->streaming))) return;
  std::vector<std::string> ids;
  if (others) {
    ids.reserve(context.cameras.size());
    for (const auto& camera : context.cameras) ids.push_back(camera.info.id);
  }
  inspector::note_idle_writable(state.idle_writable, selection, c && c->streaming,
                                read_already ? std::span<const genicam::FeatureInfo>{} : std::span(features), ids);
  if (idle && !read_already) {
    state.idle_noted_camera = selection;
    state.idle_noted = list;
  }
}

void panel(const State& state, const Context& context, inspector::PanelModel& model) {
  model.index = &state.index;
  model.open_categories = state.open_categories;
  model.shown_more = state.shown_more;
  model.camera_details_open = state.camera_details_open;
  model.refreshing = !state.reading.empty();
  if (context.selection)
    if (auto it = state.idle_writable.find(*context.selection); it != state.idle_writable.end())
      model.idle_writable = &it->second;
}

inspector::OpenSections restore_open_sections(State& state, std::span<const std::string> ids) {
  inspector::OpenSections restored;
  inspector::restore_open_sections(ids, restored);
  state.open_categories.insert(restored.open_categories.begin(), restored.open_categories.end());
  state.camera_details_open = state.camera_details_open || restored.camera_details_open;
  restored.open_categories.clear();
  return restored;
}

std::vector<std::string> open_sections(const State& state, const inspector::OpenSections& p) {
  std::vector<std::string> out;
  for (const auto& c : state.open_categories) out.push_back("features:" + c);
  for (const auto& [word, open] : {std::pair{"camera-details", state.camera_details_open},
                                   {"capture-options", p.capture_options_open},
                                   {"automatic-capture", p.automatic_capture_open},
                                   {"video-settings", p.video_settings_open},
                                   {"capture-tags", p.capture_tags_open},
                                   {"dataset", p.dataset_open},
                                   {"storage", p.storage_open},
                                   {"record-location", p.record_location_open}})
    if (open) out.emplace_back(word);
  std::stable_sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void scene_open_camera_details(State& state) { state.camera_details_open = true; }

bool auto_busy(const State& state, const Context& context) {
  return context.selection && (context.window_switching || sent_for(state, context.selection));
}

bool auto_switching(const State& state, const Context& context) {
  if (!context.selection) return false;
  return context.window_switching ||
         std::any_of(state.auto_under_way.begin(), state.auto_under_way.end(),
                     [&](const AutoUnderWay& u) { return u.camera == *context.selection && !u.balance_change; });
}

void follow_camera(State& state, const Context& context) {
  const auto* c = context.selected;
  const bool on = c && c->auto_;
  // Mostly both stay where they are.
  const float mode = on ? 1 : 0, changes = state.changes_open ? 1 : 0;
  if (state.mode_anim.target() != mode || state.changes_anim.target() != changes) {
    animate_to(state.mode_anim, context.now, mode, context.motion);
    animate_to(state.changes_anim, context.now, changes, context.motion);
  }
  if (on && !state.dragging && !auto_busy(state, context)) state.balance_draft = c->auto_->balance;
}

void exposure_card(const State& state, const Context& context, inspector::ExposureModel& card) {
  card.busy = auto_busy(state, context);
  card.switching = auto_switching(state, context);
  card.balance_draft = state.balance_draft;
  card.changes_open = state.changes_open;
  card.changes_openness = animated_value(state.changes_anim, context.now, context.motion);
  card.mode_position = animated_value(state.mode_anim, context.now, context.motion);
}

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender) {
  if (const auto* e = std::get_if<ExpandAll>(&message)) {
    if (e->expand) {
      for (const auto& [name, members] : state.index.groups) state.open_categories.emplace(name);
    } else {
      state.open_categories.clear();
      state.shown_more.clear();
    }
    return {};
  }
  if (const auto* t = std::get_if<ToggleCategory>(&message)) {
    if (state.open_categories.erase(t->category)) state.shown_more.erase(t->category);
    else state.open_categories.insert(t->category);
    return {};
  }
  if (const auto* m = std::get_if<ShowMore>(&message)) {
    state.shown_more.insert(m->category);
    return {};
  }
  if (std::holds_alternative<ToggleCameraDetails>(message)) {
    state.camera_details_open = !state.camera_details_open;
    return {};
  }
  if (std::holds_alternative<RefreshFeatures>(message)) {
    if (!context.selection) return {};
    return refresh(state, *context.selection, sender);
  }
  if (const auto* r = std::get_if<FeaturesRead>(&message)) return features_read(state, *r);
  Update u;
  const auto* c = context.selected;
  if (const auto* s = std::get_if<SetAuto>(&message)) {
    if (!c || !context.selection || auto_busy(state, context) || s->on == c->auto_.has_value()) return {};
    if (s->on) u = send_auto(state, *context.selection, session::Auto{context.auto_balance}, false, sender);
    else u = send_auto(state, *context.selection, session::Manual{false}, false, sender);
  } else if (const auto* d = std::get_if<AutoTargetDrag>(&message)) {
    state.balance_draft = d->target;
    state.dragging = true;
  } else if (std::holds_alternative<AutoTargetRelease>(message)) {
    u = release(state, context, sender);
  } else if (const auto* t = std::get_if<AutoTargetSet>(&message)) {
    state.balance_draft = t->target;
    u = release(state, context, sender);
  } else if (std::holds_alternative<ToggleAutoChanges>(message)) {
    state.changes_open = !state.changes_open;
  } else if (const auto* a = std::get_if<AutoAnswered>(&message)) {
    u = auto_answered(state, *a);
  }
  follow_camera(state, context);
  return u;
}

}  // namespace rudivedava::gui::features::features_column
