/*
 * Turns tool results into what a model may read and keeps them within a byte limit. A result is
 * redacted first, then measured both as JSON and as the wire text, and if either is too large its
 * content gives way to a short notice. The text builder used for measuring is the one that makes
 * the wire text, so a change to its wrapping also changes what fits. The limits table drives both
 * reading and writing.
 */
#include "assistant/conversation/records.hpp"

#include "error/error.hpp"
#include "sys/sha256.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::conversation {

namespace {

constexpr std::string_view kTooLarge = "The tool result exceeded 24 KiB. Ask for a narrower observation.";

// The order here is also the order of values in the array form, so moving an entry changes how an
// array is read.
constexpr json::Field<Remaining> kRemainingFields[] = {
    json::field<&Remaining::rounds>("rounds"),
    json::field<&Remaining::wall_ms>("wall_ms"),
    json::field<&Remaining::input_tokens>("input_tokens"),
    json::field<&Remaining::output_tokens>("output_tokens"),
    json::field<&Remaining::cost_usd>("cost_usd", json::Presence::optional),
    json::field<&Remaining::images>("images"),
    json::field<&Remaining::captures>("captures"),
    json::field<&Remaining::bytes>("bytes"),
    json::field<&Remaining::recordings>("recordings"),
    json::field<&Remaining::data_bytes>("data_bytes"),
    json::field<&Remaining::export_bundle_bytes>("export_bundle_bytes"),
    json::field<&Remaining::setting_changes>("setting_changes"),
};
constexpr json::Record<Remaining> kRemaining{"struct Remaining", kRemainingFields, json::Unknown::refuse,
                                             json::Positional::counted};

// Missing or malformed limits give an empty result instead of an error, so building the notice
// cannot fail because of them.
std::optional<Remaining> readable_remaining(const json::Value& content) {
  if (!content.is_object()) return std::nullopt;
  auto it = content.find("limits_remaining");
  if (it == content.end()) return std::nullopt;
  try {
    return Remaining::from_json(*it);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

ImagePart ImagePart::make(std::string label, std::string mime, std::string bytes, std::uint32_t width,
                          std::uint32_t height) {
  auto data = std::make_shared<ImageData>();
  // The digest must be taken before the next line moves the bytes away.
  data->sha256 = sys::sha256_hex(bytes);
  data->bytes = std::move(bytes);
  return ImagePart{std::move(label), std::move(mime), std::move(data), width, height};
}

ResultRecord ResultRecord::error_for(const CallRecord& call, std::string_view message) {
  ResultRecord r;
  r.id = call.id;
  r.name = call.name;
  r.content = json::Value::object();
  r.content["error"] = std::string(message);
  r.error = true;
  return r;
}

ResultRecord ResultRecord::bounded(ResultRecord record) {
  record.content = tools::redact::for_model(std::move(record.content));
  // Both sizes count because a failed call's text is wrapped: a plain error string of 24,574
  // characters is 24,576 bytes as JSON, which fits, but 24,586 once inside {"error":...}, which
  // does not.
  const bool fits =
      json::dump(record.content).size() <= kMaxResultBytes && result_text(record).size() <= kMaxResultBytes;
  if (!fits) {
    const std::optional<Remaining> remaining = readable_remaining(record.content);
    json::Value notice = json::Value::object();
    notice["truncated"] = true;
    notice["summary"] = std::string(kTooLarge);
    // The limits are written again from the parsed record, so nothing else of the oversized
    // content comes along.
    if (remaining) notice["limits_remaining"] = remaining->to_json();
    record.content = std::move(notice);
  }
  for (ImagePart& image : record.images) image.label = tools::redact::for_model_text(image.label);
  return record;
}

std::string error_hint(const ResultRecord& result) {
  const json::Value& v = result.content;
  if (v.is_object()) {
    auto it = v.find("error");
    if (it != v.end() && it->is_string()) return it->get<std::string>();
  }
  if (v.is_string()) return v.get<std::string>();
  return json::dump(v);
}

std::string result_text(const ResultRecord& result) {
  if (!result.error) return json::dump(result.content);
  std::string out;
  json::Writer w(out);
  w.begin_object().field("error", error_hint(result)).end_object();
  return out;
}

Remaining Remaining::from_json(const json::Value& value) { return json::read_record(json::In(value), kRemaining); }

json::Value Remaining::to_json() const { return json::record_value(*this, kRemaining); }

const json::Record<Remaining>& record_of(const Remaining*) { return kRemaining; }

}  // namespace rudivedava::assistant::conversation
