/*
 * Gives the undo and redo history its JSON form and works out the status a journal's entries
 * amount to. The status is read from a document value or from text, and both ways end in the same
 * record. status_of picks the two labels with latest_change and then takes over the entries, so
 * the labels agree with the list at the moment it is built.
 */
#include "replies/history.hpp"

#include <algorithm>

#include "json/fields.hpp"

namespace rudivedava::replies {

namespace {

using json::Omit;
using json::Presence;

// An entry without "last_changed_at_us" reads with time 0, so latest_change ranks it behind
// entries in the same state that have a later time.
constexpr json::Field<CameraHistoryEntry> kEntryFields[] = {
    json::field<&CameraHistoryEntry::token>("token"),
    json::field<&CameraHistoryEntry::label>("label"),
    json::field<&CameraHistoryEntry::applied>("applied"),
    json::field<&CameraHistoryEntry::created_at_ms>("created_at_ms"),
    json::field<&CameraHistoryEntry::last_changed_at_us>("last_changed_at_us", Presence::defaulted),
    json::field<&CameraHistoryEntry::feature>("feature", Presence::optional),
    json::field<&CameraHistoryEntry::kind>("kind"),
    json::field<&CameraHistoryEntry::setting_changes>("setting_changes"),
};
constexpr json::Record<CameraHistoryEntry> kEntry{"struct CameraHistoryEntry", kEntryFields, json::Unknown::skip,
                                                  json::Positional::fewer};

constexpr json::Field<CameraHistoryStatus> kStatusFields[] = {
    json::field<&CameraHistoryStatus::undo>("undo", Presence::optional),
    json::field<&CameraHistoryStatus::redo>("redo", Presence::optional),
    json::field<&CameraHistoryStatus::entries>("entries", Presence::defaulted),
};
constexpr json::Record<CameraHistoryStatus> kStatus{"struct CameraHistoryStatus", kStatusFields,
                                                    json::Unknown::skip, json::Positional::fewer};

constexpr json::Field<ChangeSummary> kChangeFields[] = {
    json::field<&ChangeSummary::camera>("camera"),
    json::field<&ChangeSummary::label>("label"),
    json::field<&ChangeSummary::last_changed_at_us>("last_changed_at_us"),
    json::field<&ChangeSummary::token>("token"),
};
constexpr json::Record<ChangeSummary> kChange{"struct ChangeSummary", kChangeFields, json::Unknown::skip};

}  // namespace

const json::Record<CameraHistoryEntry>& record_of(const CameraHistoryEntry*) { return kEntry; }
const json::Record<CameraHistoryStatus>& record_of(const CameraHistoryStatus*) { return kStatus; }
const json::Record<ChangeSummary>& record_of(const ChangeSummary*) { return kChange; }

CameraHistoryStatus CameraHistoryStatus::read(const json::In& in) { return json::read_record(in, kStatus); }

// The parser hands its input to read, so text and document values are held to the same rules.
CameraHistoryStatus CameraHistoryStatus::from_text(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

void CameraHistoryStatus::write(json::Writer& w) const { json::write_record(w, *this, kStatus); }

json::Value status_json(const CameraHistoryStatus& status) { return json::record_value(status, kStatus); }

std::uint32_t setting_changes(std::optional<std::size_t> listed) {
  if (!listed) return 0;
  // The clamp comes before the cast, which would otherwise wrap 4,294,967,296 to 0. A list of 0
  // gives 1, so that 0 keeps meaning that no list exists; 5 stays 5.
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(*listed, 1, 4294967295u));
}

// With A applied at 100, B applied at 200 and C undone at 300, undo names B and redo names C. With
// no entry in a state, its label stays unset.
CameraHistoryStatus status_of(std::vector<CameraHistoryEntry> entries) {
  CameraHistoryStatus s;
  if (const auto* u = latest_change(entries, Move::undo)) s.undo = u->label;
  if (const auto* r = latest_change(entries, Move::redo)) s.redo = r->label;
  // Moved only now, because u and r point into entries and the searches need the full list; the
  // labels were copied out above.
  s.entries = std::move(entries);
  return s;
}

}  // namespace rudivedava::replies
