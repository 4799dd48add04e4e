// The storage estimate of photos and recordings and the check that holds a
// step's demand against the budget, the free space and earlier steps.

#include <gtest/gtest.h>

#include <limits>

#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::tools::capture {
namespace {

using rdv_fixtures::ContextBuilder;
using rdv_fixtures::issue_texts;
using rdv_fixtures::SnapshotBuilder;

// The kind stays Integer even for the text and fractional values used below, so those cases turn
// on the value alone.
genicam::FeatureInfo feature(std::string name, json::Value value, std::optional<double> max = std::nullopt) {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = "Integer";
  f.value = std::move(value);
  f.max = max;
  return f;
}

// A snapshot holds its features through a shared pointer to a constant list, so the list is
// complete before it is attached.
session::CameraSnapshot camera_with(std::string id, std::vector<genicam::FeatureInfo> features) {
  session::CameraSnapshot c;
  c.info = rdv_fixtures::camera_info(std::move(id));
  c.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(features));
  return c;
}

TEST(StorageEstimate, SizesPhotosFromTheSensor) {
  const std::vector<genicam::FeatureInfo> hd{feature("Width", 1920), feature("Height", 1080)};
  // The flag chooses between the current size (false) and the largest the sensor may reach (true).
  // Without a feature list both fall back to 4096.
  EXPECT_EQ(sensor_dimension(&hd, false, "Width"), 1920u);
  EXPECT_EQ(sensor_dimension(nullptr, true, "Width"), 4096u);
  // A value that is no positive finite number counts as unknown; a
  // fraction is rounded up.
  const std::vector<genicam::FeatureInfo> odd{feature("Width", "wide"), feature("Height", 719.2)};
  EXPECT_EQ(sensor_dimension(&odd, false, "Width"), 4096u);
  EXPECT_EQ(sensor_dimension(&odd, false, "Height"), 720u);
  // The largest size: the value, the "Max" feature and the bound.
  const std::vector<genicam::FeatureInfo> roi{feature("Width", 1280, 2000.0), feature("WidthMax", 2448)};
  // The candidates are the value 1280, its own maximum 2000 and WidthMax 2448, and the largest
  // wins. With the flag off, only the current 1280 counts.
  EXPECT_EQ(sensor_dimension(&roi, true, "Width"), 2448u);
  EXPECT_EQ(sensor_dimension(&roi, false, "Width"), 1280u);
  const std::vector<genicam::FeatureInfo> small{feature("Width", 640)};
  // A width of 640 with no stated maximum says nothing about the sensor's limit, so the fallback
  // of 4096 is used instead of the current value.
  EXPECT_EQ(sensor_dimension(&small, true, "Width"), 4096u);

  const std::vector<session::CameraSnapshot> cameras{camera_with("cam-1", hd), camera_with("cam-2", roi)};
  exec::Checked checked(1, {"capture_photos", json::Value::object()});
  // Four bytes a pixel plus 65,536 for each photo: 1920 * 1080 * 4 + 65,536 = 8,359,936.
  EXPECT_EQ(photo_bytes(cameras, {}, checked, "cam-1", 1), 8'359'936u);
  // An unknown camera is sized at 4096 by 4096, giving 67,108,864 + 65,536 bytes, and the estimate
  // raises no issue about it.
  EXPECT_EQ(photo_bytes(cameras, {}, checked, "cam-9", 1), 67'174'400u);
  EXPECT_TRUE(checked.issues.empty());
  // Earlier setting changes: the largest sensor, with a warning.
  EXPECT_EQ(photo_bytes(cameras, {{"cam-2", {"Width"}}}, checked, "cam-2", 1), 2448u * 4096 * 4 + 65'536);
  EXPECT_EQ(issue_texts(checked),
            std::vector<std::string>{"camera: Earlier camera setting changes may increase photo sizes; the "
                                     "storage estimate uses maximum sensor dimensions."});
  EXPECT_EQ(checked.issues[0].severity, Severity::warning);
  // Saturating arithmetic.
  const std::vector<session::CameraSnapshot> huge{
      camera_with("h", {feature("Width", 1ull << 31), feature("Height", 1ull << 31)})};
  // 2^31 * 2^31 * 4 is 2^64, one more than 64 bits can hold. Wrapping would turn it into a tiny
  // estimate that fits any budget.
  EXPECT_EQ(photo_bytes(huge, {}, checked, "h", 1), std::numeric_limits<std::uint64_t>::max());
  // A large product that still fits must stay exact, so saturation may only start at a real
  // overflow. It also shows that the 65,536 bytes are counted per photo.
  EXPECT_EQ(photo_bytes(cameras, {}, checked, "cam-1", std::numeric_limits<std::uint32_t>::max()),
            8'359'936ull * 4294967295ull);
}

TEST(StorageEstimate, BoundsRecordings) {
  // At 4,000,000 bits a second, 60,000 ms of stream is 30,000,000 bytes. The bound lies well above
  // that, and 16,777,216 bytes of the difference are the fixed part that an empty recording also
  // gets.
  EXPECT_EQ(recording_bound(4'000'000, 60'000), 54'525'952u);
  EXPECT_EQ(recording_bound(0, 0), 16'777'216u);
  EXPECT_EQ(recording_bound(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
  // The plain stream takes 30,000,000 bytes a minute and would fit 17 whole minutes; the answer is
  // 13 because the margin of the bound is counted too.
  EXPECT_EQ(longest_recording_minutes(4'000'000, 536'870'912), 13u);
  // One minute at this rate is already 750,000,000 bytes, more than the limit, so no whole minute
  // fits.
  EXPECT_EQ(longest_recording_minutes(100'000'000, 536'870'912), 0u);
  EXPECT_EQ(longest_recording_minutes(1, std::numeric_limits<std::uint64_t>::max()), kLongestRecordingMinutes);
}

// The defaults leave plenty of files and stop when full, so a test that passes only bytes
// exercises the byte budget alone.
storage::StoragePolicy budget(std::uint64_t bytes, std::uint32_t files = 10000, std::string on_full = "stop") {
  storage::StoragePolicy p;
  p.max_bytes = bytes;
  p.max_files = files;
  p.on_full = std::move(on_full);
  return p;
}

TEST(StorageCheck, HoldsStepsAgainstTheBudgetAndEarlierSteps) {
  const auto ctx = ContextBuilder().policy(budget(1'000'000'000)).build();
  exec::PlanState state(ctx, exec::Audience::person);
  // The members are the free space if known, the field to blame, the bytes, the files, and whether
  // it is a recording. The bytes are 100 photos of 8,359,936 each.
  const StorageDemand hundred{std::nullopt, "count", 835'993'600, 100, false};
  exec::Checked first(1, {"capture_photos", json::Value::object()});
  check_storage(ctx, state, first, hundred);
  EXPECT_TRUE(first.issues.empty());
  EXPECT_EQ(rdv_fixtures::fact(first, "Storage"), "≈ 836.0 MB · 1.0 GB of 1.0 GB free");
  // A step without errors adds its demand to the plan, and the next step is measured against what
  // remains.
  EXPECT_EQ(state.planned_bytes, 835'993'600u);
  EXPECT_EQ(state.planned_files, 100u);

  // The first step leaves 1,000,000,000 - 835,993,600 = 164,006,400 bytes, so an equal demand no
  // longer fits.
  exec::Checked second(2, {"capture_photos", json::Value::object()});
  check_storage(ctx, state, second, hundred);
  EXPECT_EQ(issue_texts(second),
            std::vector<std::string>{"count: Needs up to 836.0 MB, but only 164.0 MB of the 1.0 GB budget is free."});
  EXPECT_EQ(second.issues[0].severity, Severity::warning);
  // The shortage is only a warning, so the second step still claims its share and the total
  // doubles, going past the budget.
  EXPECT_EQ(state.planned_bytes, 1'671'987'200u);

  // A step that already holds an error shows the figure but claims nothing.
  exec::Checked failed(3, {"capture_photos", json::Value::object()});
  failed.issue(issue_for_field(std::string("file_name"), "Bad."));
  check_storage(ctx, state, failed, hundred);
  EXPECT_FALSE(rdv_fixtures::fact(failed, "Storage").empty());
  EXPECT_EQ(state.planned_bytes, 1'671'987'200u);

  const auto oldest = ContextBuilder().policy(budget(1'000'000'000, 10000, "delete-oldest")).build();
  exec::PlanState full(oldest, exec::Audience::person);
  // Set by hand in place of an earlier step, to reach the same shortage under the other policy.
  full.planned_bytes = 835'993'600;
  exec::Checked room(4, {"capture_photos", json::Value::object()});
  check_storage(oldest, full, room, hundred);
  EXPECT_EQ(issue_texts(room),
            std::vector<std::string>{"count: Makes room by permanently deleting the oldest captures."});
}

TEST(StorageCheck, RefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    const char* tool;
    StorageDemand demand;
    std::uint32_t max_files;
    std::uint64_t used_files;
    std::vector<std::string> issues;
  };
  // The demand of 1,000 bytes plus the 512 MiB that must stay free. This is the smallest free
  // space that passes, so one byte less has to be refused.
  const std::uint64_t need = 1'000 + 536'870'912;  // planned 0, reserved 0
  // The first case has 10 - 8 = 2 files left for 3 photos. The message follows the tool's wording
  // and blames the field named in the demand. Unknown free space is not a reason to refuse.
  const std::vector<Case> cases{
      {"files",
       "capture_photos",
       {std::nullopt, "count", 10, 3, false},
       10,
       8,
       {"count: This capture saves 3 photos but only 2 more files fit in the storage budget."}},
      {"schedule files",
       "schedule_captures",
       {std::nullopt, "until", 10, 1'200, false},
       1'000,
       0,
       {"until: This schedule saves 1,200 photos but only 1,000 more files fit in the storage budget."}},
      {"free space exactly enough", "capture_photos", {need, "count", 1'000, 1, false}, 10, 0, {}},
      {"free space a byte short",
       "capture_photos",
       {need - 1, "count", 1'000, 1, false},
       10,
       0,
       {"count: Free space at the destination cannot cover the 1.0 KB this may need and leave 512 MiB free after "
        "existing "
        "reservations and earlier planned captures."}},
      {"free space unknown", "capture_photos", {std::nullopt, "count", 1'000, 1, false}, 10, 0, {}},
  };
  for (const auto& c : cases) {
    // The used files come from the case and the other figures are zero, so each refusal comes from
    // the one limit under test.
    const auto ctx =
        ContextBuilder().policy(budget(1'000'000'000, c.max_files)).use(0, 0, c.used_files, std::nullopt).build();
    exec::PlanState state(ctx, exec::Audience::person);
    exec::Checked checked(1, {c.tool, json::Value::object()});
    check_storage(ctx, state, checked, c.demand);
    EXPECT_EQ(issue_texts(checked), c.issues) << c.name;
  }
}

// No earlier step or stored file is involved: 2 GB can never fit a 1 GB budget, so this is an
// error and not just a warning.
TEST(StorageCheck, RefusesARecordingLargerThanTheWholeBudget) {
  const auto ctx = ContextBuilder().policy(budget(1'000'000'000)).build();
  exec::PlanState state(ctx, exec::Audience::person);
  // The bitrate is read from the call's own arguments to work out the suggested length. At 4M the
  // bound lets 26 minutes into 1 GB, where the bare stream would allow 33.
  exec::Checked checked(1, {"start_recording", json::parse(R"({"bitrate":"4M"})")});
  check_storage(ctx, state, checked, {std::nullopt, "duration", 2'000'000'000, 1, true});
  EXPECT_EQ(issue_texts(checked),
            (std::vector<std::string>{"duration: This recording needs up to 2.0 GB but the storage budget is 1.0 GB. "
                                      "Record at most 26 min, lower the "
                                      "bitrate, or raise the budget in Settings.",
                                      "duration: Needs up to 2.0 GB, but only 1.0 GB of the 1.0 GB budget is free."}));
  EXPECT_EQ(checked.issues[1].code, IssueCode::storage_full);
  // The refused recording claims nothing, which also lets the next check reuse this state with the
  // whole budget still free.
  EXPECT_EQ(state.planned_bytes, 0u);
  // A bitrate that cannot be read gives no length to suggest, so the advice drops the minutes and
  // keeps the other two remedies.
  exec::Checked unreadable(2, {"start_recording", json::parse(R"({"bitrate":"fast"})")});
  check_storage(ctx, state, unreadable, {std::nullopt, "duration", 2'000'000'000, 1, true});
  EXPECT_EQ(unreadable.issues[0].message,
            "This recording needs up to 2.0 GB but the storage budget is 1.0 GB. Lower the bitrate or raise the budget "
            "in Settings.");
}

}  // namespace
}  // namespace rudivedava::tools::capture
