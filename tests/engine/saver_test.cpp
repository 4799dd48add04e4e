/*
 * Checks the background saver, which stores offered batches on a thread of its own. Outcomes come
 * back through collect while it runs, or through finish, which also waits for what is still
 * queued. Two of the tests replace the save function, one to hold the thread back and one to make
 * it end early.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "engine/saver/saver.hpp"
#include "fixture.hpp"

namespace rudivedava::engine::saver {
namespace {

using engine_fixture::Host;
using engine_fixture::TempDir;

bool thread_listed(const std::string& name) {
  DIR* d = ::opendir("/proc/self/task");
  bool found = false;
  // Without a directory handle the loop ends at once and the result is false. A thread that ends
  // between the listing and the opening leaves nothing to read and is passed over. Linux cuts
  // thread names to 15 characters, so a longer name would never match.
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) found = true;
  }
  if (d) ::closedir(d);
  return found;
}

// The thread names itself as it starts.
bool thread_named(const std::string& name) {
  // Looks up to 100 times, 10 ms apart, so it gives up after about a second.
  for (int i = 0; i < 100; ++i) {
    if (thread_listed(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Save target(std::uint64_t job, const std::string& path) {
  Save s;
  s.job_id = job;
  s.first_path = path;
  s.time = naming::NamingTime::now();
  s.camera_label = "cam";
  s.plan = naming::Plan(path, 1, "png");
  s.destination.path = path;
  s.format = "png";
  return s;
}

Batch batch_of(std::vector<Save> saves) {
  Batch b;
  b.frame = types::share(engine_fixture::mono_frame(3));
  b.settings = std::make_shared<const CaptureSettings>();
  b.saves = std::move(saves);
  b.wall_ms = 1234;
  return b;
}

TEST(BackgroundSaver, SavesEveryTargetInOrderAndOneFailureStaysAlone) {
  TempDir dir;
  std::ofstream(dir / "locked") << "a file where a folder should be";
  auto host = std::make_shared<Host>();
  {
    Saver saver(host);
    EXPECT_FALSE(saver.started());
    EXPECT_FALSE(thread_listed("rdv-saver"));
    // The middle target cannot be written because its folder is a file; c.png after it shows that
    // the rest of the batch still goes on.
    saver.offer(batch_of({target(1, dir / "a.png"), target(2, dir / "locked/b.png"), target(3, dir / "c.png")}));
    EXPECT_TRUE(thread_named("rdv-saver"));
    auto outcomes = saver.finish();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].job_id, 1u);
    EXPECT_EQ(outcomes[0].path, dir / "a.png");
    EXPECT_EQ(outcomes[1].job_id, 2u);
    ASSERT_TRUE(outcomes[1].error);
    EXPECT_TRUE(outcomes[1].error->text().starts_with("save " + dir / "locked/b.png")) << outcomes[1].error->text();
    EXPECT_EQ(outcomes[2].path, dir / "c.png");
    EXPECT_EQ(saver.pending(), 0u);
  }
  auto [saved, lost] = host->saved.take();
  ASSERT_EQ(saved.size(), 2u);
  const auto& kind = std::get<dataset::SavedCapture>(saved[0].kind);
  EXPECT_EQ(kind.origin, "schedule");
  EXPECT_EQ(kind.job_id, 1u);
  EXPECT_EQ(saved[0].wall_ms, 1234u);
  EXPECT_GE(host->wakes, 1);
}

TEST(BackgroundSaver, CountsBatchesUntilTheyAreWholeAndStoresQueuedOnesAtTheEnd) {
  auto host = std::make_shared<Host>();
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int saved = 0;
  Saver saver(host, [&](CaptureHost&, const Batch&, const Save&) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    ++saved;
    return std::string("ok");
  });
  saver.offer(batch_of({target(1, "x")}));
  saver.offer(batch_of({target(1, "y")}));
  // The batch being saved still counts, so the number is 2 whether or not the thread has already
  // taken the first one.
  EXPECT_EQ(saver.pending(), 2u);
  EXPECT_TRUE(saver.collect().outcomes.empty());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  auto outcomes = saver.finish();
  EXPECT_EQ(outcomes.size(), 2u);
  // Read without the lock, since finish has returned and both saves are over.
  EXPECT_EQ(saved, 2);
  EXPECT_EQ(saver.pending(), 0u);
}

TEST(BackgroundSaver, AThreadThatEndsUnexpectedlyIsReportedAndHoldsNoPlace) {
  auto host = std::make_shared<Host>();
  // The return type is spelled out because a body that only throws would be deduced as void. The
  // thrown int is no std::exception, so a handler for that type does not catch it.
  Saver saver(host, [](CaptureHost&, const Batch&, const Save&) -> std::string { throw 42; });
  saver.offer(batch_of({target(1, "x")}));
  Saver::Collected got;
  for (int i = 0; i < 200 && !got.stopped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = saver.collect();
  }
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(saver.pending(), 0u);
  saver.offer(batch_of({target(2, "y")}));  // dropped: nobody saves it
  EXPECT_EQ(saver.pending(), 0u);
}

}  // namespace
}  // namespace rudivedava::engine::saver
