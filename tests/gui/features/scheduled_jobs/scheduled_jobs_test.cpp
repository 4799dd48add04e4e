// The scheduled jobs' update on its own state: what each message sends,
// keeps and says, and how a list that came back stands against the
// snapshot's.
#include "gui/features/scheduled_jobs/scheduled_jobs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "gui/features/keeping_session.hpp"

namespace rudivedava::gui::features::scheduled_jobs {
namespace {

using Stub = fixtures::KeepingSession;

// Builds the least a job needs here: an id, a status and a count of 10. What isn't set keeps its
// default, so the tests below tell lists apart by status and size alone.
scheduling::CaptureJob job(std::uint64_t id, scheduling::JobStatus status) {
  scheduling::CaptureJob j;
  j.id = id;
  j.status = status;
  j.count = 10;
  return j;
}

// One selected camera, "sim:0", whose snapshot lists job 3 as running. The stub records what the
// sender passes on, so a test can read the requests after calling the fixture with a message.
struct Fixture {
  // Declared before the sender because members are initialised in the order of declaration, and
  // the sender's initialiser uses the stub.
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop),
                            std::make_shared<runtime::Threads>(std::chrono::seconds(2))};
  session::SessionSnapshot snapshot;
  // An index rather than a pointer, since a test adds a camera to the vector and the growth may
  // move its elements. Empty means that no camera is selected.
  std::optional<std::size_t> selected = 0;
  State state;
  Fixture() {
    session::CameraSnapshot c;
    c.info.id = "sim:0";
    c.jobs = {job(3, scheduling::JobStatus::running)};
    snapshot.cameras = {c};
  }
  // Built anew on each call, so a change to the snapshot or the selection counts from the next
  // update or model on.
  Context context() const { return {snapshot, selected ? &snapshot.cameras[*selected] : nullptr}; }
  // Runs one message through the update, which changes the fixture's state in place; the next call
  // goes on from there.
  Update operator()(Msg m) { return update(state, m, context(), sender); }
};

