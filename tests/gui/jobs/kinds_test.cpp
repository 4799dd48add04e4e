// The window's operation kinds as other clients' activity records name them.
#include "gui/jobs/kinds.hpp"

#include <gtest/gtest.h>

#include "session_protocol/command.hpp"

namespace rudivedava::gui::jobs {
namespace {

using session::activity::ActivityState;
using session::activity::SessionActivity;

// By default a running operation of another client, "cli:42", on "sim:0", so a case spells out
// only what it is about. Passing nullopt as the camera makes a record that names none.
SessionActivity record(session::Op operation, std::optional<std::string> camera = "sim:0",
                       std::optional<std::string> feature = std::nullopt, std::string actor = "cli:42",
                       ActivityState state = ActivityState::running) {
  SessionActivity r;
  r.operation = operation;
  r.camera = std::move(camera);
  r.feature = std::move(feature);
  r.actor.id = std::move(actor);
  r.state = state;
  return r;
}

// Matching goes by effect, not by operation alone: executing AcquisitionStart stands for start
// just as Start does, while AcquisitionStop stands for stop. Set and execute jobs also compare the
// feature, so a record setting ExposureTime does not stand for a job setting Gain. One Auto record
// stands for both auto_control and auto_balance, but not for manual.
TEST(JobKinds, EachKindKnowsTheRecordsThatStandForIt) {
  const struct {
    Job job;
    SessionActivity record;
    bool stands;
  } cases[] = {
      {{JobKind::start}, record(session::op_of<session::Start>), true},
      {{JobKind::start}, record(session::op_of<session::Execute>, "sim:0", "AcquisitionStart"), true},
      {{JobKind::start}, record(session::op_of<session::Execute>, "sim:0", "AcquisitionStop"), false},
      {{JobKind::stop}, record(session::op_of<session::Execute>, "sim:0", "AcquisitionStop"), true},
      {{JobKind::stop}, record(session::op_of<session::Stop>), true},
      {{JobKind::auto_control}, record(session::op_of<session::Auto>), true},
      {{JobKind::auto_balance}, record(session::op_of<session::Auto>), true},
      {{JobKind::manual}, record(session::op_of<session::Auto>), false},
      {{JobKind::set, false, "Gain"}, record(session::op_of<session::Set>, "sim:0", "Gain"), true},
      {{JobKind::set, false, "Gain"}, record(session::op_of<session::Set>, "sim:0", "ExposureTime"), false},
      {{JobKind::execute, false, "TriggerSoftware"},
       record(session::op_of<session::Execute>, "sim:0", "TriggerSoftware"),
       true},
      {{JobKind::forward, true}, record(session::op_of<session::Forward>), true},
      {{JobKind::stop_forward}, record(session::op_of<session::Forward>), false},
      {{JobKind::network_scan}, record(session::op_of<session::NetworkScan>, std::nullopt), true},
      {{JobKind::dataset_export}, record(session::op_of<session::DatasetExport>, std::nullopt), true},
      {{JobKind::apply_setup}, record(session::op_of<session::ApplySetup>), true},
      {{JobKind::setup_diff}, record(session::op_of<session::ReadSetup>), false},
  };
  // The rows have no names, so a failure prints the record's operation and feature to tell which
  // one it was.
  for (const auto& c : cases)
    EXPECT_EQ(stands_for(c.job, c.record), c.stands)
        << session::op_word(c.record.operation) << " " << c.record.feature.value_or("");
}

// Only another client's operation under way counts; with a camera given, on
// that camera.
TEST(JobKinds, AnotherClientIsBusyWithItsQueuedOrRunningOperationsOnly) {
  // Compared with each record's actor id to leave out the window's own operations.
  const std::string self = "desktop:7";
  const std::vector<SessionActivity> activity{
      record(session::op_of<session::Start>, "sim:0", std::nullopt, self),  // the window's own
      record(session::op_of<session::Capture>, "sim:0", std::nullopt, "cli:42", ActivityState::succeeded),  // finished
      record(session::op_of<session::Discover>, std::nullopt, std::nullopt, "cli:42", ActivityState::queued),
      record(session::op_of<session::Stop>, "sim:1"),
  };
  // The only Start record is the window's own. The same record counts further down, when the
  // question is asked under another id.
  EXPECT_FALSE(other_client_busy(activity, {JobKind::start}, "sim:0", self));
  // The record has the right kind, camera and a foreign actor, but it has succeeded and so is no
  // longer under way.
  EXPECT_FALSE(other_client_busy(activity, {JobKind::capture}, "sim:0", self));
  EXPECT_TRUE(other_client_busy(activity, {JobKind::discover}, std::nullopt, self));
  EXPECT_FALSE(other_client_busy(activity, {JobKind::discover}, "sim:0", self)) << "a record without a camera";
  // With no camera given, the Stop on "sim:1" counts; the next line limits the question to "sim:0"
  // and it no longer does.
  EXPECT_TRUE(other_client_busy(activity, {JobKind::stop}, std::nullopt, self));
  EXPECT_FALSE(other_client_busy(activity, {JobKind::stop}, "sim:0", self));
  EXPECT_TRUE(other_client_busy(activity, {JobKind::start}, "sim:0", "someone else"));
  // This asks about the camera whatever the kind of operation. On "sim:0" there are only the
  // window's own Start and a finished Capture, so it is free; on "sim:1" the running Stop makes it
  // busy.
  EXPECT_FALSE(other_client_on(activity, "sim:0", self));
  EXPECT_TRUE(other_client_on(activity, "sim:1", self));
}

}  // namespace
}  // namespace rudivedava::gui::jobs
