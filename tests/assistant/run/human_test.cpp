// Seeing what people changed in a task's shared session: presence,
// other actors' activity, setting values, the open dataset.

#include "assistant/run/human.hpp"

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::run {
namespace {

using rdv_fixtures::activity_record;
using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::SnapshotBuilder;
using session::activity::ActivityState;

// The actor id of the task under test. Activity recorded under it is the task's own and must not
// be reported.
const std::string kTask = "assistant:1:0f3a9c2e";
// The sessions below also contain sim:9, which is left out here to show that cameras outside the
// scope are ignored.
const std::set<std::string> kScope{"sim:0"};

genicam::FeatureInfo feature(std::string name, json::Value value, std::string kind = "Float") {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = std::move(kind);
  f.value = std::move(value);
  return f;
}

// A session that a test edits in place between taking a baseline with HumanTracker::make and
// asking for changes.
struct Session {
  std::vector<genicam::FeatureInfo> features{feature("ExposureTime", 1000), feature("ExposureAuto", "Off", "Enumeration"),
                                             feature("Gain", 0), feature("Width", 640, "Integer")};
  std::vector<session::activity::SessionActivity> activity;
  std::uint32_t worker = 100;
  bool connected = true;
  std::optional<std::string> dataset;
  std::optional<auto_::AutoStatus> automatic;

  // Builds a new snapshot on each call, so a tracker made earlier keeps comparing with the values
  // of that time. sim:9 is in it even when sim:0 is disconnected.
  tools::context::Context context() const {
    SnapshotBuilder s;
    if (connected) {
      s.camera(camera_info("sim:0"), worker).last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(features);
      s.last().auto_ = automatic;
    }
    s.camera(camera_info("sim:9"), 300);
    for (const auto& a : activity) s.activity(a);
    if (dataset) s.dataset(dataset);
    return ContextBuilder{}.snapshot(s).build();
  }
  void set(const std::string& name, json::Value value) {
    for (auto& f : features)
      if (f.name == name) f.value = std::move(value);
  }
};

std::vector<std::string> messages(const std::vector<HumanChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(c.message);
  return out;
}

// Changes are found in two ways, through activity records and through differing values. A change
// seen both ways must be reported once.
TEST(HumanTracker, ReportsOtherActorsCameraChangesOnce) {
  Session s;
  auto tracker = HumanTracker::make(s.context(), kScope);
  EXPECT_TRUE(tracker.camera_changes(s.context(), kScope, kTask).empty());

  // Width changes without any activity record, so only the comparison with the baseline of 640 can
  // find it.
  s.set("Width", 1024);
  s.set("Gain", 6);
  // This record explains the new Gain value, so the report uses its label and adds no "Gain
  // changed" line. Width has no record and gets the generated message.
  s.activity.push_back(activity_record(1, "cli:7", session::op_of<session::Set>, "sim:0", 5));
  s.activity.back().feature = "Gain";
  s.activity.back().label = "Set Gain to 6 on sim:0";
  s.activity.push_back(activity_record(2, kTask, session::op_of<session::Set>, "sim:0", 5));  // the task's own
  s.activity.push_back(
      activity_record(3, "cli:7", session::op_of<session::Capture>, "sim:0", 5));  // not a camera change
  // A failed command changed nothing, so its record is not reported.
  s.activity.push_back(activity_record(4, "cli:7", session::op_of<session::Set>, "sim:0", 5, session::ActorKind::human,
                                       ActivityState::failed));
  s.activity.push_back(activity_record(5, "cli:7", session::op_of<session::Forward>, "sim:9", 5));  // outside the scope
  const auto changes = tracker.camera_changes(s.context(), kScope, kTask);
  EXPECT_EQ(messages(changes), (std::vector<std::string>{"Set Gain to 6 on sim:0", "Width changed on sim:0 to 1024."}));
  EXPECT_EQ(changes[0].feature, "Gain");

  // Takes the present values and records as the new baseline, after which the same session brings
  // no changes.
  tracker.accept(s.context(), kScope);
  EXPECT_TRUE(tracker.camera_changes(s.context(), kScope, kTask).empty());

  // The same record moving on (finished now) counts again.
  s.activity[0].state = ActivityState::running;
  // Taking back the finish time along with the state gives the record another signature. It keeps
  // its id, yet counts as news because the signature differs from the accepted one.
  s.activity[0].finished_at_ms.reset();
  EXPECT_EQ(tracker.camera_changes(s.context(), kScope, kTask).size(), 1u);
  EXPECT_EQ(activity_signature(s.activity[0]), "Running:Some(5):None");
}

// While an automatic mode is on, the camera moves the value itself, so a difference proves nothing
// about a person.
TEST(HumanTracker, ValuesTheCameraAdjustsItselfAreNotAPersons) {
  const struct {
    const char* automatic;
    bool reported;
  } cases[] = {{"Continuous", false}, {"Off", true}, {"off", true}, {"false", true}, {"0", true}, {"Once", false}};
  // "Off" in either case, "false" and "0" all mean that the automatic is off, so the move from
  // 1000 to 2000 is reported. "Continuous" and "Once" count as on and keep it quiet.
  for (const auto& c : cases) {
    Session s;
    // Set before the tracker is made, so that ExposureAuto is part of the baseline and does not
    // turn up as a change itself.
    s.set("ExposureAuto", c.automatic);
    auto tracker = HumanTracker::make(s.context(), kScope);
    s.set("ExposureTime", 2000);
    const auto changes = tracker.camera_changes(s.context(), kScope, kTask);
    EXPECT_EQ(changes.size(), c.reported ? 1u : 0u) << c.automatic;
    if (c.reported) {
      EXPECT_EQ(changes[0].message, "ExposureTime changed on sim:0 to 2000.") << c.automatic;
    }
  }

  Session managed;
  managed.automatic = auto_::AutoStatus{};
  managed.automatic->state = "running";
  // Here the program's own auto exposure drives Gain. The managed list excuses Gain only while the
  // state is running.
  managed.automatic->managed = {"Gain"};
  auto tracker = HumanTracker::make(managed.context(), kScope);
  managed.set("Gain", 12);
  EXPECT_TRUE(tracker.camera_changes(managed.context(), kScope, kTask).empty());
  managed.automatic->state = "off";
  // The same move from 0 to 12 is reported now, so the quiet call before it did not take 12 into
  // the baseline.
  EXPECT_EQ(tracker.camera_changes(managed.context(), kScope, kTask).size(), 1u);

  Session added;
  tracker = HumanTracker::make(added.context(), kScope);
  // A feature found on only one side has no pair to compare. Neither the new Height nor the
  // missing Width is a changed value.
  added.features.push_back(feature("Height", 480, "Integer"));
  added.features.erase(added.features.begin() + 3);  // Width gone
  EXPECT_TRUE(tracker.camera_changes(added.context(), kScope, kTask).empty());
}

// A camera's presence includes its worker, so a reconnect is noticed even when the camera is there
// both times.
TEST(HumanTracker, PresenceChangesOnceForANewWorker) {
  Session s;
  auto tracker = HumanTracker::make(s.context(), kScope);
  s.worker = 101;
  EXPECT_EQ(messages(tracker.camera_changes(s.context(), kScope, kTask)),
            (std::vector<std::string>{"sim:0 was connected, disconnected or reconnected."}));
  s.connected = false;
  EXPECT_EQ(tracker.camera_changes(s.context(), kScope, kTask).size(), 1u);
  // This baseline is taken while sim:0 is absent, so absence is its normal state and the return is
  // the change.
  auto gone = HumanTracker::make(s.context(), kScope);
  EXPECT_TRUE(gone.camera_changes(s.context(), kScope, kTask).empty());  // in neither
  s.connected = true;
  EXPECT_EQ(gone.camera_changes(s.context(), kScope, kTask).size(), 1u);
}

// A task that isn't bound to a dataset passes false and hears nothing when one is opened.
TEST(HumanTracker, DatasetChangesOnlyForABoundTask) {
  Session s;
  auto tracker = HumanTracker::make(s.context(), kScope);
  s.dataset = "slot-2";
  EXPECT_TRUE(tracker.dataset_changes(s.context(), false).empty());
  auto opened = tracker.dataset_changes(s.context(), true);
  ASSERT_EQ(opened.size(), 1u);
  // The resource names the dataset of the baseline, not the new one: "empty" here although slot-2
  // is now open, and slot-2 further down once it has been closed.
  EXPECT_EQ(opened[0].resource, "dataset:empty");
  EXPECT_EQ(opened[0].message,
            "The shared dataset was opened, closed or replaced. Stop this task and start a new task to approve the current dataset.");
  tracker.accept_dataset(s.context());
  EXPECT_TRUE(tracker.dataset_changes(s.context(), true).empty());
  s.dataset.reset();
  EXPECT_EQ(tracker.dataset_changes(s.context(), true).at(0).resource, "dataset:slot-2");
}

}  // namespace
}  // namespace rudivedava::assistant::run