TEST(ScheduledJobsUpdate, EachMessageSendsKeepsAndSaysItsPart) {
  struct Case {
    const char* what;
    // Changes the fixture before the message is sent; null leaves it as constructed.
    std::function<void(Fixture&)> before;
    Msg message;
    std::vector<std::string> sent;  // "op camera"
    // Whether the update raises a Withdraw event. In this table that goes with a request having
    // been sent, so a refused or suppressed request expects false.
    bool underway;
    std::optional<std::string> said;  // the notice's title
    std::set<std::string> refreshing;
  };
  // Gives the list reply's type holding an error, the form in which a failed refresh reaches the
  // update.
  const auto failed = [](std::string text) { return Result<replies::JobsReply>(unexpected(Error(std::move(text)))); };
  const std::vector<Case> cases{
      {"Refresh asks for the selected camera's list", nullptr, RefreshJobs{}, {"jobs sim:0"}, true, {}, {"sim:0"}},
      {"one refresh at a time",
       [](Fixture& f) { f.state.refreshing = {"sim:0"}; },
       RefreshJobs{},
       {},
       false,
       {},
       {"sim:0"}},
      {"no camera, no refresh", [](Fixture& f) { f.selected.reset(); }, RefreshJobs{}, {}, false, {}, {}},
      {"a refusal to send is said at once",
       [](Fixture& f) { f.stub->refuse = "the session is shutting down"; },
       RefreshJobs{},
       {},
       false,
       "Could not read the capture jobs: the session is shutting down",
       {}},
      {"Stop goes to the camera whose list is shown", nullptr, CancelJob{3}, {"cancel_job sim:0"}, true, {}, {}},
      {"Stop on a refreshed list without a selection",
       [](Fixture& f) {
         // With no selection and a report for "sim:1", a camera the snapshot doesn't have, the
         // Stop can take its camera from the report alone.
         f.selected.reset();
         f.state.report = Report{"sim:1", {job(8, scheduling::JobStatus::running)}, {}};
       },
       CancelJob{8},
       {"cancel_job sim:1"},
       true,
       {},
       {}},
      {"a failed refresh is said and ends the refresh",
       [](Fixture& f) { f.state.refreshing = {"sim:0"}; },
       JobsListed{"sim:0", failed("the camera worker exited")},
       {},
       false,
       "Could not read the capture jobs: the camera worker exited",
       {}},
      {"a refused Stop asks for the list again, quietly",
       nullptr,
       JobCancelled{"sim:0", unexpected(Error("capture job is already finished"))},
       {"jobs sim:0"},
       true,
       {},
       {"sim:0"}},
      {"a refused Stop while a refresh runs adds none",
       [](Fixture& f) { f.state.refreshing = {"sim:0"}; },
       JobCancelled{"sim:0", unexpected(Error("capture job is already finished"))},
       {},
       false,
       {},
       {"sim:0"}},
      {"a Stop that worked says which job",
       nullptr,
       JobCancelled{"sim:0", replies::CancelReply{3}},
       {},
       false,
       "Capture job 3 cancelled",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, so nothing that one message leaves in the state or the stub
    // reaches the next.
    Fixture f;
    // Calling an empty std::function throws, so the cases with null must skip it.
    if (c.before) c.before(f);
    const Update u = f(c.message);
    std::vector<std::string> sent;
    // A request without a camera reads "-", which matches no expected entry and so fails the case
    // instead of passing unseen.
    for (const auto& s : f.stub->sent) sent.push_back(s.op + " " + s.camera.value_or("-"));
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(u.task.empty(), c.sent.empty()) << "a task exactly when something was sent";
    EXPECT_EQ(events::raised<events::Withdraw>(u.events), c.underway);
    const auto* notice = events::find<events::Notice>(u.events);
    // Comparing optionals checks silence too: a notice where none is expected fails, just as a
    // missing one does.
    EXPECT_EQ(notice ? std::optional(notice->text) : std::nullopt, c.said);
    EXPECT_EQ(f.state.refreshing, c.refreshing);
  }
  // The table compares operation and camera only, so that the Stop carries the right job id is
  // checked here.
  Fixture f;
  f(CancelJob{3});
  ASSERT_EQ(f.stub->sent.size(), 1u);
  EXPECT_EQ(std::get<session::CancelJob>(f.stub->sent[0].fields).id, 3u);
}

// Follows one refreshed list through three changes: another camera selected, a new report from the
// snapshot, and no selection at all.
TEST(ScheduledJobsUpdate, ARefreshedListStandsUntilTheSnapshotReportsAnother) {
  Fixture f;
  JobsModel m = model(f.state, f.context(), false, {});
  ASSERT_FALSE(m.jobs.empty());
  EXPECT_EQ(m.jobs.at(0).status, scheduling::JobStatus::running) << "the snapshot's list shows at once";
  EXPECT_FALSE(m.schedule_on);
  EXPECT_TRUE(model(f.state, f.context(), true, {}).schedule_on) << "the section shows with the switch";

  f(RefreshJobs{});
  EXPECT_TRUE(model(f.state, f.context(), false, {}).refreshing);
  // The reply says failed while the snapshot still says running, so the status shown tells which
  // of the two lists the model took.
  f(JobsListed{"sim:0", replies::JobsReply{{job(3, scheduling::JobStatus::failed)}}});
  m = model(f.state, f.context(), false, {});
  EXPECT_FALSE(m.refreshing);
  ASSERT_EQ(m.jobs.size(), 1u);
  EXPECT_EQ(m.jobs.at(0).status, scheduling::JobStatus::failed) << "the refresh stands while the snapshot is unchanged";

  // Another camera selected shows its own list; the refresh is kept for its camera.
  f.snapshot.cameras.push_back(f.snapshot.cameras[0]);
  // The second camera starts as a copy of the first, job included, so both its id and its list
  // have to be replaced.
  f.snapshot.cameras[1].info.id = "sim:1";
  f.snapshot.cameras[1].jobs = {};
  f.selected = 1;
  EXPECT_TRUE(model(f.state, f.context(), false, {}).jobs.empty());
  f.selected = 0;
  EXPECT_EQ(model(f.state, f.context(), false, {}).jobs.at(0).status, scheduling::JobStatus::failed);

  // A new report from the snapshot replaces the refreshed list.
  f.snapshot.cameras[0].jobs = {};
  EXPECT_TRUE(model(f.state, f.context(), false, {}).jobs.empty());
  f.selected.reset();
  // The refreshed list was set aside for the selected camera, not dropped from the state: with the
  // selection gone it is shown again, with its one job, though the snapshot's list for "sim:0" is
  // empty.
  const auto [camera, jobs] = shown_jobs(f.state, f.context());
  EXPECT_EQ(camera, "sim:0") << "without a selection the refreshed camera's list";
  ASSERT_EQ(jobs.size(), 1u);
}

}  // namespace
}  // namespace rudivedava::gui::features::scheduled_jobs
