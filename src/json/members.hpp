#pragma once
// Strict reading that keeps only some members of a record.

#include <bitset>
#include <span>
#include <string_view>

#include "json/json.hpp"

namespace rudivedava::json {

// What a reading of some members found.
struct MembersFound {
  bool object = false;      // the text is an object
  std::bitset<16> present;  // bit k: it has the member named keep[k]
};

// The same reading as `parse`, with the same refusals, keeping of an
// outermost object only the members named in `keep` (the first 16), each
// into its place in `kept`: the rest is checked but not stored, so a record
// with a large field costs little more than its text. No map is built, and
// a string read into a place that holds one keeps its room, so that a
// caller reading record after record into the same places allocates
// nothing. A place whose member is absent keeps what it held.
MembersFound parse_members(std::string_view text, std::span<const std::string_view> keep, std::span<Value> kept,
                           const ParseOptions& options = {});

}  // namespace rudivedava::json
