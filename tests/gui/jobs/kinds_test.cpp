// The window's operation kinds as other clients' activity records name them.
#include "gui/jobs/kinds.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::jobs {
namespace {

using session::activity::ActivityState;
using session::activity::SessionActivity;

SessionActivity record(std::string operation, std::optional<std::string> camera = "sim:0",
                       std::optional<std::string> feature = std::nullopt, std::string actor = "cli:42",
                       ActivityState state = ActivityState::running) {
  SessionActivity r;
  r.operation = std::move(operation);
  r.camera = std::move(camera);
  r.feature = std::move(feature);
  r.actor.id = std::move(actor);
  r.state = state;
  return r;
}

TEST(JobKinds, EachKindKnowsTheRecordsThatStandForIt) {
  const struct {
    Job job;
    SessionActivity record;
    bool stands;
  } cases[] = {
      {{JobKind::start}, record("start"), true},
      {{JobKind::start}, record("execute", "sim:0", "AcquisitionStart"), true},
      {{JobKind::start}, record("execute", "sim:0", "AcquisitionStop"), false},
      {{JobKind::stop}, record("execute", "sim:0", "AcquisitionStop"), true},
      {{JobKind::stop}, record("stop"), true},
      {{JobKind::auto_control}, record("auto"), true},
      {{JobKind::auto_balance}, record("auto"), true},
      {{JobKind::manual}, record("auto"), false},
      {{JobKind::set, false, "Gain"}, record("set", "sim:0", "Gain"), true},
      {{JobKind::set, false, "Gain"}, record("set", "sim:0", "ExposureTime"), false},
      {{JobKind::execute, false, "TriggerSoftware"}, record("execute", "sim:0", "TriggerSoftware"), true},
      {{JobKind::forward, true}, record("forward"), true},
      {{JobKind::stop_forward}, record("forward"), false},
      {{JobKind::network_scan}, record("network_scan", std::nullopt), true},
      {{JobKind::dataset_export}, record("dataset_export", std::nullopt), true},
      {{JobKind::apply_setup}, record("apply_setup"), true},
      {{JobKind::setup_diff}, record("read_setup"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stands_for(c.job, c.record), c.stands) << c.record.operation << " " << c.record.feature.value_or("");
}

// Only another client's operation under way counts; with a camera given, on
// that camera.
TEST(JobKinds, AnotherClientIsBusyWithItsQueuedOrRunningOperationsOnly) {
  const std::string self = "desktop:7";
  const std::vector<SessionActivity> activity{
      record("start", "sim:0", std::nullopt, self),                                  // the window's own
      record("capture", "sim:0", std::nullopt, "cli:42", ActivityState::succeeded),  // finished
      record("discover", std::nullopt, std::nullopt, "cli:42", ActivityState::queued),
      record("stop", "sim:1"),
  };
  EXPECT_FALSE(other_client_busy(activity, {JobKind::start}, "sim:0", self));
  EXPECT_FALSE(other_client_busy(activity, {JobKind::capture}, "sim:0", self));
  EXPECT_TRUE(other_client_busy(activity, {JobKind::discover}, std::nullopt, self));
  EXPECT_FALSE(other_client_busy(activity, {JobKind::discover}, "sim:0", self)) << "a record without a camera";
  EXPECT_TRUE(other_client_busy(activity, {JobKind::stop}, std::nullopt, self));
  EXPECT_FALSE(other_client_busy(activity, {JobKind::stop}, "sim:0", self));
  EXPECT_TRUE(other_client_busy(activity, {JobKind::start}, "sim:0", "someone else"));
  EXPECT_FALSE(other_client_on(activity, "sim:0", self));
  EXPECT_TRUE(other_client_on(activity, "sim:1", self));
}

}  // namespace
}  // namespace rudivedava::gui::jobs
