/*
 * Converts a DatasetStatus to JSON and back from a single field table. `kFields` ties members to
 * keys, and `kStatus` adds the rules for unknown keys and for arrays. Reading, writing and
 * building a document value all take the same `kStatus`, so one edit to the table changes them
 * together.
 */
#include "dataset/status.hpp"

#include "json/fields.hpp"

namespace rudivedava::dataset {

namespace {

using json::Omit;
using json::Presence;
// Optional members may be absent from objects but not from arrays: the
// array form holds exactly the 15 values.
constexpr auto opt = Presence::optional;

// Row order is part of the format: it sets the order of written keys and the positions in the
// array form, where `captures` is the sixth value. Moving a row changes what an existing array
// means.
constexpr json::Field<DatasetStatus> kFields[] = {
    json::field<&DatasetStatus::path>("path"),
    json::field<&DatasetStatus::dataset_id>("dataset_id"),
    json::field<&DatasetStatus::slot_id>("slot_id", opt, Omit::when_empty),
    json::field<&DatasetStatus::name>("name"),
    json::field<&DatasetStatus::created_ms>("created_ms"),
    json::field<&DatasetStatus::captures>("captures"),
    json::field<&DatasetStatus::recordings>("recordings"),
    json::field<&DatasetStatus::events>("events"),
    json::field<&DatasetStatus::bytes>("bytes"),
    json::field<&DatasetStatus::max_bytes>("max_bytes"),
    json::field<&DatasetStatus::first_ms>("first_ms", opt),
    json::field<&DatasetStatus::last_ms>("last_ms", opt),
    json::field<&DatasetStatus::last_saved>("last_saved", opt),
    json::field<&DatasetStatus::missed_files>("missed_files", opt),
    json::field<&DatasetStatus::last_error>("last_error", opt),
};
constexpr json::Record<DatasetStatus> kStatus{"struct DatasetStatus", kFields, json::Unknown::skip,
                                              json::Positional::described};

}  // namespace

// The pointer only selects this overload by its type. It is not read, so null will do.
const json::Record<DatasetStatus>& record_of(const DatasetStatus*) { return kStatus; }

DatasetStatus DatasetStatus::deserialize(const json::In& in) { return json::read_record(in, kStatus); }
DatasetStatus DatasetStatus::deserialize(const json::Value& v) { return deserialize(json::In(v)); }
DatasetStatus DatasetStatus::from_text(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return deserialize(in); });
}
void DatasetStatus::write(json::Writer& w) const { json::write_record(w, *this, kStatus); }

json::Value status_json(const DatasetStatus& status) { return json::record_value(status, kStatus); }

}  // namespace rudivedava::dataset
