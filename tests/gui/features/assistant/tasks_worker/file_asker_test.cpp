// A review thread's save dialog answered on the interface thread: the
// thread waits for the chosen path, a cancellation or the window closing,
// and a second answer to the same dialog changes nothing.
#include "gui/features/assistant/tasks_worker/file_asker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace rudivedava::gui::features::assistant::tasks_worker {
namespace {

using Path = std::optional<std::filesystem::path>;

// Takes the dialogs a worker asked for, waiting a little for them.
std::vector<FileAsker::Asked> taken(FileAsker& asker) {
  for (int i = 0; i < 1000; ++i) {
    auto asked = asker.take();
    if (!asked.empty()) return asked;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

TEST(FileAsker, TheWorkerGetsWhatThePersonAnswered) {
  const struct {
    const char* name;
    std::function<void(FileAsker&, FileAsker::Asked&)> answer;
    Path got;
  } cases[] = {
      {"chosen",
       [](FileAsker&, FileAsker::Asked& a) {
         a.answer("/tmp/r-1.jsonl");
         a.answer("/tmp/second.jsonl");
       },
       std::filesystem::path("/tmp/r-1.jsonl")},
      {"cancelled", [](FileAsker&, FileAsker::Asked& a) { a.answer(std::nullopt); }, std::nullopt},
      {"window closed", [](FileAsker& asker, FileAsker::Asked&) { asker.close(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto asker = std::make_shared<FileAsker>();
    const AskFile ask = asker->function();
    Path got = std::filesystem::path("unset");
    std::thread worker([&] { got = ask(export_dialog("r-1")); });
    auto asked = taken(*asker);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dialog.title, "Export assistant action log");
    EXPECT_EQ(asked[0].dialog.file_name, "r-1.jsonl");
    c.answer(*asker, asked[0]);
    worker.join();
    EXPECT_EQ(got, c.got);
    EXPECT_TRUE(asker->take().empty()) << "each dialog is taken once";
  }
}

TEST(FileAsker, AfterTheWindowClosedNothingWaits) {
  auto asker = std::make_shared<FileAsker>();
  asker->close();
  EXPECT_EQ(asker->ask(export_dialog("r-1")), std::nullopt);
  EXPECT_TRUE(asker->take().empty());
  // An answer that comes after its asker is gone is dropped.
  auto later = std::make_shared<FileAsker>();
  std::thread worker([ask = later->function()] { (void)ask(export_dialog("r-2")); });
  auto asked = taken(*later);
  ASSERT_EQ(asked.size(), 1u);
  later->close();
  worker.join();
  later.reset();
  asked[0].answer("/tmp/late.jsonl");
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks_worker
