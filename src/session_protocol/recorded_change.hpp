#pragma once
// The change a recorded operation made, read from any reply that names one:
// "camera_change" is one record in every reply that carries it (set,
// set_many, auto, manual, start, stop, apply_setup), and undo refers to it
// by its token.

#include <optional>
#include <string_view>

#include "json/json.hpp"
#include "replies/history.hpp"

namespace rudivedava::session {

// None when the reply names no change (or is no object). A change that does
// not read fails as an unreadable reply to the operation `word` does, with
// the reader's message naming the field.
std::optional<replies::ChangeSummary> recorded_change(std::string_view word, const json::Value& reply);

}  // namespace rudivedava::session
