#pragma once
// Strict reading that keeps only some members of a record.

#include <span>
#include <string_view>

#include "json/json.hpp"

namespace rudivedava::json {

// The same reading as `parse`, with the same refusals, keeping of an
// outermost object only the members named in `keep`: the rest is checked
// but not stored, so a record with a large field costs little more than its
// text.
Value parse_members(std::string_view text, std::span<const std::string_view> keep, const ParseOptions& options = {});

}  // namespace rudivedava::json
