#pragma once
// The free-space floor: captures, recordings, exports, dataset writes,
// export staging files and file-backed frame rings all leave 512 MiB free on
// their disk. It is one fixed reserve, not a setting, so its size, its
// arithmetic and every refusal that names it live here.

#include <cstdint>
#include <string>
#include <variant>

namespace rudivedava::storage::free_space {

inline constexpr std::uint64_t kFloor = 536870912;  // 512 MiB, as every refusal below says

// Free bytes above the floor; 0 when the disk holds less.
constexpr std::uint64_t spare(std::uint64_t free) { return free > kFloor ? free - kFloor : 0; }

// What a disk must hold free to take `need` more bytes and keep the floor,
// saturating.
constexpr std::uint64_t with_floor(std::uint64_t need) {
  return need > UINT64_MAX - kFloor ? UINT64_MAX : need + kFloor;
}

// How the refusing module writes a byte count; each writes sizes its own way.
using BytesText = std::string (*)(std::uint64_t bytes);

// A new output that does not fit above the floor. `needed` is the free
// space it takes (the floor, outstanding reservations and the output).
struct Save {
  std::string folder;
  std::uint64_t bytes = 0;
  std::uint64_t free = 0;
  std::uint64_t needed = 0;
  bool stalled = false;   // deleting old captures there freed no space
  bool streamed = false;  // sized by a recording's maximum file size
  BytesText text = nullptr;
};
// A catalogue batch on a dataset whose disk is below the floor.
struct DatasetWrite {
  std::string file;
};
// An export staging write that would leave less than the floor.
struct ExportStaging {};
// A file-backed camera frame ring of `needed` bytes.
struct FrameRing {
  std::string folder;
  std::uint64_t free = 0;
  std::uint64_t needed = 0;
  BytesText text = nullptr;
};
// A planned capture or recording whose estimate of `bytes` does not fit.
struct CapturePlan {
  std::uint64_t bytes = 0;
  BytesText text = nullptr;
};
using Shortfall = std::variant<Save, DatasetWrite, ExportStaging, FrameRing, CapturePlan>;

// The message that refuses a shortfall, as the refusing module words it.
std::string refusal(const Shortfall& shortfall);

}  // namespace rudivedava::storage::free_space
