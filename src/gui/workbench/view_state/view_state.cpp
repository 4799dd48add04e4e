/*
 * Copies the window's plain settings into an undo snapshot and writes back those on which two
 * snapshots differ. Both directions walk the same list in each_plain, which pairs a snapshot field
 * with the place the window keeps it, so a value added there is both saved and restored. Values
 * that need converting, the tags and the typed number texts are handled beside that list. Some of
 * the values plain_view records, such as the appearance and the connect address, are not written
 * by put_back_plain.
 */
#include "gui/workbench/view_state/view_state.hpp"

#include <array>
#include <cmath>

#include "login_address/address.hpp"

namespace rudivedava::gui::local_history {

namespace {

// The panel whose field a number kind is.
TypedFields& owner(PlainSettings& s, Num kind) {
  // A kind without a case of its own lands in the limits panel's fields, so a new kind for another
  // panel needs a case here.
  switch (kind) {
    case Num::count:
    case Num::timeout:
    case Num::delay:
    case Num::interval: return s.capture_typed;
    case Num::fps:
    case Num::file_mib: return s.video_typed;
    default: return s.limits_typed;
  }
}

// As the snapshots compare them: a value that stayed NaN did not change.
bool differ(double a, double b) { return !(a == b || (std::isnan(a) && std::isnan(b))); }
bool differ(float a, float b) { return differ(static_cast<double>(a), static_cast<double>(b)); }
template <class T>
bool differ(const T& a, const T& b) {
  // Doubles and floats go to the overloads above. Under this plain comparison a NaN would differ
  // from itself and be written back every time.
  return a != b;
}

// Each plain value: its field in the snapshot and where the window keeps
// it, in one list for both directions.
template <class Visit>
void each_plain(const PlainSettings& s, Visit visit) {
  // The settings are const here, but their members are references, so the visitor still gets
  // writable values; put_back_plain relies on that.
  auto& p = s.prefs;
  visit(&Snapshot::output, p.output);
  visit(&Snapshot::forward_output, p.forward_output);
  visit(&Snapshot::remembered_stream_address, s.other_output);
  visit(&Snapshot::forward_encoder, p.forward_encoder);
  visit(&Snapshot::forward_bitrate, p.forward_bitrate);
  visit(&Snapshot::capture_format, p.format);
  visit(&Snapshot::forward_codec, p.forward_codec);
  visit(&Snapshot::quota_action, p.quota_action);
  visit(&Snapshot::capture_count, p.count);
  visit(&Snapshot::quota_files, p.quota_files);
  visit(&Snapshot::capture_timeout_ms, p.timeout_ms);
  visit(&Snapshot::scan_timeout_ms, p.scan_timeout_ms);
  visit(&Snapshot::retention_days, p.retention_days);
  visit(&Snapshot::schedule_delay_seconds, p.schedule_delay_seconds);
  visit(&Snapshot::forward_fps, p.forward_fps);
  visit(&Snapshot::forward_file_mib, p.forward_file_mib);
  visit(&Snapshot::quota_gib, p.quota_gib);
  visit(&Snapshot::schedule_interval_seconds, p.schedule_interval_seconds);
  visit(&Snapshot::zoom, s.zoom.scale);
  visit(&Snapshot::zoom_to_fit, s.zoom.fit);
  visit(&Snapshot::forward_output_is_stream, s.forward_chosen);
  visit(&Snapshot::retention_enabled, p.retention_enabled);
  visit(&Snapshot::capture_on_schedule, s.on_schedule);
  visit(&Snapshot::storage_panel_open, s.sections.storage_open);
  visit(&Snapshot::capture_options_open, s.sections.capture_options_open);
  visit(&Snapshot::quick_details_open, s.camera_details_open);
  visit(&Snapshot::activity_open, s.activity_open);
  visit(&Snapshot::inspector_open, p.inspector_open);
  visit(&Snapshot::inspector_open_narrow, s.inspector_open_narrow);
  visit(&Snapshot::sidebar_open, p.sidebar_open);
  visit(&Snapshot::sidebar_open_narrow, s.sidebar_open_narrow);
  visit(&Snapshot::image_only, s.image_only);
  visit(&Snapshot::recent, p.recent);
}

std::array<std::string*, 6> tag_texts(prefs::Prefs& p) {
  // The order is the index in the snapshot's tags, for saving and restoring alike. The pointers
  // are good as long as the record is.
  return {&p.tags.label, &p.tags.line, &p.tags.station, &p.tags.part, &p.tags.lot, &p.tags.note};
}

}  // namespace

void plain_view(const PlainSettings& s, Snapshot& into) {
  each_plain(s, [&](auto field, const auto& value) { into.*field = value; });
  const auto& p = s.prefs;
  into.connect_address = logins::strip_userinfo(s.connect_address);
  into.include_simulator = p.include_simulator;
  into.auto_start = p.auto_start;
  into.tab = static_cast<std::uint8_t>(p.tab);
  into.appearance = static_cast<std::uint8_t>(p.appearance);
  into.ui_scale = static_cast<std::uint8_t>(p.ui_scale);
  into.performance = static_cast<std::uint8_t>(p.performance);
  const auto tags = tag_texts(s.prefs);
  for (std::size_t i = 0; i < tags.size(); ++i) into.tags[i] = *tags[i];
  // Cleared first, so that a text gone since the snapshot was last filled does not linger in it.
  into.num_texts.clear();
  for (const auto* typed : {&s.capture_typed, &s.video_typed, &s.limits_typed})
    for (const auto& [kind, text] : *typed) into.num_texts[std::string(num_name(kind))] = text;
}

bool put_back_plain(PlainSettings& s, const Snapshot& from, const Snapshot& to) {
  // The test is between the two snapshots, not against the present value: where both hold 5 and
  // the window now has 8, the 8 stays.
  each_plain(s, [&](auto field, auto& value) {
    if (differ(from.*field, to.*field)) value = to.*field;
  });
  auto& p = s.prefs;
  // Only 1 means the forward tab; any other number gives the capture tab.
  if (from.tab != to.tab) p.tab = to.tab == 1 ? prefs::Tab::forward : prefs::Tab::capture;
  // Tags: each one that differs.
  const auto tags = tag_texts(p);
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (from.tags[i] != to.tags[i]) *tags[i] = to.tags[i];
  // The number fields as typed: each that differs, set or gone.
  for (const Num kind : all_nums) {
    const std::string name(num_name(kind));
    const auto a = from.num_texts.find(name), b = to.num_texts.find(name);
    const bool in_a = a != from.num_texts.end(), in_b = b != to.num_texts.end();
    // Skips a field that neither snapshot has or whose text is equal in both. The check of in_a
    // comes first so that an end iterator is never read.
    if (in_a == in_b && (!in_a || a->second == b->second)) continue;
    if (in_b) owner(s, kind)[kind] = b->second;
    else owner(s, kind).erase(kind);
  }
  // The zoom has already been written by the list above; the result only tells the caller that it
  // changed.
  return differ(from.zoom, to.zoom) || from.zoom_to_fit != to.zoom_to_fit;
}

}  // namespace rudivedava::gui::local_history
