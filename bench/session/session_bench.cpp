// One feature `get` through a session to its camera worker and back, against
// the floor of that design: the same thread hand-offs (a command thread, the
// worker's loop and engine queue, and back) and one JSON line each way over a
// pipe pair between two processes.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "process/process.hpp"
#include "session/handle.hpp"
#include "session/process.hpp"
#include "sys/fd.hpp"

namespace rdv = rudivedava;

namespace {

struct Dir {
  Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rdv-bench-session-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::chmod(path.c_str(), 0700);
    ::setenv("RUDIVEDAVA_SESSION_DIR", path.c_str(), 1);
    ::setenv("RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE, 1);
    ::setenv("RUDIVEDAVA_FRAME_BYTES", "1048576", 1);
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

void BM_GetThroughSession(benchmark::State& state) {
  Dir dir;
  auto s = rdv::session::SessionHandle::create();
  s.request(rdv::session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  auto get = rdv::session::SessionCommand::from_json_slice(R"({"op":"get","feature":"Width"})");
  for (auto _ : state) benchmark::DoNotOptimize(s.request(get));
  s.shutdown();
}
BENCHMARK(BM_GetThroughSession)->UseRealTime();

// The same exchange without the session: the worker's own share.
void BM_GetThroughWorkerOnly(benchmark::State& state) {
  Dir dir;
  auto changes = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto p = rdv::session::Process::launch(rdv::session::FrameClass::standard, changes);
  p->call(rdv::session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"),
          std::chrono::seconds(60));
  auto get = rdv::session::SessionCommand::from_json_slice(R"({"op":"get","feature":"Width"})");
  for (auto _ : state) benchmark::DoNotOptimize(p->call(get, std::chrono::seconds(60)));
}
BENCHMARK(BM_GetThroughWorkerOnly)->UseRealTime();

// The floor: a child that reads a line, hands it to a second thread and
// writes it back; the parent hands each request to a new thread and waits.
void BM_FloorHandOffsAndPipes(benchmark::State& state) {
  rdv::process::Command cmd;
  cmd.program = "/usr/bin/perl";
  cmd.args = {"-e",
              "use threads; use Thread::Queue; $|=1; my $q=Thread::Queue->new; my $r=Thread::Queue->new;"
              "threads->create(sub{ while(defined(my $l=$q->dequeue)){ $r->enqueue($l) } })->detach;"
              "while(my $l=<STDIN>){ $q->enqueue($l); print $r->dequeue }"};
  cmd.in = rdv::process::Stdio::pipe;
  cmd.out = rdv::process::Stdio::pipe;
  bool threaded = ::access("/usr/bin/perl", X_OK) == 0;
  if (!threaded) {
    state.SkipWithError("perl is not installed");
    return;
  }
  auto child = rdv::process::spawn(cmd);
  const std::string line = R"({"op":"get","feature":"Width"})" "\n";
  std::string reply;
  for (auto _ : state) {
    std::promise<std::string> done;
    auto answer = done.get_future();
    std::thread command([&] {
      rdv::sys::write_all(child.in.get(), line);
      std::string got;
      char c;
      while (::read(child.out.get(), &c, 1) == 1 && c != '\n') got += c;
      done.set_value(std::move(got));
    });
    reply = answer.get();
    command.join();
    benchmark::DoNotOptimize(reply);
  }
  child.in.reset();
  child.wait();
}
BENCHMARK(BM_FloorHandOffsAndPipes)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
