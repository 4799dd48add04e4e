/*
 * Maps the shared records and the transport enumeration to and from JSON, and carries error
 * categories across as words. Each record has one constexpr table that binds JSON keys to members,
 * and its tree, writer and reader functions all go through that table, so a field added there
 * reaches all three. Transport rests on a single word list in the same way, with its index as the
 * position in that list.
 */
#include "types/types.hpp"

#include <array>

#include <fmt/format.h>

#include "json/fields.hpp"

namespace rudivedava::types {

namespace {
// Entries stand in the order of Transport::kWords, since display() uses the same index for both.
// The size comes from kWords, so a word added there without a name here still compiles and
// displays as empty text.
constexpr std::array<std::string_view, Transport::kWords.size()> kTransportDisplay = {"GigE",  "USB3",    "Simulator",
                                                                                      "Media", "Scanner", "Hub"};
}  // namespace

std::string_view Transport::display() const { return kTransportDisplay[index_]; }

// An unknown word gives nullopt, because field_index reports a miss as the size of the list.
std::optional<Transport> Transport::from_word(std::string_view word) {
  std::size_t i = json::field_index(word, kWords);
  if (i == kWords.size()) return std::nullopt;
  return Transport(static_cast<std::uint8_t>(i));
}

json::WordSet Transport::words() { return {kWords, "enum Transport"}; }

Transport Transport::read(const json::In& in) {
  return Transport(static_cast<std::uint8_t>(in.word(kWords, "enum Transport")));
}

json::Value transport_to_value(Transport t) { return json::Value(std::string(t.word())); }

void write_transport_field(json::Value& object, Transport t) { object["transport"] = transport_to_value(t); }

// Writes the same key and word as write_transport_field, but straight to a writer instead of into
// a value tree; the two must stay in step.
void serialize_transport(json::Writer& w, Transport t) { w.field("transport", t.word()); }

// ---- records ------------------------------------------------------------------

namespace {

// The strings are the JSON keys, so renaming one changes the format while renaming a member does
// not. Only address is marked optional.
constexpr json::Field<CameraInfo> kInfoFields[] = {
    json::field<&CameraInfo::id>("id"),
    json::field<&CameraInfo::transport>("transport"),
    json::field<&CameraInfo::vendor>("vendor"),
    json::field<&CameraInfo::model>("model"),
    json::field<&CameraInfo::serial>("serial"),
    json::field<&CameraInfo::address>("address", json::Presence::optional),
    json::field<&CameraInfo::profile>("profile"),
};
constexpr json::Record<CameraInfo> kInfo{"struct CameraInfo", kInfoFields, json::Unknown::skip,
                                         json::Positional::counted};

// Every field is marked defaulted, unlike those of CameraInfo, so the presence of a new counter
// should be chosen with input that lacks it in mind.
constexpr json::Field<TransportStats> kStatsFields[] = {
    json::field<&TransportStats::packet_size>("packet_size", json::Presence::defaulted),
    json::field<&TransportStats::receive_buffer_bytes>("receive_buffer_bytes", json::Presence::defaulted),
    json::field<&TransportStats::packets_received>("packets_received", json::Presence::defaulted),
    json::field<&TransportStats::resend_requested>("resend_requested", json::Presence::defaulted),
    json::field<&TransportStats::resend_recovered>("resend_recovered", json::Presence::defaulted),
    json::field<&TransportStats::incomplete_frames>("incomplete_frames", json::Presence::defaulted),
    json::field<&TransportStats::lost_frames>("lost_frames", json::Presence::defaulted),
    json::field<&TransportStats::notes>("notes", json::Presence::defaulted),
};
constexpr json::Record<TransportStats> kStats{"struct TransportStats", kStatsFields, json::Unknown::skip};

constexpr json::Field<NetworkTuning> kTuningFields[] = {
    json::field<&NetworkTuning::packet_size>("packet_size", json::Presence::defaulted),
    json::field<&NetworkTuning::throughput_limit_bps>("throughput_limit_bps", json::Presence::defaulted),
    json::field<&NetworkTuning::changes>("changes", json::Presence::defaulted),
    json::field<&NetworkTuning::warnings>("warnings", json::Presence::defaulted),
};
constexpr json::Record<NetworkTuning> kTuning{"struct NetworkTuning", kTuningFields, json::Unknown::skip};

}  // namespace

json::Value CameraInfo::to_value() const { return json::record_value(*this, kInfo); }
void CameraInfo::write(json::Writer& w) const { json::write_record(w, *this, kInfo); }
CameraInfo CameraInfo::read(const json::In& in) { return json::read_record(in, kInfo); }
CameraInfo CameraInfo::from_value(const json::Value& v) { return read(json::In(v)); }

CameraInfo CameraInfo::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

json::Value TransportStats::to_value() const { return json::record_value(*this, kStats); }
void TransportStats::write(json::Writer& w) const { json::write_record(w, *this, kStats); }

// JSON null stands for no statistics and is told apart from an object here, before the record
// reader sees it. from_value and from_slice both come through this function, so the text "null"
// gives nullopt too.
std::optional<TransportStats> TransportStats::read(const json::In& in) {
  if (in.is_null()) return std::nullopt;
  return json::read_record(in, kStats);
}

std::optional<TransportStats> TransportStats::from_value(const json::Value& v) { return read(json::In(v)); }

std::optional<TransportStats> TransportStats::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

// Missing statistics are written as an explicit null, which TransportStats::read turns back into
// nullopt. The key is the one write_transport_field uses, so the two are not meant for the same
// object.
void write_stats_field(json::Value& object, const std::optional<TransportStats>& stats) {
  object["transport"] = stats ? stats->to_value() : json::Value(nullptr);
}

json::Value NetworkTuning::to_value() const { return json::record_value(*this, kTuning); }
void NetworkTuning::write(json::Writer& w) const { json::write_record(w, *this, kTuning); }
NetworkTuning NetworkTuning::read(const json::In& in) { return json::read_record(in, kTuning); }

// ---- Backend defaults and error categories ----------------------------------

NetworkTuning Backend::optimize_network(std::uint64_t) {
  // The default for every backend that does not override this method; the requested value is
  // ignored.
  throw Error("network tuning is only available for GigE Vision cameras");
}

// Takes the first category along the chain that is not storage_full, so a storage_full link does
// not hide a later one. With no such link the result is nullopt.
std::optional<std::string_view> error_transport_code(const Error& e) {
  for (const auto& link : e.chain()) {
    if (link.category && *link.category != Category::storage_full) return category_word(*link.category);
  }
  return std::nullopt;
}

// Counterpart of error_transport_code. A missing or unknown word, or the one for storage_full,
// costs only the category: the error is still built with its message and code names.
Error error_from_transport(std::optional<std::string_view> word, std::string message,
                           std::vector<std::string> code_names) {
  std::optional<Category> category;
  if (word) {
    if (auto c = category_from_word(*word); c && *c != Category::storage_full) category = c;
  }
  return Error::received(std::move(message), category, std::move(code_names));
}

}  // namespace rudivedava::types

namespace rudivedava::json {

// Built from the same word list that reading and writing use, so a new transport word appears in
// the schema as well.
Value Codec<types::Transport>::schema() { return detail::words_schema(types::Transport::kWords); }

}  // namespace rudivedava::json
