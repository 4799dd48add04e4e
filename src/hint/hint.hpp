#pragma once
// Suggestions for mistyped names and safe quoting of texts shown as
// commands for people to copy.

#include <cstddef>
#include <string>
#include <string_view>

namespace rudivedava::hint {

// Levenshtein distance of the lower-cased texts, counted in characters.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Whether `candidate` is close enough to `name` to be offered as a
// correction: a shared beginning of at least 3 characters, or an edit
// distance within a third of the name's length, rounded up.
bool is_close(std::string_view name, std::string_view candidate);

// The text unchanged when it holds only characters a shell leaves alone,
// else in single quotes with each inner quote written as '\''.
std::string shell_quote(std::string_view text);
// The text in single quotes with each inner quote written as '\''.
std::string single_quoted(std::string_view text);

}  // namespace rudivedava::hint
