// The resources sheet's update on its own state: a change of the saved
// limits saved on one of the window's threads, one at a time, and the
// resource sample taken at most once a second and kept only while current.
#include "gui/features/resources/resources.hpp"

#include <gtest/gtest.h>

#include "../published.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::resources {
namespace {

using namespace std::chrono_literals;
using fixtures::published;

constexpr std::string_view kThreads = "Choose 1 to 64 processing threads, or Automatic.";

struct Sheet {
  rdv_fixtures::TempDir dir{"rdv-gui-resources"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Monitor monitor;           // outlives the threads, which sample it
  runtime::Threads threads;  // joined first
  Instant now{std::chrono::seconds(1000)};
  bool with_threads = true;
  State state;
  Context context() { return {monitor, with_threads ? &threads : nullptr, now, false}; }
  BasicTask<Msg> operator()(const Msg& m) { return update(state, m, context()).task; }
  // The worker's answer, once the task has it, handed back to the sheet.
  BasicTask<Msg> settle(const BasicTask<Msg>& t) {
    const auto answer = published(t);
    EXPECT_TRUE(answer);
    return answer ? (*this)(*answer) : BasicTask<Msg>{};
  }
};

TEST(ResourcesSheet, ChangesAreSavedOneAtATimeAndTheAnswerEndsTheSaving) {
  Sheet r;
  const auto first = r(Apply{Cpu{3}});
  EXPECT_TRUE(r.state.applying);
  EXPECT_EQ(r.state.generation, 1u);
  EXPECT_TRUE(r(Apply{Cpu{5}}).empty());
  EXPECT_EQ(r.state.generation, 1u) << "refused while the first is saved";
  EXPECT_TRUE(tick(r.state, r.context()).task.empty()) << "nothing is sampled while a change is saved";
  const auto sampling = r.settle(first);
  EXPECT_FALSE(r.state.applying);
  EXPECT_FALSE(r.state.sample) << "no sample yet: nothing is stored, a sample is asked for";
  EXPECT_FALSE(r.state.error);
  EXPECT_EQ(r.monitor.current().cpu_threads, 3u) << "the process's limits follow at once";
  EXPECT_TRUE(r.state.pending) << "the new limits are sampled at once";
  r.settle(sampling);
  ASSERT_TRUE(r.state.sample);
  EXPECT_EQ(r.state.sample->threads_per_camera, 3u);
  EXPECT_EQ(r.state.sample->saved, (std::variant<limits::Policy, std::string>(limits::Policy{3, std::nullopt})));

  r.settle(r(Apply{Cpu{65}}));
  EXPECT_EQ(r.state.error, std::string(kThreads));
  EXPECT_EQ(r.state.sample->saved, (std::variant<limits::Policy, std::string>(limits::Policy{3, std::nullopt})))
      << "the last saved limits stay";
  EXPECT_EQ(r.monitor.current().cpu_threads, 3u);

  // A save answered while a sample is held: the sample's saved limits are
  // the new ones at once, and it no longer counts as current.
  r.now += 2s;
  r.settle(r(Apply{Buffers{64ull << 20}}));
  EXPECT_EQ(r.state.sample->saved,
            (std::variant<limits::Policy, std::string>(limits::Policy{3, 64ull << 20})));
  EXPECT_FALSE(r.state.sampled_at);
  EXPECT_EQ(status_text(r.state, r.now, 0).text, "Checking resource use");
}

TEST(ResourcesSheet, SamplesAtMostOnceASecondAndDropsASampleOfAnOlderGeneration) {
  Sheet r;
  const auto first = tick(r.state, r.context()).task;
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(tick(r.state, r.context()).task.empty()) << "one outstanding at a time";
  r.settle(first);
  ASSERT_TRUE(r.state.sample);
  EXPECT_GE(r.state.sample->threads_per_camera, 1u);
  EXPECT_FALSE(r.state.pending);
  EXPECT_TRUE(tick(r.state, r.context()).task.empty()) << "not again within the second";
  r.now += 1s;
  const auto next = tick(r.state, r.context()).task;
  ASSERT_FALSE(next.empty());

  // A change made while that sample was taken: the sample no longer counts.
  r.state.sample.reset();
  ++r.state.generation;
  r.settle(next);
  EXPECT_FALSE(r.state.sample);
  EXPECT_FALSE(r.state.pending);

  // A sampler that ends without a sample, and a screenshot run, which
  // samples nothing.
  r(Sampled{std::string("Resource sampling stopped. Trying again shortly.")});
  EXPECT_EQ(r.state.error, "Resource sampling stopped. Trying again shortly.");
  r.now += 1s;
  auto shot = r.context();
  shot.screenshot = true;
  EXPECT_TRUE(tick(r.state, shot).task.empty());
}

TEST(ResourcesSheet, WithoutWorkerThreadsBothJobsSaySo) {
  Sheet r;
  r.threads.stop();
  EXPECT_TRUE(tick(r.state, r.context()).task.empty());
  ASSERT_TRUE(r.state.error);
  EXPECT_EQ(r.state.error->rfind("Could not check resources: ", 0), 0u) << *r.state.error;
  EXPECT_FALSE(r.state.pending);

  r.settle(r(Apply{ResetAll{}}));
  ASSERT_TRUE(r.state.error);
  EXPECT_EQ(r.state.error->rfind("Could not save resource limits: ", 0), 0u) << *r.state.error;
  EXPECT_FALSE(r.state.applying);

  // A window with none at all samples nothing and says why a change fails.
  Sheet none;
  none.with_threads = false;
  EXPECT_TRUE(tick(none.state, none.context()).task.empty());
  EXPECT_FALSE(none.state.error);
  none.settle(none(Apply{ResetAll{}}));
  EXPECT_EQ(none.state.error, "Could not save resource limits: no worker threads in this window");
}

}  // namespace
}  // namespace rudivedava::gui::features::resources
