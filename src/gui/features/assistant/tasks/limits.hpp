#pragma once
// The hard limits of the next task as the sheet edits them: one text per
// limit, the three presets, and the reading of the texts back into limits
// with the message a person sees under a field or beside Start.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/limits_defaults/limits.hpp"
#include "error/error.hpp"

namespace rudivedava::gui::features::assistant::tasks {

using Limits = rudivedava::assistant::limits_defaults::Limits;

enum class Preset : std::uint8_t { Short = 0, Standard = 1, Long = 2 };

// Every field as the preset sets it.
Limits preset_limits(Preset preset);

// Limit key → the text of its field, in key (byte) order.
using LimitDrafts = std::map<std::string, std::string>;

// Durations as "30m", sizes as "2147483648 B", the cost as its JSON number
// or empty for none, every other limit as its decimal number.
LimitDrafts limit_fields(const Limits& limits);

// The limits the drafts describe, laid over `current`; or the first
// field's message, or every range message joined with one space.
Result<Limits, std::string> parse_limits(const Limits& current, const LimitDrafts& drafts);

// The message of the field `key` when it holds `text` and every other field
// shows `current`; none when it reads.
std::optional<std::string> field_error(const Limits& current, std::string_view key, std::string_view text);

}  // namespace rudivedava::gui::features::assistant::tasks
