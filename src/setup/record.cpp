// The JSON forms of setup records and their strict readers.

#include <array>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "setup/setup.hpp"

namespace rudivedava::setup {

namespace {

constexpr std::array<std::string_view, 5> kTransports = {"gig_e", "usb3", "simulator", "media", "scanner"};
constexpr std::array<std::string_view, 7> kKinds = {"unknown",    "area_scan", "line_scan",       "depth",
                                                    "microscope", "thermal",   "document_scanner"};

// One record's members, read from an object by name or from an array by
// position. Members with a default may be missing; a required one may not.
struct Shape {
  std::string_view name;  // "struct Setup"
  std::span<const std::string_view> fields;
  std::span<const bool> required;
};

void read_members(const json::In& in, const Shape& shape,
                  const std::function<void(std::size_t, const json::In&)>& visit) {
  const std::size_t n = shape.fields.size();
  const std::string described = fmt::format("{} with {} element{}", shape.name, n, n == 1 ? "" : "s");
  if (in.is_array()) {
    auto a = in.array(shape.name);
    if (a.size() > n) in.fail(fmt::format("invalid length {}, expected {}", a.size(), described));
    for (std::size_t i = 0; i < a.size(); ++i) visit(i, a.at(i));
    for (std::size_t i = a.size(); i < n; ++i) {
      if (shape.required[i]) a.too_short(i, described);
    }
    return;
  }
  if (!in.is_object()) in.invalid_type(shape.name);
  auto obj = in.object(shape.name);
  std::vector<bool> seen(n, false);
  obj.each([&](const json::ObjectIn::Member& m) {
    std::size_t i = json::field_index(m.key, shape.fields);
    if (i == n) obj.unknown_field(m, shape.fields);
    seen[i] = true;
    visit(i, m.value);
  });
  for (std::size_t i = 0; i < n; ++i) {
    if (shape.required[i] && !seen[i]) obj.missing_field(shape.fields[i]);
  }
}

std::optional<std::string> optional_string(const json::In& in) {
  if (in.is_null()) return std::nullopt;
  return in.string();
}

Bank read_bank(const json::In& in) {
  static constexpr std::string_view kFields[] = {"selector", "value"};
  static constexpr bool kRequired[] = {true, true};
  Bank b;
  read_members(in, {"struct Bank", kFields, kRequired}, [&](std::size_t i, const json::In& v) {
    (i == 0 ? b.selector : b.value) = v.string();
  });
  return b;
}

std::vector<Bank> read_banks(const json::In& in) { return in.list(read_bank); }

Scalar read_scalar(const json::In& in) {
  const json::Value& v = in.value();
  if (v.is_boolean()) return Scalar{v.get<bool>()};
  if (v.is_number_unsigned()) return Scalar{v.get<std::uint64_t>()};
  if (v.is_number_integer()) return Scalar{v.get<std::int64_t>()};
  if (v.is_number_float()) return Scalar{v.get<double>()};
  if (v.is_string()) return Scalar{v.get<std::string>()};
  in.fail("data did not match any variant of untagged enum Scalar");
}

SetupValue read_value(const json::In& in) {
  static constexpr std::string_view kFields[] = {"feature", "value", "at"};
  static constexpr bool kRequired[] = {true, true, false};
  SetupValue out;
  read_members(in, {"struct SetupValue", kFields, kRequired}, [&](std::size_t i, const json::In& v) {
    if (i == 0) out.feature = v.string();
    if (i == 1) out.value = read_scalar(v);
    if (i == 2) out.at = read_banks(v);
  });
  return out;
}

Skipped read_skipped(const json::In& in) {
  static constexpr std::string_view kFields[] = {"feature", "at", "reason"};
  static constexpr bool kRequired[] = {true, false, true};
  Skipped out;
  read_members(in, {"struct Skipped", kFields, kRequired}, [&](std::size_t i, const json::In& v) {
    if (i == 0) out.feature = v.string();
    if (i == 1) out.at = read_banks(v);
    if (i == 2) out.reason = v.string();
  });
  return out;
}

std::optional<SavedAuto> read_auto(const json::In& in) {
  if (in.is_null()) return std::nullopt;
  static constexpr std::string_view kFields[] = {"balance"};
  static constexpr bool kRequired[] = {true};
  SavedAuto out;
  read_members(in, {"struct SavedAuto", kFields, kRequired},
               [&](std::size_t, const json::In& v) { out.balance = v.f64(); });
  return out;
}

SavedCamera read_camera(const json::In& in) {
  static constexpr std::string_view kFields[] = {"transport", "vendor", "model", "serial", "id", "kind"};
  static constexpr bool kRequired[] = {true, false, false, false, false, false};
  SavedCamera out;
  read_members(in, {"struct SavedCamera", kFields, kRequired}, [&](std::size_t i, const json::In& v) {
    switch (i) {
      case 0: out.transport = static_cast<types::Transport>(v.word(kTransports, "enum Transport")); break;
      case 1: out.vendor = v.string(); break;
      case 2: out.model = v.string(); break;
      case 3: out.serial = optional_string(v); break;
      case 4: out.id = optional_string(v); break;
      case 5: out.kind = static_cast<camera_profile::CameraKind>(v.word(kKinds, "enum CameraKind")); break;
    }
  });
  return out;
}

ConfirmedAt read_confirmed_at(const json::In& in) {
  static constexpr std::string_view kFields[] = {"feature", "at"};
  static constexpr bool kRequired[] = {true, false};
  ConfirmedAt out;
  read_members(in, {"struct ConfirmedAt", kFields, kRequired}, [&](std::size_t i, const json::In& v) {
    if (i == 0) out.feature = v.string();
    if (i == 1) out.at = read_banks(v);
  });
  return out;
}

// ---- writers --------------------------------------------------------------

void write_scalar(json::Writer& w, const Scalar& s) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) w.boolean(x);
        else if constexpr (std::is_same_v<T, std::uint64_t>) w.u64(x);
        else if constexpr (std::is_same_v<T, std::int64_t>) w.i64(x);
        else if constexpr (std::is_same_v<T, double>) w.f64(x);
        else w.string(x);
      },
      s.v);
}

