#include "gui/notice/results.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "replies/capture.hpp"
#include "replies/forward.hpp"
#include "replies/setup.hpp"
#include "scrub/scrub.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui::notice {
namespace {

using jobs::Job;
using jobs::JobKind;
using json::Value;

Job job(JobKind kind, std::string feature = {}, bool recording = false) { return Job{kind, recording, std::move(feature)}; }

struct Said {
  std::string title;
  std::optional<std::string> detail;
  Level level = Level::info;
};

void expect(const std::optional<Notice>& n, const Said& said, const std::string& why) {
  ASSERT_TRUE(n) << why;
  EXPECT_EQ(n->text, said.title) << why;
  EXPECT_EQ(n->detail, said.detail) << why;
  EXPECT_EQ(n->level, said.level) << why;
}

using Reply = std::variant<Value, session::DiscoverReply, session::ConnectReply, session::SetReply,
                           session::FeaturesReply, replies::CaptureReply, replies::ScheduleReply, replies::CancelReply,
                           replies::ForwardReply, replies::StopForwardReply, replies::SetupReply>;

types::CameraInfo camera_named(std::string model) {
  types::CameraInfo c;
  c.model = std::move(model);
  return c;
}

replies::SetupReply restore(std::string setup, std::optional<std::uint64_t> applied, std::optional<bool> auto_changed,
                            replies::SetupAutoChange change = {}) {
  replies::SetupReply r;
  r.setup = std::move(setup);
  r.applied = applied;
  r.auto_changed = auto_changed;
  r.auto_change = std::move(change);
  return r;
}

// The typed records as their operations' replies read into them; only the
// replies that are documents themselves are read member by member.
TEST(NoticeResults, SuccessTextsReadTheRepliesAsTheirRecordsOrSayWhatWasDone) {
  std::vector<std::string> files(1500);
  for (std::size_t i = 0; i < files.size(); ++i) files[i] = "/data/run/img_" + std::to_string(i) + ".png";
  const auto capture = [](std::vector<std::string> files, std::uint32_t count) {
    replies::CaptureReply r;
    r.files = std::move(files);
    r.count = count;
    return r;
  };
  const auto scheduled = [](std::uint64_t id) {
    replies::ScheduleReply r;
    r.job.id = id;
    return r;
  };
  const auto forwarding = [](std::string target) {
    replies::ForwardReply r;
    r.forwarding = std::move(target);
    return r;
  };
  const auto set = [](std::string name, Value value, bool left_auto) {
    session::SetReply r;
    r.name = std::move(name);
    r.value = std::move(value);
    r.left_auto = left_auto;
    return r;
  };
  const struct {
    Job job;
    Reply result;
    Said said;
  } cases[] = {
      {job(JobKind::discover),
       session::DiscoverReply{{}, {"no adapter answered"}},
       {"No cameras found · 1 warning", "no adapter answered", Level::warning}},
      {job(JobKind::discover),
       session::DiscoverReply{{types::CameraInfo{}, types::CameraInfo{}}, {}},
       {"Found 2 cameras"}},
      {job(JobKind::discover), session::DiscoverReply{}, {"No cameras found"}},
      {job(JobKind::capture), capture({"/data/run/img_0001.png"}, 1), {"Saved img_0001.png", "/data/run/img_0001.png"}},
      {job(JobKind::capture), capture(files, 1500), {"Saved 1,500 files to run", "/data/run"}},
      {job(JobKind::capture), capture({"a.png", "b.png"}, 2), {"Saved 2 files"}},
      {job(JobKind::capture), capture({}, 1), {"Captured 1 frame"}},
      {job(JobKind::capture), capture({}, 2500), {"Captured 2,500 frames"}},
      {job(JobKind::connect), session::ConnectReply{camera_named("Mono Cam"), 7}, {"Connected to Mono Cam"}},
      {job(JobKind::connect), session::ConnectReply{}, {"Connected"}},
      {job(JobKind::schedule), scheduled(12), {"Capture job 12 scheduled"}},
      {job(JobKind::cancel_job), replies::CancelReply{1234}, {"Capture job 1234 cancelled"}},
      {job(JobKind::forward, {}, true), forwarding("/v/run.mp4"), {"Recording to /v/run.mp4"}},
      {job(JobKind::forward), forwarding("rtsp://ann:secret@cam/live"), {"Forwarding to rtsp://[redacted]@cam/live"}},
      {job(JobKind::forward, {}, true), replies::ForwardReply{}, {"Recording started"}},
      {job(JobKind::stop_forward), replies::StopForwardReply{}, {"Forwarding stopped"}},
      {job(JobKind::dataset_export),
       Value::parse(R"({"tables":{"files":3,"notes":1},"media":{"copied":0,"skipped":2},"output":"/x/out.zip"})"),
       {"Exported 4 rows and 0 images to out.zip · 2 missing or changed files skipped"}},
      {job(JobKind::dataset_export), Value::parse(R"({"tables":{"files":1},"output":"/x/one"})"),
       {"Exported 1 row to one"}},
      // A reply that does not read as an export's says only that it exported.
      {job(JobKind::dataset_export), Value::parse(R"({"tables":{"files":3,"odd":"x"},"output":"/x/out.zip"})"),
       {"Exported"}},
      {job(JobKind::set, "ExposureTime"), set("", 1500.0, true), {"Exposure Time set to 1500 · auto mode off"}},
      {job(JobKind::set, "Gain"), set("GainRaw", nullptr, false), {"Gain Raw set"}},
      {job(JobKind::set_many),
       Value::parse(R"({"values":[{"name":"A","value":1},{"name":"B","value":2},{"name":"C","value":null}]})"),
       {"Set 3 features"}},
      {job(JobKind::set_many), Value::parse(R"({"values":"all"})"), {"Features set"}},
      {job(JobKind::apply_setup),
       restore("Line A", 2, true, {std::nullopt, 0.5, "balance", ""}),
       {"Restored Line A: 2 changes · auto exposure balance 0.50"}},
      {job(JobKind::apply_setup), restore("", std::nullopt, true), {"Restored the setup: auto exposure off"}},
      {job(JobKind::apply_setup), restore("", 1, std::nullopt), {"Restored the setup: 1 change"}},
      {job(JobKind::apply_setup),
       restore("", 0, true, {std::nullopt, 0.25, "enter", ""}),
       {"Restored the setup: auto exposure on, balance 0.25"}},
      {job(JobKind::execute, "TriggerSoftware"), Value::object(), {"Trigger Software executed"}},
      {job(JobKind::execute, "TriggerSoftware"), Value::parse(R"({"executed":"UserSetLoad"})"),
       {"User Set Load executed"}},
      // A mistyped member is no stream's answer: the job's own feature is told.
      {job(JobKind::execute, "TriggerSoftware"),
       Value::parse(R"({"executed":"UserSetLoad","streaming":"yes"})"),
       {"Trigger Software executed"}},
      {job(JobKind::features), session::FeaturesReply{{genicam::FeatureInfo{}}}, {"Read 1 feature"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    expect(std::visit([&](const auto& r) { return describe_result(c.job, r); }, c.result), c.said,
           "case " + std::to_string(i));
  }
}

// A reply that does not read as its record never reaches a notice: it is
// the operation's failure, naming the operation, with the reader's words.
TEST(NoticeResults, AReplyThatDoesNotReadAsItsRecordFailsAsItsOperation) {
  const struct {
    std::string_view word;
    std::string_view says;
    std::function<void(const Value&)> read;
    Value reply;
  } cases[] = {
      {"discover", "string \"many\"", [](const Value& v) { session::read_reply<session::Discover>(v); },
       Value::parse(R"({"devices":"many","warnings":[]})")},
      {"discover", "`7`", [](const Value& v) { session::read_reply<session::Discover>(v); },
       Value::parse(R"({"devices":[],"warnings":["no adapter answered",7]})")},
      {"capture", "`-3`", [](const Value& v) { session::read_reply<session::Capture>(v); },
       Value::parse(R"({"files":[],"frames":[],"count":-3})")},
      {"schedule", "\"12\"", [](const Value& v) { session::read_reply<session::Schedule>(v); },
       Value::parse(R"({"job":{"id":"12"}})")},
      {"network_scan", "\"none\"", [](const Value& v) { session::read_reply<session::NetworkScan>(v); },
       Value::parse(R"({"network_scan":"none"})")},
  };
  for (const auto& c : cases) {
    try {
      c.read(c.reply);
      ADD_FAILURE() << c.reply.dump() << " read";
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), Category::operation_failed) << e.text();
      EXPECT_NE(e.text().find(c.word), std::string::npos) << e.text();
      EXPECT_NE(e.text().find(c.says), std::string::npos) << e.text();
    }
  }
}

TEST(NoticeResults, JobsTheirOwnPanelsTellRaiseNoNotice) {
  for (const auto kind : {JobKind::start, JobKind::stop, JobKind::jobs, JobKind::read_setup, JobKind::setup_diff})
    EXPECT_FALSE(describe_result(job(kind), Value::object())) << static_cast<int>(kind);
  EXPECT_FALSE(describe_result(job(JobKind::setup_diff), replies::SetupReply{}));
  EXPECT_FALSE(describe_result(job(JobKind::execute, "AcquisitionStart"), Value::parse(R"({"streaming":true})")));
  EXPECT_FALSE(describe_failure(job(JobKind::read_setup), "boom"));
  EXPECT_FALSE(describe_failure(job(JobKind::setup_diff), "boom"));
}

TEST(NoticeResults, FailuresNameTheJobAndKeepTheWholeText) {
  const struct {
    Job job;
    std::string text;
    Said said;
  } cases[] = {
      {job(JobKind::capture), "saved 3 of 10 frames to /data/run (png) before this failed: Storage Full",
       {"Saved 3 of 10 · storage full", "/data/run", Level::warning}},
      {job(JobKind::capture), "saved +3 of 10 frames to /d (png) before this failed: frame Timeout",
       {"Saved 3 of 10 · frame timeout", "/d", Level::warning}},
      {job(JobKind::capture), "saved 3 of 10 frames to /d (png) before this failed: camera gone",
       {"Saved 3 of 10 · the rest failed", "/d", Level::warning}},
      {job(JobKind::capture), "saved x of 10 frames to /d (png) before this failed: Storage Full",
       {"Capture failed: saved x of 10 frames to /d (png) before this failed: Storage Full",
        "saved x of 10 frames to /d (png) before this failed: Storage Full", Level::error}},
      {job(JobKind::discover), "no route\r\nsecond line", {"Discovery failed: no route", "no route\r\nsecond line", Level::error}},
      {job(JobKind::connect), "camera did not answer (--timeout-ms 3000): run `rudivedava network-scan`",
       {"Could not connect: camera did not answer: use Scan network",
        "camera did not answer: use Scan network", Level::error}},
      {job(JobKind::apply_setup), "Restoring setup Line A stopped at Gain: read-only",
       {"Restoring setup Line A stopped at Gain: read-only", "Restoring setup Line A stopped at Gain: read-only",
        Level::error}},
      {job(JobKind::apply_setup), "camera busy", {"Could not restore the setup: camera busy", "camera busy", Level::error}},
      {job(JobKind::set, "ExposureTime"), "out of range", {"Could not set Exposure Time: out of range", "out of range", Level::error}},
      {job(JobKind::stop_forward, {}, true), "x", {"Could not stop recording: x", "x", Level::error}},
  };
  for (const auto& c : cases) expect(describe_failure(c.job, c.text), c.said, c.text);
}

TEST(NoticeResults, APartialCaptureIsKnownByItsCodeWhereverItsWordsStand) {
  const Job capture = job(JobKind::capture);
  const std::string saved = "saved 2 of 5 frames to /data/run (a.png, b.png) before this failed";
  const struct {
    const char* what;
    Error error;
    Said said;
  } cases[] = {
      // In this process: the coded link's own words, whatever is said around it.
      {"in process", Error(Category::storage_full, "storage full").context(replies::partial_capture_code, saved)
                         .context("camera 'saved 9 of 9 frames to /x (y) before this failed'"),
       {"Saved 2 of 5 · storage full", "/data/run", Level::warning}},
      // From a worker or another client: one text, the code beside it.
      {"received", Error::received(saved + ": frame timeout", std::nullopt, {"engine.partial_capture"}),
       {"Saved 2 of 5 · frame timeout", "/data/run", Level::warning}},
      // Without the code (an older session): the words alone still tell.
      {"words only", Error::received(saved + ": camera gone", std::nullopt, {}),
       {"Saved 2 of 5 · the rest failed", "/data/run", Level::warning}},
      // The code on words that do not read: the general failure.
      {"unreadable", Error::received("saved some frames", std::nullopt, {"engine.partial_capture"}),
       {"Capture failed: saved some frames", "saved some frames", Level::error}},
  };
  for (const auto& c : cases) expect(describe_result(capture, c.error), c.said, c.what);
  // Only a capture reads as partial.
  expect(describe_result(job(JobKind::schedule), Error::received(saved, std::nullopt, {"engine.partial_capture"})),
         {"Could not schedule the capture: " + saved, saved, Level::error}, "schedule");
}

TEST(NoticeResults, NoSignInOrKnownSecretReachesAFailureNotice) {
  scrub::register_secret("hunter2-long-secret");
  const struct {
    Job job;
    std::string text;
  } cases[] = {
      {job(JobKind::connect), "could not open rtsp://ops:pw@10.0.0.5/live: 401\nwith ops:pw"},
      {job(JobKind::forward), "rtmp://a:hunter2-long-secret@h/app refused"},
      {job(JobKind::capture), "saved 1 of 2 frames to /d (a.png) before this failed: key hunter2-long-secret refused"},
      {job(JobKind::discover), "token hunter2-long-secret expired"},
  };
  for (const auto& c : cases) {
    const auto n = describe_failure(c.job, c.text);
    ASSERT_TRUE(n) << c.text;
    for (const std::string& said : {n->text, n->detail.value_or(""), spoken(*n)})
      for (const char* secret : {"ops:pw@", "hunter2-long-secret"})
        EXPECT_EQ(said.find(secret), std::string::npos) << said;
  }
  // The summary of a job sent to several cameras quotes their failures the same way.
  Batch batch;
  batch.refused("rtsp://ops:pw@10.0.0.5/live refused");
  batch.sent();
  batch.answered(std::string("hunter2-long-secret rejected"));
  const auto summary = bulk_result_notice(batch, BatchWords{"Could not start forwarding"});
  ASSERT_TRUE(summary);
  for (const std::string& said : {summary->text, summary->detail.value_or("")}) {
    EXPECT_EQ(said.find("ops:pw@"), std::string::npos) << said;
    EXPECT_EQ(said.find("hunter2-long-secret"), std::string::npos) << said;
  }
}

TEST(NoticeResults, EveryJobKindHasAFailureTitle) {
  for (int k = 0; k <= static_cast<int>(JobKind::execute); ++k) {
    const auto title = failure_title(job(static_cast<JobKind>(k), "PixelFormat"));
    EXPECT_FALSE(title.empty()) << k;
    EXPECT_NE(title, "Could not finish the operation") << k;
  }
  EXPECT_EQ(failure_title(job(JobKind::execute, "UserSetLoad")), "Could not execute User Set Load");
  EXPECT_EQ(failure_title(job(JobKind::forward)), "Could not start forwarding");
}

TEST(NoticeResults, FileNamesAndTheToastsRoom) {
  EXPECT_EQ(file_name_or("/data/run/", "x"), "run");
  EXPECT_EQ(file_name_or("/data/run/.", "x"), "run");
  EXPECT_EQ(file_name_or("/", "x"), "x");
  EXPECT_EQ(file_name_or("/data/..", "x"), "x");
  EXPECT_EQ(file_name_or("img\xff.png", "x"), "img\xEF\xBF\xBD.png");

  // An error at 90 points has no room beside its two buttons: icon only.
  EXPECT_EQ(toast_fit(Level::error, false, 90), (ToastFit{-8, true, true, true}));
  EXPECT_EQ(toast_fit(Level::warning, true, 420), (ToastFit{378, false, true, false})) << "a warning offers Dismiss";
  EXPECT_EQ(toast_fit(Level::info, false, 79), (ToastFit{60, false, false, false}));
}

TEST(NoticeResults, AScreenReaderHearsTheFirstLineOnce) {
  EXPECT_EQ(spoken(Notice{"Saved a.png", std::nullopt, {}, Level::info}), "Saved a.png");
  EXPECT_EQ(spoken(Notice{"Capture failed: disk gone", "disk gone\nwhile writing a.png", {}, Level::error}),
            "Capture failed: disk gone\nwhile writing a.png");
  EXPECT_EQ(spoken(Notice{"Found 1 camera · 1 warning", "slow link", {}, Level::warning}),
            "Found 1 camera · 1 warning\nslow link");
}

}  // namespace
}  // namespace rudivedava::gui::notice
