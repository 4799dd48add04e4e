// The free-space floor: its arithmetic at the edges, and the refusals no
// other test reaches through its module.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "storage/free_space/free_space.hpp"
#include "storage/policy.hpp"

using namespace rudivedava::storage;

// Both helpers stop at the ends of the range instead of wrapping around.
TEST(FreeSpaceFloor, SpareAndNeedAtTheEdges) {
  using free_space::kFloor;
  // At or below the floor nothing is spare. A plain subtraction would turn kFloor - 1 into a huge
  // number and admit saves on a full disk.
  const struct {
    std::uint64_t free, spare;
  } spares[] = {{0, 0}, {kFloor - 1, 0}, {kFloor, 0}, {kFloor + 1, 1}, {UINT64_MAX, UINT64_MAX - kFloor}};
  for (const auto& c : spares) EXPECT_EQ(free_space::spare(c.free), c.spare) << c.free;
  // UINT64_MAX - kFloor is the largest need that can still be added exactly. One more would wrap
  // to 0 and look easy to meet, so the sum stays at UINT64_MAX.
  const struct {
    std::uint64_t need, with;
  } needs[] = {{0, kFloor}, {1, kFloor + 1}, {UINT64_MAX - kFloor, UINT64_MAX}, {UINT64_MAX - kFloor + 1, UINT64_MAX}};
  for (const auto& c : needs) EXPECT_EQ(free_space::with_floor(c.need), c.with) << c.need;
}

// The wording is built from the given figures alone, so no disk or ledger is needed. Setting
// streamed adds the --max-file-size advice.
TEST(FreeSpaceFloor, RefusalsOfARecordingAndOfExportStaging) {
  const std::uint64_t MiB = 1ull << 20;
  // A stream's reservation is lowered with its maximum file size.
  EXPECT_EQ(free_space::refusal(free_space::Save{.folder = "/c",
                                                 .bytes = 100 * MiB,
                                                 .free = 600 * MiB,
                                                 .needed = 612 * MiB,
                                                 .streamed = true,
                                                 .text = &human_bytes}),
            "Storage full: /c needs at least 512 MiB free on its disk after this 100 MiB save, and 600 MiB is free "
            "(612 MiB needed); 512 MiB is the fixed reserve Rudivedava leaves free on every disk it saves to, not a "
            "setting; free some space, lower --max-file-size, or choose another output folder");
  // The staging refusal carries no figures, so a default value gives the whole sentence.
  EXPECT_EQ(free_space::refusal(free_space::ExportStaging{}),
            "Storage full: dataset export staging must leave at least 512 MiB free");
}
