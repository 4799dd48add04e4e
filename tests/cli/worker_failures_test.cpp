// Failures that a camera worker raises with a code, met by the command line
// through a session served on loopback: the code crosses the worker pipe and
// the request interface, so the command line tells them apart by code.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cli/fake_session.hpp"
#include "cli/report.hpp"
#include "engine/capture.hpp"
#include "fixtures/owner.hpp"
#include "ipc/client.hpp"
#include "ipc/server.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "storage/manager.hpp"
#include "storage/policy.hpp"
#include "storage/state.hpp"
#include "storage/writer.hpp"

namespace rudivedava::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string capture_to(const fs::path& output, std::uint32_t count, std::uint64_t timeout_ms,
                       std::string_view storage = "") {
  std::string text = R"({"op":"capture","output":")" + output.string() + R"(","count":)" + std::to_string(count) +
                     R"(,"timeout_ms":)" + std::to_string(timeout_ms) + R"(,"format":"png")";
  if (!storage.empty()) text += R"(,"storage":)" + std::string(storage);
  return text + "}";
}

TEST(WorkerFailures, ReachTheCommandLineWithTheirCodes) {
  SessionDir dir;
  rdv_fixtures::ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE);
  rdv_fixtures::ScopedEnv frames("RUDIVEDAVA_FRAME_BYTES", "1048576");
  runtime::Threads threads;
  const session::SessionHandle handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  {
    ipc::Server server = ipc::Server::start_with_kind(rdv_fixtures::families(), std::make_shared<session::LocalClient>(handle), "bench",
                                                      ipc::SessionKind::serve, threads);
    auto send = [](const std::string& text) {
      return ipc::call_to(rdv_fixtures::families(), "bench", std::nullopt, session::SessionCommand::from_json_slice(text), 60s);
    };
    send(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})");

    const fs::path shots = dir.dir.path() / "shots";
    fs::create_directories(shots);
    std::ofstream(shots / "taken.png") << "x";
    storage::Ledgers ledgers;
    std::optional<storage::Locked> held;

    struct Case {
      std::string_view name;
      std::function<void()> before;
      std::string command;
      const ErrorCode& code;
      std::string_view word;
    };
    const Case cases[] = {
        {"exists", [] {}, capture_to(shots / "taken.png", 1, 5000), storage::output_exists_code, "operation_failed"},
        {"full", [] {},
         capture_to(shots / "full.png", 1, 5000, R"({"max_bytes":1,"max_files":10000,"max_age_seconds":null,"on_full":"stop"})"),
         storage::full_code, "storage_full"},
        // A one-second exposure gives no frame within 100 ms once the frames
        // already under way at the old exposure have arrived; on a loaded
        // machine that can be two, so five shots always meet the wait.
        {"frame time-out", [&] { send(R"({"op":"set","feature":"ExposureTime","value":"1000000"})"); },
         capture_to(shots / "slow-{seq}.png", 5, 100), engine::frame_wait_code, "timeout"},
        // Another process holds the store's lock past the save's patience.
        {"busy", [&] {
           send(R"({"op":"set","feature":"ExposureTime","value":"10000"})");
           held.emplace(storage::open_ledger(ledgers, storage::state_dir()));
         },
         capture_to(shots / "busy.png", 1, 5000), storage::busy_code, "operation_failed"},
    };
    for (const auto& c : cases) {
      c.before();
      try {
        send(c.command);
        ADD_FAILURE() << c.name << ": the capture succeeded";
      } catch (const Error& e) {
        EXPECT_TRUE(e.has(c.code)) << c.name << ": " << e.text();
        EXPECT_EQ(error_code(e).word, c.word) << c.name << ": " << e.text();
        EXPECT_EQ(exists_hint(e, "taken.png").has_value(), &c.code == &storage::output_exists_code) << c.name;
      }
    }
  }
  handle.shutdown();
}

}  // namespace
}  // namespace rudivedava::cli