void write_banks(json::Writer& w, const std::vector<Bank>& banks) {
  if (banks.empty()) return;
  w.key("at").begin_array();
  for (const Bank& b : banks) w.begin_object().field("selector", b.selector).field("value", b.value).end_object();
  w.end_array();
}

void write_camera(json::Writer& w, const SavedCamera& c) {
  w.begin_object().field("transport", types::transport_word(c.transport));
  w.field("vendor", c.vendor).field("model", c.model);
  if (c.serial) w.field("serial", *c.serial);
  if (c.id) w.field("id", *c.id);
  w.field("kind", camera_profile::kind_word(c.kind)).end_object();
}

void write_auto(json::Writer& w, const std::optional<SavedAuto>& a) {
  w.key("auto");
  if (a) {
    w.begin_object().field("balance", a->balance).end_object();
  } else {
    w.null();
  }
}

void write_values(json::Writer& w, const std::vector<SetupValue>& values) {
  w.key("values").begin_array();
  for (const SetupValue& v : values) {
    w.begin_object().field("feature", v.feature).key("value");
    write_scalar(w, v.value);
    write_banks(w, v.at);
    w.end_object();
  }
  w.end_array();
}

void write_skipped(json::Writer& w, const std::vector<Skipped>& skipped) {
  if (skipped.empty()) return;
  w.key("skipped").begin_array();
  for (const Skipped& s : skipped) {
    w.begin_object().field("feature", s.feature);
    write_banks(w, s.at);
    w.field("reason", s.reason).end_object();
  }
  w.end_array();
}

// The value form is the compact form read back into a document tree: the
// same member writers, with the tree's key order.
json::Value as_value(const std::function<void(json::Writer&)>& write) {
  std::string text;
  json::Writer w(text);
  write(w);
  return json::parse(text);
}

}  // namespace

std::string Scalar::text() const {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  std::string out;
  json::Writer w(out);
  write_scalar(w, *this);
  return out;
}

SavedCamera SavedCamera::from_info(const types::CameraInfo& info) {
  SavedCamera out;
  out.transport = info.transport;
  out.kind = info.profile.kind;
  if (info.id.starts_with("hub:")) {
    out.vendor = info.vendor;
    out.model = info.model;
    out.id = info.id;
  } else if (info.transport == types::Transport::media) {
    out.model = info.model;
  } else {
    out.vendor = info.vendor;
    out.model = info.model;
    if (!info.serial.empty()) out.serial = info.serial;
  }
  return out;
}

void Setup::serialize(json::Writer& w) const {
  w.begin_object().field("version", version).field("name", name).field("saved_at", saved_at);
  if (note) w.field("note", *note);
  w.key("camera");
  write_camera(w, camera);
  write_auto(w, auto_);
  write_values(w, values);
  write_skipped(w, skipped);
  w.end_object();
}

std::string Setup::compact() const {
  std::string out;
  json::Writer w(out);
  serialize(w);
  return out;
}

json::Value Setup::to_value() const {
  return as_value([&](json::Writer& w) { serialize(w); });
}

std::string encode_pretty(const Setup& setup) {
  std::string out;
  json::Writer w(out, true);
  setup.serialize(w);
  out.push_back('\n');
  return out;
}

json::Value Reading::to_value() const {
  return as_value([&](json::Writer& w) {
    w.begin_object().key("camera");
    write_camera(w, camera);
    write_auto(w, auto_);
    write_values(w, values);
    write_skipped(w, skipped);
    w.end_object();
  });
}

