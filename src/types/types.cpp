#include "types/types.hpp"

#include <array>

#include <fmt/format.h>

namespace rudivedava::types {

namespace {
constexpr std::array<std::string_view, 5> kTransportWords = {"gig_e", "usb3", "simulator", "media", "scanner"};
constexpr std::array<std::string_view, 5> kTransportDisplay = {"GigE", "USB3", "Simulator", "Media", "Scanner"};

constexpr std::array<std::string_view, 7> kInfoFields = {"id",     "transport", "vendor", "model",
                                                          "serial", "address",   "profile"};
constexpr std::array<std::string_view, 8> kStatsFields = {
    "packet_size",       "receive_buffer_bytes", "packets_received", "resend_requested",
    "resend_recovered",  "incomplete_frames",    "lost_frames",      "notes"};

Transport read_transport(const json::In& in) {
  return static_cast<Transport>(in.word(kTransportWords, "enum Transport"));
}

json::Value strings_value(const std::vector<std::string>& items) {
  json::Value arr = json::Value::array();
  for (const auto& s : items) arr.push_back(s);
  return arr;
}

template <class T>
json::Value optional_value(const std::optional<T>& v) {
  return v ? json::Value(static_cast<std::uint64_t>(*v)) : json::Value(nullptr);
}

template <class T>
void write_optional(json::Writer& w, std::string_view key, const std::optional<T>& v) {
  w.key(key);
  if (v) {
    w.u64(*v);
  } else {
    w.null();
  }
}

void write_strings(json::Writer& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const auto& s : items) w.string(s);
  w.end_array();
}

}  // namespace

std::string_view transport_word(Transport t) { return kTransportWords[static_cast<std::size_t>(t)]; }
std::string_view transport_display(Transport t) { return kTransportDisplay[static_cast<std::size_t>(t)]; }

std::optional<Transport> transport_from_word(std::string_view word) {
  std::size_t i = json::field_index(word, kTransportWords);
  if (i == kTransportWords.size()) return std::nullopt;
  return static_cast<Transport>(i);
}

json::Value transport_to_value(Transport t) { return json::Value(std::string(transport_word(t))); }

void write_transport_field(json::Value& object, Transport t) { object["transport"] = transport_to_value(t); }

void serialize_transport(json::Writer& w, Transport t) { w.field("transport", transport_word(t)); }

// ---- CameraInfo -------------------------------------------------------------

json::Value CameraInfo::to_value() const {
  json::Value v = json::Value::object();
  v["id"] = id;
  v["transport"] = transport_to_value(transport);
  v["vendor"] = vendor;
  v["model"] = model;
  v["serial"] = serial;
  v["address"] = address ? json::Value(*address) : json::Value(nullptr);
  v["profile"] = profile.to_value();
  return v;
}

void CameraInfo::write(json::Writer& w) const {
  w.begin_object();
  w.field("id", id);
  serialize_transport(w, transport);
  w.field("vendor", vendor);
  w.field("model", model);
  w.field("serial", serial);
  w.key("address");
  if (address) {
    w.string(*address);
  } else {
    w.null();
  }
  w.key("profile");
  profile.write(w);
  w.end_object();
}

CameraInfo CameraInfo::read(const json::In& in) {
  CameraInfo info;
  if (in.is_array()) {
    auto a = in.array("struct CameraInfo");
    constexpr std::string_view expected = "struct CameraInfo with 7 elements";
    a.at_most(7);
    if (a.size() < 7) a.too_short(a.size(), expected);
    info.id = a.at(0).string();
    info.transport = read_transport(a.at(1));
    info.vendor = a.at(2).string();
    info.model = a.at(3).string();
    info.serial = a.at(4).string();
    if (!a.at(5).is_null()) info.address = a.at(5).string();
    info.profile = camera_profile::CameraProfile::read(a.at(6));
    return info;
  }
  auto obj = in.object("struct CameraInfo");
  std::array<bool, 7> seen{};
  obj.each([&](const json::ObjectIn::Member& m) {
    std::size_t i = json::field_index(m.key, kInfoFields);
    if (i == kInfoFields.size()) return;  // unknown keys are skipped
    seen[i] = true;
    switch (i) {
      case 0: info.id = m.value.string(); break;
      case 1: info.transport = read_transport(m.value); break;
      case 2: info.vendor = m.value.string(); break;
      case 3: info.model = m.value.string(); break;
      case 4: info.serial = m.value.string(); break;
      case 5:
        if (!m.value.is_null()) info.address = m.value.string();
        break;
      case 6: info.profile = camera_profile::CameraProfile::read(m.value); break;
    }
  });
  for (std::size_t i = 0; i < kInfoFields.size(); ++i) {
    if (!seen[i] && i != 5) obj.missing_field(kInfoFields[i]);
  }
  return info;
}

