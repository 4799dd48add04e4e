#pragma once
// What one tool call gives back to the model: the answer record with its
// images, the error record of a refused or failed call, the bound every
// executed result passes before it joins a conversation, the task's
// remaining limits carried inside results, and the text a result becomes
// on the wire.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::conversation {

// Encoded image bytes with their SHA-256 (64 lower-case hexadecimal
// digits), taken once when the image is made: the bytes never change.
struct ImageData {
  std::string bytes;
  std::string sha256;
};

// An image attached to a tool result. Copies share the bytes.
struct ImagePart {
  std::string label;
  std::string mime;  // "image/png" or "image/jpeg"
  std::shared_ptr<const ImageData> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static ImagePart make(std::string label, std::string mime, std::string bytes, std::uint32_t width,
                        std::uint32_t height);
  std::string_view bytes() const { return data ? std::string_view(data->bytes) : std::string_view(); }
  std::string_view sha256() const { return data ? std::string_view(data->sha256) : std::string_view(); }
};

// One tool call of a model reply.
struct CallRecord {
  std::string id;  // empty only where generateContent gives none
  std::string name;
  json::Value args = json::Value::object();
  bool operator==(const CallRecord&) const = default;
};

// The largest result, in bytes of its compact JSON and of its wire text,
// that reaches a model unchanged.
inline constexpr std::size_t kMaxResultBytes = 24'576;

struct ResultRecord {
  std::string id;
  std::string name;
  json::Value content;
  bool error = false;
  std::vector<ImagePart> images;

  // The answer to a call that was refused or failed: {"error": message}.
  static ResultRecord error_for(const CallRecord& call, std::string_view message);
  // Redacted for a model and, when larger than kMaxResultBytes, replaced by
  // a fixed notice that keeps only the task's remaining limits.
  static ResultRecord bounded(ResultRecord record);
};

// The short error text of a failed call: the string "error" member of an
// object result, a string result itself, else the result's compact JSON.
std::string error_hint(const ResultRecord& result);
// What goes back to the model for a call: the compact JSON of
// {"error": hint} for a failed call, else of the result value.
std::string result_text(const ResultRecord& result);

// The task's remaining limits, carried under "limits_remaining" in results.
struct Remaining {
  std::uint32_t rounds = 0;
  std::uint64_t wall_ms = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::optional<double> cost_usd;
  std::uint32_t images = 0;
  std::uint32_t captures = 0;
  std::uint64_t bytes = 0;
  std::uint32_t recordings = 0;
  std::uint64_t data_bytes = 0;
  std::uint64_t export_bundle_bytes = 0;
  std::uint32_t setting_changes = 0;

  // An object of the twelve keys (cost_usd may be missing or null, no other
  // key) or an array of the twelve values in order; thrown Error otherwise.
  static Remaining from_json(const json::Value& value);
  // All twelve keys, cost_usd null when absent.
  json::Value to_json() const;
  bool operator==(const Remaining&) const = default;
};

const json::Record<Remaining>& record_of(const Remaining*);

}  // namespace rudivedava::assistant::conversation
