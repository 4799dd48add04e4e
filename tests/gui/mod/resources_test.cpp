// The resources sheet's work in the window: a change of the saved limits
// saved on one of the window's workers, one at a time, and the resource
// sample the tick takes at most once a second and keeps only while current.
#include <gtest/gtest.h>

#include <thread>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

constexpr std::string_view kThreads = "Choose 1 to 64 processing threads, or Automatic.";

Message apply(resources::LimitChange change) {
  return msg::Resources{ResourcesInput(resources::Input(resources::Apply{change}))};
}

struct ResourcesRig {
  rdv_fixtures::TempDir dir{"rdv-gui-resources"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Rig rig;
  Workbench w = rig.boot();
  resources::State& state() { return w.resource_state; }
  // Hands the settings worker's answer, once the task has it, to the window.
  void settle(const Task& t) {
    const auto answer = yielded<msg::Resources>(t);
    ASSERT_TRUE(answer);
    w.update_window(Message(*answer));
  }
  // Ticks until the outstanding sample has been collected (bounded).
  void collect() {
    for (int i = 0; i < 2000 && state().sampler; ++i) {
      std::this_thread::sleep_for(1ms);
      rig.tick(w);
    }
    ASSERT_FALSE(state().sampler);
  }
};

TEST(ResourcesSheet, ChangesAreSavedOneAtATimeAndTheAnswerEndsTheSaving) {
  ResourcesRig r;
  const Task first = r.w.update_window(apply(resources::ThreadLimit{3}));
  EXPECT_TRUE(r.state().saving);
  EXPECT_EQ(r.state().requests, 1u);
  const Task second = r.w.update_window(apply(resources::ThreadLimit{5}));
  EXPECT_EQ(r.state().requests, 1u) << "refused while the first is saved";
  EXPECT_TRUE(published(second).empty());
  r.settle(first);
  EXPECT_FALSE(r.state().saving);
  EXPECT_EQ(r.state().saved, (resources::limits::Policy{3, std::nullopt}));
  EXPECT_FALSE(r.state().error);
  EXPECT_EQ(r.rig.monitor.current().cpu_threads, 3u) << "the process's limits follow at once";
  EXPECT_TRUE(r.state().sampler) << "the new limits are sampled at once";

  r.settle(r.w.update_window(apply(resources::ThreadLimit{65})));
  EXPECT_EQ(r.state().error, std::string(kThreads));
  EXPECT_EQ(r.state().saved, (resources::limits::Policy{3, std::nullopt})) << "the last saved limits stay";
  EXPECT_EQ(r.rig.monitor.current().cpu_threads, 3u);
}

TEST(ResourcesSheet, TheTickSamplesAtMostOnceASecondAndDropsASampleOfAnOlderGeneration) {
  ResourcesRig r;
  r.rig.tick(r.w);
  r.collect();
  ASSERT_TRUE(r.state().sample);
  EXPECT_GE(r.state().sample->thread_limit, 1u);
  r.rig.tick(r.w);
  EXPECT_FALSE(r.state().sampler) << "not again within the second";
  r.rig.clock += 1s;
  r.rig.tick(r.w);
  ASSERT_TRUE(r.state().sampler);

  // A change made while that sample was taken: the sample no longer counts.
  r.state().sample.reset();
  ++r.state().generation;
  r.collect();
  EXPECT_FALSE(r.state().sample);

  // A sampler that ends without a sample.
  {
    std::promise<resources::Sample> lost;
    r.state().sampler = lost.get_future();
  }
  r.rig.tick(r.w);
  EXPECT_EQ(r.state().sample_error, "Resource sampling stopped. Trying again shortly.");
}

TEST(ResourcesSheet, WithoutWorkerThreadsBothJobsSaySo) {
  ResourcesRig r;
  r.rig.launch.workers->stop();
  r.rig.tick(r.w);
  ASSERT_TRUE(r.state().sample_error);
  EXPECT_EQ(r.state().sample_error->rfind("Could not check resources: ", 0), 0u) << *r.state().sample_error;
  EXPECT_FALSE(r.state().sampler);

  r.settle(r.w.update_window(apply(resources::Reset{})));
  ASSERT_TRUE(r.state().error);
  EXPECT_EQ(r.state().error->rfind("Could not save resource limits: ", 0), 0u) << *r.state().error;
  EXPECT_FALSE(r.state().saving);
}

}  // namespace
}  // namespace rudivedava::gui
