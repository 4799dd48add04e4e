/*
 * Words the refusals for writes that would eat into the fixed free-space floor. A caller fills in
 * the shortfall type for its case, and refusal picks the matching text by type; no disk is
 * measured and nothing is thrown here. Sizes are written through the caller's own formatter where
 * the case carries one, and space_texts adds precision when rounding would make a refusal look
 * contradictory.
 */
#include "storage/free_space/free_space.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace rudivedava::storage::free_space {

// The messages spell out 512 MiB as text, so changing kFloor alone must fail to compile: 536870912
// >> 20 is 512 with no remainder.
static_assert(kFloor >> 20 == 512 && kFloor % (1u << 20) == 0, "the refusals name the floor as 512 MiB");

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. std::visit needs a
// match for each alternative, so a new shortfall type without a lambda does not compile.
template <class... F>
struct Cases : F... {
  using F::operator()...;
};

// The free and the needed space, with as many decimals as it takes for the
// two to differ: 512.05 MiB free against 512.09 MiB needed, never 512 MiB
// against 512 MiB.
std::pair<std::string, std::string> space_texts(std::uint64_t available, std::uint64_t needed, BytesText text) {
  std::string free = text(available);
  std::string need = text(needed);
  // Free space that reads just like the floor also gets decimals, since "512 MiB needed, 512 MiB
  // free" would seem to be enough.
  if (free != need && free != text(kFloor)) return {free, need};
  // Both numbers use the unit of the needed amount, so they can be compared directly. This relies
  // on the formatter putting a space before the unit.
  const std::string unit = need.substr(need.rfind(' ') + 1);
  double scale = 1.0;
  for (std::string_view u : {"KiB", "MiB", "GiB", "TiB", "PiB"}) {
    if (unit == "B") break;
    scale *= 1024.0;
    if (u == unit) break;
  }
  // Stops at the first precision that separates the two: 512.05 and 512.09 both print as 512.1
  // with one decimal, so two are used.
  for (int decimals = 1; decimals <= 3 && unit != "B"; ++decimals) {
    free = fmt::format("{:.{}f} {}", static_cast<double>(available) / scale, decimals, unit);
    need = fmt::format("{:.{}f} {}", static_cast<double>(needed) / scale, decimals, unit);
    if (free != need) return {free, need};
  }
  // Amounts that still agree at three decimals, or are already in bytes, are given as exact byte
  // counts.
  return {fmt::format("{} B", available), fmt::format("{} B", needed)};
}

}  // namespace

std::string refusal(const Shortfall& shortfall) {
  return std::visit(
      Cases{
          [](const Save& s) {
            const auto [free, need] = space_texts(s.free, s.needed, s.text);
            return fmt::format(
                "Storage full: {} needs at least 512 MiB free on its disk after this {} save, and {} is free ({} "
                "needed){}; 512 MiB is the fixed reserve Rudivedava leaves free on every disk it saves to, not a "
                "setting; {}",
                s.folder, s.text(s.bytes), free, need,
                s.stalled ? "; removing old captures there did not free space, perhaps because a snapshot still "
                            "holds it, so none are removed until a save fits"
                          : "",
                s.streamed ? "free some space, lower --max-file-size, or choose another output folder"
                           : "free some space or choose another output folder");
          },
          [](const DatasetWrite& d) {
            return fmt::format(
                "Storage full: dataset {} needs at least 512 MiB free on its disk; free space or move the dataset",
                d.file);
          },
          [](const ExportStaging&) {
            return std::string("Storage full: dataset export staging must leave at least 512 MiB free");
          },
          [](const FrameRing& r) {
            // Here the floor is printed as a separate amount, whereas the needed figure of a Save
            // already includes it.
            return fmt::format(
                "storage full: {} has {} free; a camera frame ring needs {} plus {} kept as disk headroom. Free disk "
                "space or lower RUDIVEDAVA_FRAME_BYTES.",
                r.folder, r.text(r.free), r.text(r.needed), r.text(kFloor));
          },
          [](const CapturePlan& p) {
            return fmt::format(
                "Free space at the destination cannot cover the {} this may need and leave 512 MiB free after "
                "existing reservations and earlier planned captures.",
                p.text(p.bytes));
          },
      },
      shortfall);
}

}  // namespace rudivedava::storage::free_space
