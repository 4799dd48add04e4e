/*
 * Picks the unit from the exact integer before rounding, so 1,048,575 bytes gives "1024.0 KiB" and
 * zero gives "0.0 KiB".
 */
#include "analytics/bytes.hpp"

#include <fmt/format.h>

namespace rudivedava::analytics {

std::string human_bytes(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1'048'576) return fmt::format("{:.1f} KiB", b / 1024.0);
  if (bytes < 1'073'741'824) return fmt::format("{:.1f} MiB", b / 1'048'576.0);
  return fmt::format("{:.2f} GiB", b / 1'073'741'824.0);
}

}  // namespace rudivedava::analytics
