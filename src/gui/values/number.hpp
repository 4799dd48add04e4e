#pragma once
// The number fields of the panels: their nine kinds and the acceptance test
// of typed text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace rudivedava::gui {

enum class Num : std::uint8_t { count, timeout, delay, interval, fps, file_mib, quota_gib, quota_files, retention_days };

inline constexpr Num all_nums[] = {Num::count,   Num::timeout,  Num::delay,      Num::interval,     Num::fps,
                                   Num::file_mib, Num::quota_gib, Num::quota_files, Num::retention_days};

// The kind's name ("Count"); part of the field's widget id "number:{}".
std::string_view num_name(Num kind);

// True when the typed text (trimmed) is acceptable for the kind.
bool num_text_valid(Num kind, std::string_view text);

}  // namespace rudivedava::gui
