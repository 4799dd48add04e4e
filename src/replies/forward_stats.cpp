/*
 * Holds the JSON tables for the statistics of a forwarding and of the file it recorded. The stop
 * reply and the sparser stored progress share them, so a missing key leaves its member at the
 * default. The stop codec in forward.cpp builds on the record returned here and adds to its
 * output.
 */
#include "replies/forward_stats.hpp"

#include "json/fields.hpp"

namespace rudivedava::replies {

namespace {

constexpr auto dflt = json::Presence::defaulted;
constexpr auto skip_empty = json::Omit::when_empty;

// With nothing required, an empty object reads as a file whose members are all unset.
constexpr json::Field<RecordedFileStats> kFileFields[] = {
    json::field<&RecordedFileStats::path>("path", dflt, skip_empty),
    json::field<&RecordedFileStats::bytes>("bytes", dflt, skip_empty),
    json::field<&RecordedFileStats::sha256>("sha256", dflt, skip_empty),
    json::field<&RecordedFileStats::started_ms>("started_ms", dflt, skip_empty),
    json::field<&RecordedFileStats::ended_ms>("ended_ms", dflt, skip_empty),
    json::field<&RecordedFileStats::codec>("codec", dflt, skip_empty),
    json::field<&RecordedFileStats::encoder>("encoder", dflt, skip_empty),
    json::field<&RecordedFileStats::fps>("fps", dflt, skip_empty),
    json::field<&RecordedFileStats::destination>("destination", dflt, skip_empty),
};
constexpr json::Record<RecordedFileStats> kFile{"struct RecordedFileStats", kFileFields, json::Unknown::skip};

// "stalled" is a plain flag without the omission rule, so it is written even when false. "error"
// has to stay omitted while unset: the stop reply puts its own null there, and the stored progress
// goes without the key.
constexpr json::Field<ForwardingStats> kStatsFields[] = {
    json::field<&ForwardingStats::id>("id", dflt, skip_empty),
    json::field<&ForwardingStats::accepted>("accepted", dflt, skip_empty),
    json::field<&ForwardingStats::written>("written", dflt, skip_empty),
    json::field<&ForwardingStats::dropped>("dropped", dflt, skip_empty),
    json::field<&ForwardingStats::late>("late", dflt, skip_empty),
    json::field<&ForwardingStats::stalled>("stalled", dflt),
    json::field<&ForwardingStats::encoder>("encoder", dflt, skip_empty),
    json::field<&ForwardingStats::error>("error", dflt, skip_empty),
    json::field<&ForwardingStats::recording>("recording", dflt, skip_empty),
};
constexpr json::Record<ForwardingStats> kStats{"struct ForwardingStats", kStatsFields, json::Unknown::skip};

}  // namespace

const json::Record<RecordedFileStats>& record_of(const RecordedFileStats*) { return kFile; }
const json::Record<ForwardingStats>& record_of(const ForwardingStats*) { return kStats; }

}  // namespace rudivedava::replies
