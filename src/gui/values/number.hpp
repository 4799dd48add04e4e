#pragma once
// The number fields of the panels: their nine kinds, the acceptance test
// of typed text, and the texts a panel keeps as typed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rudivedava::gui {

enum class Num : std::uint8_t { count, timeout, delay, interval, fps, file_mib, quota_gib, quota_files, retention_days };

inline constexpr Num all_nums[] = {Num::count,   Num::timeout,  Num::delay,      Num::interval,     Num::fps,
                                   Num::file_mib, Num::quota_gib, Num::quota_files, Num::retention_days};

// The kind's name ("Count"); part of the field's widget id "number:{}".
std::string_view num_name(Num kind);

// True when the typed text (trimmed) is acceptable for the kind.
bool num_text_valid(Num kind, std::string_view text);

// The trimmed text read whole as a number; none when any of it is left.
std::optional<std::uint64_t> whole_number(std::string_view text);
std::optional<double> decimal_number(std::string_view text);

// A panel's number fields as typed, while they read otherwise than their
// values.
using TypedFields = std::map<Num, std::string>;
// A field typed: the text is kept while it differs from how the value it
// set reads (`shown`; none when it set nothing), so what was typed is never
// lost.
void keep_typed(TypedFields& typed, Num kind, const std::string& text, const std::optional<std::string>& shown);

}  // namespace rudivedava::gui
