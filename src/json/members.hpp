#pragma once
// Strict reading that keeps only some members of a record.

#include <bitset>
#include <cstddef>
#include <optional>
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

// One pass over a line of compact JSON (no white space outside strings, as
// the writer makes it) that finds its line end while it checks it: the
// offset of the line end after the object that starts `text`, when `parse`
// with the default options accepts the line before it as it stands. Each
// top-level member named in `keep` has its value's text, as it stands, in
// its place in `raw` (empty when absent). Nothing when the line is not such
// an object, has no line end, or holds what this reading leaves to `parse`
// (white space between values, an escaped key, a number of more than 19
// digits before its point or 2 in its exponent, an object of more than 16
// members): the caller reads
// that line with `parse` or `parse_members`, which gives the verdict and
// the message. It never accepts a line they refuse.
std::optional<std::size_t> compact_object_line(std::string_view text, std::span<const std::string_view> keep,
                                               std::span<std::string_view> raw);

}  // namespace rudivedava::json
