// "Export log…" from the task sheet: the review thread's save dialog is
// said to the window on the tick, and the answer it gets back exports the
// run's log as a new private JSON Lines file, or refuses a name in use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "assistant/log/log.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/features/assistant/assistant.hpp"
#include "runtime/threads.hpp"
#include "told.hpp"

namespace rudivedava::gui::features::assistant {
namespace {

namespace fs = std::filesystem;

struct Sheet {
  rdv_fixtures::TempDir tmp{"rdv-sheet-export"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", tmp.path().string()};
  std::shared_ptr<runtime::Threads> threads = std::make_shared<runtime::Threads>();
  std::vector<session::CameraSnapshot> cameras;
  State state;
  std::string run_id;

  Sheet() {
    auto log = rudivedava::assistant::log::ActionLog::create(rudivedava::assistant::log::directory(), 1'798'437'600'000);
    log.record("start", json::Value{{"goal", "one"}}, 1'798'437'600'001);
    log.record("end", json::Value{{"outcome", "finished"}}, 1'798'437'600'002);
    run_id = log.run_id();
    tasks_worker::NativeConfig config;
    config.ask_file = state.file_dialogs.ask_file();
    state.task_sheet = tasks::State::with_default_limits(
        std::make_shared<tasks_worker::NativeServices>(std::move(config)), threads);
    state.task_sheet.status.run_id = run_id;
  }
  ~Sheet() { threads->stop(); }
  Told upkeep() { return told(assistant::upkeep(state, {Instant{}, std::nullopt, cameras})); }
  // Ticks until the dialog is asked for, then answers it.
  platform::FileDialog answer(std::optional<std::string> path) {
    for (int i = 0; i < 2000; ++i) {
      Told said = upkeep();
      if (!said.ask_files.empty()) {
        EXPECT_EQ(said.ask_files.size(), 1u);
        said.ask_files[0].answer(std::move(path));
        return said.ask_files[0].dialog;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "no dialog asked for";
    return {};
  }
  // Ticks until the review job answered; the notices said meanwhile.
  std::vector<PendingNotice> settle() {
    std::vector<PendingNotice> said;
    for (int i = 0; i < 2000 && state.task_sheet.job; ++i) {
      for (auto& n : upkeep().notices) said.push_back(std::move(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(state.task_sheet.job);
    return said;
  }
  void export_to(std::optional<std::string> path) {
    state.task_sheet.update(tasks::input::ExportLog{});
    const auto dialog = answer(std::move(path));
    EXPECT_EQ(dialog.title, "Export assistant action log");
    EXPECT_EQ(dialog.file_name, run_id + ".jsonl");
  }
};

TEST(ExportLogFromTheSheet, WritesAPrivateJsonLinesFileAtTheChosenPath) {
  Sheet s;
  const fs::path chosen = s.tmp.path() / "exported.jsonl";
  s.export_to(chosen.string());
  const auto said = s.settle();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].text, "Assistant action log exported.");
  EXPECT_FALSE(s.state.task_sheet.error);
  struct stat st {};
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  std::ifstream in(chosen);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  EXPECT_LT(lines.find("\"one\""), lines.find("\"finished\"")) << "in the log's order";
}

TEST(ExportLogFromTheSheet, ANameInUseIsRefusedAndACancelWritesNothing) {
  Sheet s;
  const fs::path taken = s.tmp.path() / "taken.jsonl";
  std::ofstream(taken) << "keep\n";
  s.export_to(taken.string());
  EXPECT_TRUE(s.settle().empty());
  ASSERT_TRUE(s.state.task_sheet.error);
  EXPECT_NE(s.state.task_sheet.error->find("exists"), std::string::npos) << *s.state.task_sheet.error;
  EXPECT_NE(s.state.task_sheet.error->find(taken.string()), std::string::npos) << *s.state.task_sheet.error;
  std::ifstream kept(taken);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep");

  s.state.task_sheet.error.reset();
  s.export_to(std::nullopt);
  EXPECT_TRUE(s.settle().empty());
  EXPECT_FALSE(s.state.task_sheet.error) << "a cancelled dialog is no failure";
}

TEST(ExportLogFromTheSheet, ClosingTheWindowAnswersADialogLeftOpen) {
  Sheet s;
  s.state.task_sheet.update(tasks::input::ExportLog{});
  for (int i = 0; i < 2000 && s.upkeep().ask_files.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  s.state.file_dialogs.close();
  EXPECT_TRUE(s.settle().empty());
  EXPECT_FALSE(s.state.task_sheet.error) << "the review thread ended as if cancelled";
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant
