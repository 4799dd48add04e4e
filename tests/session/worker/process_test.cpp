// The session's side of a camera worker: launch, one exchange at a time,
// the unchanged shortcut, merging, and workers that misbehave.

#include "fixtures/owner.hpp"
#include "session/process.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "replies/capture.hpp"
#include "storage/writer.hpp"

namespace rudivedava::session {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::error_of;
using rdv_fixtures::ScopedEnv;

SessionCommand op(std::string_view text) { return SessionCommand::from_json_slice(text); }

struct Env {
  Env() { ::chmod(dir.path().c_str(), 0700); }
  rdv_fixtures::TempDir dir{"rdv-process"};
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  ScopedEnv frames{"RUDIVEDAVA_FRAME_BYTES", "1048576"};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE};
  std::shared_ptr<std::atomic<std::uint64_t>> changes = std::make_shared<std::atomic<std::uint64_t>>(0);

  // A stand-in worker: a shell script with the given body.
  std::string fake(std::string_view name, std::string_view body) {
    auto path = dir.path() / std::string(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path.string();
  }
};

TEST(WorkerProcess, ConnectStatusShortcutAndStop) {
  Env env;
  auto p = Process::launch(FrameClass::standard, env.changes, rdv_fixtures::resources(), rdv_fixtures::ledgers(), "auto");
  auto result = p->call(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"), 60s);
  EXPECT_TRUE(result.is_object());
  auto cam = p->camera_snapshot();
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->info.id, "sim:0");
  EXPECT_EQ(cam->worker_pid, p->pid());
  EXPECT_FALSE(cam->features->empty());

  p->exchange(op(R"({"op":"status"})"), 60s);
  auto before = env.changes->load();
  // Nothing moved: the same bytes come back and are not decoded again.
  auto again = p->exchange(op(R"({"op":"status"})"), 60s);
  EXPECT_TRUE(std::holds_alternative<Unchanged>(again));
  EXPECT_EQ(env.changes->load(), before);
  // The feature list the worker left out is the one already held.
  EXPECT_FALSE(p->camera_snapshot()->features->empty());

  EXPECT_EQ(error_of([&] { p->call(op(R"({"op":"get","feature":"NoSuchFeature"})"), 60s); }).empty(), false);
  // A failure's codes come back with it, so the session can tell what it was.
  const auto taken = env.dir.path() / "taken.png";
  std::ofstream(taken) << "x";
  try {
    p->call(op(R"({"op":"capture","output":")" + taken.string() + R"(","count":1,"timeout_ms":5000,"format":"png"})"),
            60s);
    ADD_FAILURE() << "a capture onto an existing file must fail";
  } catch (const Error& e) {
    EXPECT_TRUE(storage::is_output_exists(e)) << e.text();
    EXPECT_TRUE(e.text().ends_with("Rudivedava never overwrites files, so choose a new name")) << e.text();
  }
  // A capture stopped midway after saving frames (its file limit reached)
  // says so by its code, which crosses the pipe beside the text.
  try {
    p->call(op(R"({"op":"capture","output":")" + (env.dir.path() / "run/f{frame}.png").string() +
               R"(","count":3,"timeout_ms":5000,"format":"png","storage":{"max_files":1}})"),
            60s);
    ADD_FAILURE() << "a capture past its file limit must fail";
  } catch (const Error& e) {
    EXPECT_TRUE(e.has(replies::partial_capture_code)) << e.text();
    EXPECT_TRUE(e.text().starts_with("saved 1 of 3 frames to " + (env.dir.path() / "run").string() +
                                     " (f000001.png) before this failed"))
        << e.text();
  }
  const pid_t pid = static_cast<pid_t>(p->pid());
  p.reset();
  EXPECT_NE(::kill(pid, 0), 0);  // stopped and reaped
}

TEST(WorkerProcess, MisbehavingWorkersEndCleanly) {
  Env env;
  struct Case {
    std::string_view name, body, message;
    std::chrono::milliseconds deadline;
  } cases[] = {
      {"silent", "exec sleep 30", "camera worker did not answer before the operation's deadline; it was stopped",
       300ms},
      {"partial", "read line; printf '{\"ok\":true'; sleep 1", "camera worker exited or sent an invalid response", 20s},
      {"closed", "read line; exec >&-; exec sleep 5", "camera worker exited or sent an invalid response", 20s},
      {"dead", "exit 0", "camera worker exited; disconnect and reconnect", 20s},
  };
  for (const auto& c : cases) {
    ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", env.fake(c.name, c.body));
    auto p = Process::launch(FrameClass::standard, env.changes, rdv_fixtures::resources(), rdv_fixtures::ledgers(), "auto");
    if (c.name == "dead") {
      ASSERT_TRUE(rdv_fixtures::wait_for_exit(static_cast<pid_t>(p->pid())));
    }
    EXPECT_EQ(error_of([&] { p->call(op(R"({"op":"status"})"), c.deadline); }), c.message) << c.name;
    // Ended: later exchanges fail at once, without touching the pipes.
    EXPECT_EQ(error_of([&] { p->call(op(R"({"op":"status"})"), 20s); }),
              "camera worker exited; disconnect and reconnect")
        << c.name;
  }
}

TEST(WorkerProcess, AnUnreadableReplyIsToldOnStandardErrorAndFailsTheExchange) {
  Env env;
  ScopedEnv exe("RUDIVEDAVA_EXECUTABLE",
                env.fake("garbage", "read line; echo 'not json'; read line; echo '{\"ok\":true}'; read line"));
  auto p = Process::launch(FrameClass::standard, env.changes, rdv_fixtures::resources(), rdv_fixtures::ledgers(), "auto");
  testing::internal::CaptureStderr();
  const std::string first = error_of([&] { p->call(op(R"({"op":"status"})"), 20s); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "rudivedava: ignoring unreadable worker snapshot: " + first + "\n");
  EXPECT_EQ(first, "expected ident at line 1 column 2");
  // The line was whole, so the worker is still in step.
  EXPECT_TRUE(p->call(op(R"({"op":"status"})"), 20s).is_null());
}

TEST(WorkerProcess, AReplyLineMayHoldSixteenMebibytes) {
  Env env;
  for (std::size_t line : {kMaxReplyLine, kMaxReplyLine + 1}) {
    // {"ok":true,"result":"aaa…"} and its line feed.
    const std::size_t fill = line - std::string_view(R"({"ok":true,"result":""})").size() - 1;
    ScopedEnv exe("RUDIVEDAVA_EXECUTABLE",
                  env.fake("big", "read line; printf '{\"ok\":true,\"result\":\"'; head -c " + std::to_string(fill) +
                                      " /dev/zero | tr '\\000' a; printf '\"}\\n'; read line"));
    auto p = Process::launch(FrameClass::standard, env.changes, rdv_fixtures::resources(), rdv_fixtures::ledgers(), "auto");
    if (line == kMaxReplyLine) {
      EXPECT_EQ(p->call(op(R"({"op":"status"})"), 60s).get<std::string>().size(), fill);
    } else {
      EXPECT_EQ(error_of([&] { p->call(op(R"({"op":"status"})"), 60s); }),
                "camera worker exited or sent an invalid response");
    }
  }
}

TEST(WorkerProcess, DrainingTakesStatusRepliesWhileTheyBringSavedFiles) {
  Env env;
  // Three replies with one saved recording each, then none.
  ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", env.fake("saver", R"(n=0
while read line; do
  case "$line" in *shutdown*) exit 0;; esac
  n=$((n+1))
  if [ $n -le 3 ]; then
    echo "{\"ok\":true,\"saved\":{\"items\":[{\"seq\":$n,\"wall_ms\":1,\"path\":\"/f$n\",\"bytes\":1,\"kind\":\"recording\",\"started_ms\":1,\"ended_ms\":2,\"codec\":\"h264\",\"encoder\":\"x\",\"fps\":1.0}],\"lost\":0}}"
  else
    echo '{"ok":true}'
  fi
done)"));
  auto p = Process::launch(FrameClass::standard, env.changes, rdv_fixtures::resources(), rdv_fixtures::ledgers(), "auto");
  p->drain_saved();
  EXPECT_EQ(p->saved_seq(), 3u);
  auto batch = p->take_saved();
  ASSERT_EQ(batch.items.size(), 3u);
  EXPECT_EQ(batch.items[2].path, "/f3");
  EXPECT_EQ(batch.lost, 0u);
}

TEST(WorkerProcess, LaunchRefusals) {
  Env env;
  struct Case {
    std::optional<std::string> frames;
    std::string_view message;
  } cases[] = {
      {"4100", "RUDIVEDAVA_FRAME_BYTES must be 4096..268435456, aligned to 64 bytes"},
      {"0", "RUDIVEDAVA_FRAME_BYTES must be 4096..268435456, aligned to 64 bytes"},
      {"4k", "RUDIVEDAVA_FRAME_BYTES must be a positive integer: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    ScopedEnv frames("RUDIVEDAVA_FRAME_BYTES", c.frames);
    EXPECT_EQ(error_of([&] { Process::launch(FrameClass::standard, env.changes, rdv_fixtures::resources(), rdv_fixtures::ledgers(), "auto"); }), c.message);
  }
  ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", "");
  EXPECT_TRUE(error_of([&] { Process::launch(FrameClass::standard, env.changes, rdv_fixtures::resources(), rdv_fixtures::ledgers(), "auto"); })
                  .starts_with("launch camera capture process"));
}

TEST(WorkerReply, ReadsLenientlyAndCountsGaps) {
  auto r = ParentReply::from_line(R"({"ok":true})");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.result.is_null());
  EXPECT_FALSE(r.snapshot);
  EXPECT_EQ(error_of([] { ParentReply::from_line(R"({"result":1})"); }), "missing field `ok` at line 1 column 12");
  auto failed = ParentReply::from_line(R"({"extra":[1],"ok":false,"error":"boom","code":"timeout"})");
  EXPECT_EQ(failed.error, "boom");
  EXPECT_EQ(failed.code, "timeout");
  EXPECT_TRUE(failed.codes.empty());
  EXPECT_EQ(ParentReply::from_line(R"({"ok":false,"codes":["storage.busy","os"]})").codes,
            (std::vector<std::string>{"storage.busy", "os"}));
  EXPECT_EQ(error_of([] { ParentReply::from_line(R"({"ok":false,"codes":"storage.busy"})"); }).substr(0, 31),
            "invalid type: string \"storage.b");
  EXPECT_EQ(error_of([] { ParentReply::from_line(R"({"ok":true,"ok":false})"); }),
            "duplicate field `ok` at line 1 column 15");
  // A broken snapshot is skipped on the second reading.
  EXPECT_EQ(error_of([] { ParentReply::from_line(R"({"ok":true,"snapshot":{"frames":"x"}})"); }),
            "invalid type: string \"x\", expected u64 at line 1 column 35");
  EXPECT_TRUE(ParentReply::from_line(R"({"ok":true,"snapshot":{"frames":"x"}})", ParentReply::BadSnapshot::skipped).ok);
}

// The worker writes its line from the table the session reads it through:
// empty members stay out, and every member comes back as written.
TEST(WorkerReply, WrittenLinesReadBackAsWritten) {
  EXPECT_EQ(ParentReply{.ok = true}.line(), "{\"ok\":true}\n");
  ParentReply failed{.ok = false, .error = "boom", .code = "timeout", .codes = {"storage.busy", "os"}};
  failed.snapshot.emplace().frames = 7;
  failed.kept = {.features = true, .history = false, .logs = 3};
  failed.saved.emplace().lost = 2;
  const std::string line = failed.line();
  EXPECT_EQ(line.find("\"result\""), std::string::npos);
  EXPECT_NE(line.find(R"("kept":{"features":true,"logs":3})"), std::string::npos);
  EXPECT_TRUE(line.ends_with("}\n"));
  const ParentReply back = ParentReply::from_line(line.substr(0, line.size() - 1));
  EXPECT_FALSE(back.ok);
  EXPECT_EQ(back.error, failed.error);
  EXPECT_EQ(back.code, failed.code);
  EXPECT_EQ(back.codes, failed.codes);
  EXPECT_EQ(back.snapshot, failed.snapshot);
  EXPECT_EQ(back.kept, failed.kept);
  EXPECT_EQ(back.saved, failed.saved);
  ParentReply done{.ok = true, .result = json::parse(R"({"frames":[1,2]})")};
  EXPECT_EQ(ParentReply::from_line(done.line()).result, done.result);
}

// A connect travels to its worker with its selector's facts beside the
// operation; the worker reads both back or refuses the line.
TEST(WorkerConnectLine, CarriesTheFactsBesideTheConnect) {
  camera::SelectorFacts facts{.family = "onvif", .sign_in_key = "cam.local", .label = "cam.local"};
  const SessionCommand connect = op(R"({"op":"connect","camera":"onvif:cam.local","timeout_ms":100})");
  const std::string line = ConnectLine::text(connect, facts, std::nullopt);
  std::string command;
  connect.write_value(command);
  EXPECT_EQ(line, "{\"command\":" + command + ",\"facts\":" + json::dump(facts.to_value()) + "}");
  const json::Value doc = json::parse(line);
  const Connect back = ConnectLine::read(json::In(doc));
  EXPECT_EQ(back.camera, "onvif:cam.local");
  EXPECT_EQ(back.facts, facts);
  EXPECT_EQ(back.checked, std::nullopt);

  // What the session's check read travels too, and only this way: a
  // caller's connect cannot carry it.
  const json::Value checked = json::parse(R"({"hub":{"name":"home"}})");
  const json::Value with = json::parse(ConnectLine::text(connect, facts, checked));
  EXPECT_EQ(ConnectLine::read(json::In(with)).checked, checked);
  EXPECT_FALSE(error_of([] { op(R"({"op":"connect","camera":"hub:home/a","timeout_ms":100,"checked":{}})"); }).empty());

  const std::string facts_text = json::dump(facts.to_value());
  for (const auto& [text, fault] : std::vector<std::pair<std::string, std::string>>{
           {R"({"command":{"op":"connect","camera":"sim:0","timeout_ms":100}})", "missing field `facts`"},
           {R"({"facts":)" + facts_text + "}", "missing field `command`"},
           {R"({"command":{"op":"disconnect"},"facts":)" + facts_text + "}", "selector facts come only with a connect"},
           {R"({"command":{"op":"connect","camera":"sim:0","timeout_ms":100},"facts":{"family":1}})", ""},
       }) {
    SCOPED_TRACE(text);
    const json::Value bad = json::parse(text);
    const std::string error = error_of([&] { ConnectLine::read(json::In(bad)); });
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(error.starts_with(fault)) << error;
  }
}

}  // namespace
}  // namespace rudivedava::session