Reading Reading::read(const json::In& in) {
  static constexpr std::string_view kFields[] = {"camera", "auto", "values", "skipped"};
  static constexpr bool kRequired[] = {true, false, true, false};
  Reading out;
  read_members(in, {"struct Reading", kFields, kRequired}, [&](std::size_t i, const json::In& v) {
    if (i == 0) out.camera = read_camera(v);
    if (i == 1) out.auto_ = read_auto(v);
    if (i == 2) out.values = v.list(read_value);
    if (i == 3) out.skipped = v.list(read_skipped);
  });
  return out;
}

// ---- confirmations ----------------------------------------------------------

Confirmed Confirmed::read(const json::In& in) {
  if (in.value().is_string()) return Confirmed{in.value().get<std::string>()};
  try {
    return Confirmed{read_confirmed_at(in)};
  } catch (const Error&) {
    in.fail("data did not match any variant of untagged enum Confirmed");
  }
}

void Confirmed::write(json::Writer& w) const {
  if (const auto* bare = std::get_if<std::string>(&v)) {
    w.string(*bare);
    return;
  }
  const auto& at = std::get<ConfirmedAt>(v);
  w.begin_object().field("feature", at.feature);
  write_banks(w, at.at);
  w.end_object();
}

json::Value Confirmed::to_value() const {
  return as_value([&](json::Writer& w) { write(w); });
}

std::optional<Confirmed> Confirmed::of_change(const json::Value& row) {
  if (!row.is_object()) return std::nullopt;
  auto feature = row.find("feature");
  if (feature == row.end() || !feature->is_string()) return std::nullopt;
  ConfirmedAt out{feature->get<std::string>(), {}};
  auto at = row.find("at");
  if (at != row.end() && !at->is_null()) {
    try {
      out.at = read_banks(json::In(*at));
    } catch (const Error&) {
      return std::nullopt;
    }
  }
  return Confirmed{std::move(out)};
}

// ---- whole documents ----------------------------------------------------------

namespace {

Setup read_fields(const json::In& in) {
  static constexpr std::string_view kFields[] = {"version", "name",   "saved_at", "note",
                                                 "camera",  "auto",   "values",   "skipped"};
  static constexpr bool kRequired[] = {true, true, true, false, true, false, true, false};
  Setup out;
  read_members(in, {"struct Setup", kFields, kRequired}, [&](std::size_t i, const json::In& v) {
    switch (i) {
      case 0: out.version = v.u32(); break;
      case 1: out.name = v.string(); break;
      case 2: out.saved_at = v.string(); break;
      case 3: out.note = optional_string(v); break;
      case 4: out.camera = read_camera(v); break;
      case 5: out.auto_ = read_auto(v); break;
      case 6: out.values = v.list(read_value); break;
      case 7: out.skipped = v.list(read_skipped); break;
    }
  });
  return out;
}

constexpr std::string_view kNotDocument = "not a valid setup document";

// The result of a successful `setup show NAME --json`, or nothing when the
// value is no such envelope.
const json::Value* envelope_result(const json::Value& v) {
  constexpr std::string_view kRefusal =
      "not a valid setup document: pass the setup itself or the whole output of a successful "
      "rudivedava setup show NAME --json (version 1, ok true)";
  if (v.size() != 3) throw Error(std::string(kRefusal));
  auto version = v.find("version");
  auto ok = v.find("ok");
  auto result = v.find("result");
  if (version == v.end() || ok == v.end() || result == v.end() || !version->is_number_unsigned() ||
      version->get<std::uint64_t>() != 1 || !ok->is_boolean() || !ok->get<bool>()) {
    throw Error(std::string(kRefusal));
  }
  return &*result;
}

// The document itself, with the version rule ahead of its members.
Setup bare_document(const json::In& in) {
  const json::Value& v = in.value();
  if (v.is_object()) {
    auto version = v.find("version");
    if (version != v.end() && version->is_number_unsigned()) {
      std::uint64_t n = version->get<std::uint64_t>();
      if (n == 0) throw Error("setup version 0 is not supported; this Rudivedava reads version 1");
      if (n >= 2) throw newer_version_error(n);
    }
  }
  try {
    return read_fields(in);
  } catch (const Error& e) {
    throw e.context(std::string(kNotDocument));
  }
}

}  // namespace

// An envelope holds the document itself, never another envelope.
Setup document(const json::In& in) {
  const json::Value& v = in.value();
  if (!(v.is_object() && v.contains("ok"))) return bare_document(in);
  const json::Value* result = envelope_result(v);
  if (const json::Loc* loc = in.loc()) {
    for (const auto& m : loc->members) {
      if (m.key == "result") return bare_document(json::In(*result, m.loc.get(), in.text()));
    }
  }
  return bare_document(json::In(*result));
}

Setup document(const json::Value& value) { return document(json::In(value)); }

}  // namespace rudivedava::setup
