#pragma once
// The first message of a new conversation segment of a task: the goal word
// for word, and everything else the model needs to go on as one labelled
// block of data, cleaned of secrets, wire payloads and reasoning, kept
// within 12 KiB, with the SHA-256 of its text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::segment {

inline constexpr std::size_t kCheckpointBytes = 12'288;

struct RenderedCheckpoint {
  std::string text;
  std::string sha256;  // of text, 64 lower-case hexadecimal digits
};

struct Checkpoint {
  std::string goal;
  std::string mode;  // "Supervised" or "Autonomous"
  json::Value scope = json::Value::object();
  json::Value limits_remaining = json::Value::object();
  std::vector<json::Value> cameras;
  std::optional<json::Value> dataset;
  std::vector<std::string> experiments;
  std::vector<std::string> notes;
  std::vector<std::string> user_decisions;
  std::vector<std::string> human_changes;
  std::string last_message;

  // `segment` is the new segment's number, `label` the text after it (the
  // local time). Fails with the goal check's error, or when even the
  // smallest state does not fit.
  Result<RenderedCheckpoint> render(std::uint32_t segment, std::string_view label) const;
};

// Redacted for the model; "<redacted>" when a secret is still there.
std::string safe_text(std::string_view text);
// Redacted for the model, every string made safe, and wire payloads,
// credentials and reasoning removed by key at any depth.
json::Value clean_json(json::Value value);
// The value, or {"camera","summary","truncated":true} when its compact
// JSON is over `budget` bytes.
json::Value bound_json(const json::Value& value, std::size_t budget);
// The newest `limit` entries, each made safe and cut to 512 bytes.
std::vector<std::string> bound_list(const std::vector<std::string>& list, std::size_t limit);

// The text cut at a character boundary at or before `max - 3` bytes with
// "…" appended, when it is longer than `max` bytes.
std::string cut_text(std::string text, std::size_t max);

}  // namespace rudivedava::assistant::segment