CameraInfo CameraInfo::from_value(const json::Value& v) { return read(json::In(v)); }

CameraInfo CameraInfo::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

// ---- TransportStats ---------------------------------------------------------

json::Value TransportStats::to_value() const {
  json::Value v = json::Value::object();
  v["packet_size"] = optional_value(packet_size);
  v["receive_buffer_bytes"] = optional_value(receive_buffer_bytes);
  v["packets_received"] = packets_received;
  v["resend_requested"] = resend_requested;
  v["resend_recovered"] = resend_recovered;
  v["incomplete_frames"] = incomplete_frames;
  v["lost_frames"] = lost_frames;
  v["notes"] = strings_value(notes);
  return v;
}

void TransportStats::write(json::Writer& w) const {
  w.begin_object();
  write_optional(w, "packet_size", packet_size);
  write_optional(w, "receive_buffer_bytes", receive_buffer_bytes);
  w.field("packets_received", packets_received);
  w.field("resend_requested", resend_requested);
  w.field("resend_recovered", resend_recovered);
  w.field("incomplete_frames", incomplete_frames);
  w.field("lost_frames", lost_frames);
  w.key("notes");
  write_strings(w, notes);
  w.end_object();
}

std::optional<TransportStats> TransportStats::read(const json::In& in) {
  if (in.is_null()) return std::nullopt;
  TransportStats s;
  auto obj = in.object("struct TransportStats");
  obj.each([&](const json::ObjectIn::Member& m) {
    switch (json::field_index(m.key, kStatsFields)) {
      case 0:
        if (!m.value.is_null()) s.packet_size = m.value.u32();
        break;
      case 1:
        if (!m.value.is_null()) s.receive_buffer_bytes = m.value.u64();
        break;
      case 2: s.packets_received = m.value.u64(); break;
      case 3: s.resend_requested = m.value.u64(); break;
      case 4: s.resend_recovered = m.value.u64(); break;
      case 5: s.incomplete_frames = m.value.u64(); break;
      case 6: s.lost_frames = m.value.u64(); break;
      case 7: s.notes = m.value.strings(); break;
      default: break;
    }
  });
  return s;
}

std::optional<TransportStats> TransportStats::from_value(const json::Value& v) { return read(json::In(v)); }

std::optional<TransportStats> TransportStats::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

void write_stats_field(json::Value& object, const std::optional<TransportStats>& stats) {
  object["transport"] = stats ? stats->to_value() : json::Value(nullptr);
}

// ---- NetworkTuning ----------------------------------------------------------

json::Value NetworkTuning::to_value() const {
  json::Value v = json::Value::object();
  v["packet_size"] = optional_value(packet_size);
  v["throughput_limit_bps"] = optional_value(throughput_limit_bps);
  v["changes"] = strings_value(changes);
  v["warnings"] = strings_value(warnings);
  return v;
}

void NetworkTuning::write(json::Writer& w) const {
  w.begin_object();
  write_optional(w, "packet_size", packet_size);
  write_optional(w, "throughput_limit_bps", throughput_limit_bps);
  w.key("changes");
  write_strings(w, changes);
  w.key("warnings");
  write_strings(w, warnings);
  w.end_object();
}

NetworkTuning NetworkTuning::read(const json::In& in) {
  static constexpr std::array<std::string_view, 4> fields = {"packet_size", "throughput_limit_bps", "changes",
                                                              "warnings"};
  NetworkTuning t;
  auto obj = in.object("struct NetworkTuning");
  obj.each([&](const json::ObjectIn::Member& m) {
    switch (json::field_index(m.key, fields)) {
      case 0:
        if (!m.value.is_null()) t.packet_size = m.value.u32();
        break;
      case 1:
        if (!m.value.is_null()) t.throughput_limit_bps = m.value.u64();
        break;
      case 2: t.changes = m.value.strings(); break;
      case 3: t.warnings = m.value.strings(); break;
      default: break;
    }
  });
  return t;
}

// ---- Backend defaults and error categories ----------------------------------

NetworkTuning Backend::optimize_network(std::uint64_t) {
  throw Error("network tuning is only available for GigE Vision cameras");
}

std::optional<std::string_view> error_transport_code(const Error& e) {
  for (const auto& link : e.chain()) {
    if (link.category && *link.category != Category::storage_full) return category_word(*link.category);
  }
  return std::nullopt;
}

Error error_from_transport(std::optional<std::string_view> word, std::string message) {
  if (word) {
    if (*word == "usage") return Error::usage(std::move(message));
    if (auto c = category_from_word(*word); c && *c != Category::storage_full) {
      return Error::categorized(*c, std::move(message));
    }
  }
  return Error(std::move(message));
}

}  // namespace rudivedava::types
