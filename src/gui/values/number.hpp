#pragma once
// The number fields of the panels: their nine kinds and the acceptance test
// of typed text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace gui {

enum class Num : std::uint8_t { Count, Timeout, Delay, Interval, Fps, FileMib, QuotaGib, QuotaFiles, RetentionDays };

inline constexpr Num all_nums[] = {Num::Count,   Num::Timeout,  Num::Delay,      Num::Interval,     Num::Fps,
                                   Num::FileMib, Num::QuotaGib, Num::QuotaFiles, Num::RetentionDays};

// The kind's name ("Count"); part of the field's widget id "number:{}".
std::string_view num_name(Num kind);

// True when the typed text (trimmed) is acceptable for the kind.
bool num_text_valid(Num kind, std::string_view text);

}  // namespace gui
