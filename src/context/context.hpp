#pragma once
// Capture context: the small set of user tags (line=L1, batch=42) that
// travels with every saved file and that output templates can name.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rudivedava::context {

// Ordered by key in byte order; at most one value per key.
using Context = std::map<std::string, std::string>;
using Pair = std::pair<std::string, std::string>;

inline constexpr std::size_t kMaxKeyChars = 32;
inline constexpr std::size_t kMaxValueBytes = 256;
inline constexpr std::size_t kMaxEntries = 16;

// 1 to 32 characters: a-z first, then a-z, 0-9 or '_'.
bool valid_key(std::string_view key);
// At most 256 bytes without control characters; may be empty.
bool valid_value(std::string_view value);

// One KEY=VALUE as typed on the command line, split at the first '='.
// Throws Error with the refusal.
Pair parse_pair(std::string_view text);
// Pairs in the order given; a key given twice is refused at once.
Context from_pairs(const std::vector<Pair>& pairs);
// The first refusal of a context, entries checked in key order.
void validate(const Context& context);

}  // namespace rudivedava::context
