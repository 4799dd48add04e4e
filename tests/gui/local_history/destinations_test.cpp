// The Save-to destinations in the undo history: the chosen destinations of
// a view snapshot put back whole or not at all, and a recorded change of a
// list undone and done again, on a saved list in a scratch folder.
#include <gtest/gtest.h>

#include "gui/local_history/destination_history.hpp"
#include "naming/scratch.hpp"

namespace rudivedava::gui::local_history {
namespace {

TEST(DestinationHistory, AFailedWriteLeavesBothChoicesAsTheyWere) {
  scratch::TempDir dir;
  scratch::SessionDir session{dir / "state"};
  for (const char* name : {"cards", "archive"}) {
    std::filesystem::create_directories(dir / name);
    destination::create({name, dir / name});
  }
  destination::PickerState capture, recording;
  capture.destinations = recording.destinations = destination::list();
  capture.follow_preferred = true;
  capture.selected = "archive";
  destination::set_preferred("archive");
  recording.selected = "archive";

  Snapshot was, now;
  was.capture_destination = "cards";
  was.recording_destination = "gone";
  now.capture_destination = now.recording_destination = "archive";
  const auto error = put_back_destinations(now, was, choose_in(capture, recording));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), "Destination gone no longer exists");
  EXPECT_EQ(capture.selected, "archive") << "the capture choice written first is put back";
  EXPECT_EQ(destination::preferred(), "archive");
  EXPECT_EQ(recording.selected, "archive");

  was.recording_destination = std::nullopt;
  EXPECT_FALSE(put_back_destinations(now, was, choose_in(capture, recording)));
  EXPECT_EQ(capture.selected, "cards");
  EXPECT_EQ(destination::preferred(), "cards");
  EXPECT_EQ(recording.selected, std::nullopt);

  // A recorded change of the list itself, undone and done again.
  const destination::RecordedChange added{std::nullopt, destination::Destination{"new", dir / "cards"}, "cards",
                                          "cards"};
  destination::save(*added.after);
  EXPECT_FALSE(revert_destination(capture, added, true));
  EXPECT_EQ(destination::list().size(), 2u);
  EXPECT_FALSE(revert_destination(capture, added, false));
  EXPECT_EQ(capture.selected, "new");
  capture.job_running = true;
  const auto busy = revert_destination(capture, added, true);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->text(), "A destination change is still running");
}

}  // namespace
}  // namespace rudivedava::gui::local_history
