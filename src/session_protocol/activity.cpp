/*
 * Maps activity records and the capture job inside them to JSON and back. Two field tables, one
 * for the job and one for the whole activity, describe keys, order and which members may be
 * absent, and every read, write and value call runs through them. The record_of and words_of
 * overloads hand these tables and the enum words to the json code, which finds them by argument
 * type.
 */
#include "session_protocol/activity.hpp"

#include "json/fields.hpp"

namespace rudivedava::session::activity {

namespace {

using json::Omit;
using json::Presence;
// Optional members may be absent from objects, never from the array form.
constexpr auto opt = Presence::optional;

// Listed in the order of the ActivityOrigin enumerators: client is 0, gui is 1. A new enumerator
// needs its word at the same place.
constexpr std::string_view kOrigins[] = {"client", "gui"};
// Same order as ActivityState, so running, with value 1, stands beside the second word.
constexpr std::string_view kStates[] = {"queued", "running", "succeeded", "failed"};

constexpr json::Field<ActivityJob> kJobFields[] = {
    json::field<&ActivityJob::id>("id"),
    json::field<&ActivityJob::worker_pid>("worker_pid"),
    json::field<&ActivityJob::status>("status"),
    json::field<&ActivityJob::count>("count"),
    json::field<&ActivityJob::captured>("captured"),
    json::field<&ActivityJob::last_file>("last_file", opt),
    json::field<&ActivityJob::error>("error", opt),
};
// Must stand before the activity table's record in meaning only: the job member is found through
// record_of, which returns this record.
constexpr json::Record<ActivityJob> kJob{"struct ActivityJob", kJobFields, json::Unknown::skip,
                                         json::Positional::described};

// Fifteen rows, matching the count the array form requires. Only job is left out when empty; the
// other optional members have no omit rule.
constexpr json::Field<SessionActivity> kFields[] = {
    json::field<&SessionActivity::id>("id"),
    json::field<&SessionActivity::origin>("origin"),
    json::field<&SessionActivity::actor>("actor"),
    json::field<&SessionActivity::operation>("operation"),
    json::field<&SessionActivity::camera>("camera", opt),
    json::field<&SessionActivity::feature>("feature", opt),
    json::field<&SessionActivity::label>("label"),
    json::field<&SessionActivity::state>("state"),
    json::field<&SessionActivity::submitted_at_ms>("submitted_at_ms"),
    json::field<&SessionActivity::started_at_ms>("started_at_ms", opt),
    json::field<&SessionActivity::finished_at_ms>("finished_at_ms", opt),
    json::field<&SessionActivity::detail>("detail", opt),
    json::field<&SessionActivity::file_count>("file_count"),
    json::field<&SessionActivity::files>("files"),
    json::field<&SessionActivity::job>("job", opt, Omit::when_empty),
};
constexpr json::Record<SessionActivity> kRecord{"struct SessionActivity", kFields, json::Unknown::skip,
                                                json::Positional::described};

}  // namespace

// The argument's value is ignored; only its type selects the word list.
json::WordSet words_of(ActivityOrigin) { return {kOrigins, "enum ActivityOrigin"}; }
json::WordSet words_of(ActivityState) { return {kStates, "enum ActivityState"}; }

const json::Record<ActivityJob>& record_of(const ActivityJob*) { return kJob; }
const json::Record<SessionActivity>& record_of(const SessionActivity*) { return kRecord; }

// The single entry for reading: from_value and from_text both end here, so they accept the same
// forms.
SessionActivity SessionActivity::read(const json::In& in) { return json::read_record(in, kRecord); }
SessionActivity SessionActivity::from_value(const json::Value& v) { return read(json::In(v)); }
SessionActivity SessionActivity::from_text(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}
void SessionActivity::write(json::Writer& w) const { json::write_record(w, *this, kRecord); }
json::Value SessionActivity::value() const { return json::record_value(*this, kRecord); }

// Empty input gives an empty array, not null.
json::Value SessionActivity::to_value(const std::vector<SessionActivity>& records) {
  json::Value out = json::Value::array();
  for (const auto& r : records) out.push_back(r.value());
  return out;
}

}  // namespace rudivedava::session::activity
