#pragma once
// The running account of one assistant task against the hard limits its
// person chose: model rounds, wall time, tokens, estimated cost, images,
// captures, recordings, stored and exported bytes, setting changes and runs
// of identical tool calls. The task runtime asks it before every model
// request and tool call; a crossed limit comes back as a `LimitReached`,
// and each limit gets one notice once 80 % of it is used.
//
// Every counter saturates; nothing here fails once the limiter exists.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/limits_defaults/limits.hpp"
#include "assistant/usage/usage.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "tools/call.hpp"

namespace rudivedava::tools::exec {
struct Checked;
}

namespace rudivedava::assistant::limits {

using limits_defaults::Limits;

// A limit the task reached. Recognised by its code, never by its text.
struct LimitReached {
  static constexpr ErrorCode code{"assistant.limit_reached"};
  std::string limit;  // "rounds", "wall", "input_tokens" ...
  double used = 0;
  double max = 0;

  // "The assistant task reached its {label} limit."
  std::string text() const;
  // The error carrying this record.
  Error error() const;
  bool operator==(const LimitReached&) const = default;
};

// The word people read for a limit name ("time" for "wall").
std::string_view limit_label(std::string_view limit);

struct Notice {
  std::string text;
  std::string limit;
  double used = 0;
  double max = 0;
  bool operator==(const Notice&) const = default;
};

// What a model request is expected to add.
struct Projection {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  bool operator==(const Projection&) const = default;
};

// What one checked tool call is expected to consume.
struct ToolImpact {
  std::optional<std::uint64_t> recording_ms;
  // The latest time (ms since the epoch) an effect of the call still runs;
  // the task runtime compares it with the task's end.
  std::optional<std::uint64_t> effects_until_ms;
  std::uint64_t bytes = 0;
  std::uint64_t data_bytes = 0;
  std::uint64_t wall_ms = 0;
  std::uint32_t images = 0;
  std::uint32_t captures = 0;
  std::uint32_t recordings = 0;
  std::uint32_t setting_changes = 0;

  // From the session operations a checked call will send, and the storage
  // bytes its check estimated.
  static ToolImpact from_checked(const tools::exec::Checked& checked, std::uint64_t bytes, std::uint64_t now_ms);
  bool operator==(const ToolImpact&) const = default;
};

struct TaskUsage {
  Usage usage;
  std::optional<double> cost_usd;
  std::uint64_t bytes = 0;
  std::uint64_t data_bytes = 0;
  std::uint32_t rounds = 0;
  std::uint32_t images = 0;
  std::uint32_t captures = 0;
  std::uint32_t recordings = 0;
  std::uint32_t setting_changes = 0;

  // {"bytes","captures","cost_usd","data_bytes","images","recordings",
  //  "rounds","setting_changes","usage"}; an absent cost is null.
  json::Value to_value() const;
  bool operator==(const TaskUsage&) const = default;
};

struct Remaining {
  std::uint32_t rounds = 0;
  std::uint64_t wall_ms = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::optional<double> cost_usd;  // none without a cost limit
  std::uint32_t images = 0;
  std::uint32_t captures = 0;
  std::uint64_t bytes = 0;
  std::uint32_t recordings = 0;
  std::uint64_t data_bytes = 0;
  std::uint64_t export_bundle_bytes = 0;
  std::uint32_t setting_changes = 0;

  // The twelve keys in byte order; "cost_usd" null when absent or not finite.
  json::Value to_value() const;
  bool operator==(const Remaining&) const = default;
};

class Limiter {
 public:
  // The storage budget is what the task may store: what remains of the
  // storage policy's limit or the free disk space, whichever is smaller.
  static Result<Limiter, LimitConfigError> create(const Limits& limits, std::uint64_t started_ms,
                                                  std::uint64_t storage_budget, std::optional<Prices> prices);

  std::optional<LimitReached> check_request(std::uint64_t now_ms, const Projection& projection) const;
  void record_usage(const Usage& reply);
  // Remembers the call even when it is refused.
  std::optional<LimitReached> record_call(const tools::ToolCall& call);
  std::optional<LimitReached> check_tool(std::uint64_t now_ms, const ToolImpact& impact) const;
  void accumulate_usage(const ToolImpact& impact);
  // The limits newly past 80 %; each is returned once per task.
  std::vector<Notice> notices(std::uint64_t now_ms);
  Remaining remaining(std::uint64_t now_ms) const;

  // The task runtime counts a round once its request passed, and an image
  // once it attaches one.
  void add_round();
  void add_image();

  const Limits& limits() const { return limits_; }
  const TaskUsage& used() const { return used_; }
  std::uint64_t started_ms() const { return started_ms_; }
  std::uint32_t identical_calls() const { return identical_calls_; }

 private:
  Limiter() = default;
  std::uint64_t input_used() const;
  std::optional<LimitReached> check_common(std::uint64_t now_ms) const;

  Limits limits_;
  TaskUsage used_;
  std::optional<Prices> prices_;
  std::optional<tools::ToolCall> last_call_;
  std::uint64_t started_ms_ = 0;
  std::set<std::string, std::less<>> noticed_;
  std::uint32_t identical_calls_ = 0;
};

// JSON values equal as the identical-call rule sees them: the same type,
// numbers equal as stored (an integer never equals a float), strings and
// arrays element by element, objects with the same keys and equal values.
bool same_value(const json::Value& a, const json::Value& b);

// The wire protocol numbering of `Usage::from_protocol`; only Messages
// counts image tokens by size.
inline constexpr std::uint8_t kMessagesProtocol = 2;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The input tokens of a request body (inline image payloads left out,
// bytes / 3 rounded up) plus each image's tokens; the output allowance
// passes through.
Projection projection_from_body(const json::Value& body, const std::vector<ImageSize>& images, std::uint8_t protocol,
                                std::uint64_t max_output_tokens);

}  // namespace rudivedava::assistant::limits
