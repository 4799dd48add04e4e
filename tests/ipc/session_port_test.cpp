// A published in-process session answering local clients through its own
// session::Client, with a simulator camera in a worker of its own.

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/worker_session.hpp"
#include "ipc/client.hpp"
#include "ipc/server.hpp"
#include "runtime/threads.hpp"
#include "session/coordinator.hpp"
#include "session/local_client.hpp"

namespace rudivedava::ipc {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::error_of;
using session::SessionCommand;

SessionCommand op(std::string_view text) { return SessionCommand::from_json_slice(text); }

TEST(ServedClient, LocalClientsDriveTheSessionAndAreRecordedAsClients) {
  // The session runs in this process, so the test can compare what clients are told over IPC with
  // what the handle reports directly.
  rdv_fixtures::WorkerSession env{"rdv-port"};
  runtime::Threads threads{std::chrono::seconds(30)};
  auto handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  {
    // The inner scope ends the server before handle.shutdown() stops the session it serves.
    Server server = Server::start_with_kind(rdv_fixtures::families(), std::make_shared<session::LocalClient>(handle), "bench", SessionKind::serve, threads);
    // Passed explicitly so that the activity record can be checked for this id rather than for a
    // default identity.
    const session::SessionActor alice{"cli-human-alice", "alice", session::ActorKind::human};

    auto connected = call_to_as(rdv_fixtures::families(), "bench", std::nullopt, op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"),
                                20s, alice);
    EXPECT_EQ(connected["connected"]["id"], "sim:0");
    EXPECT_EQ(handle.active_camera(), "sim:0");

    auto width = call_to(rdv_fixtures::families(), "bench", "sim:0", op(R"({"op":"get","feature":"Width"})"), 20s);
    EXPECT_FALSE(width.is_null());
    // The camera argument must name a connected camera; the same request with "sim:0" succeeded
    // just above.
    EXPECT_EQ(error_of([&] { call_to(rdv_fixtures::families(), "bench", "sim:7", op(R"({"op":"get","feature":"Width"})"), 20s); }),
              "camera 'sim:7' not connected in this session");

    const auto records = handle.coordinator->activity->list().first;
    // Stops the test here, because front() on an empty list is undefined.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().operation, session::op_of<session::Connect>);
    EXPECT_EQ(records.front().actor.id, "cli-human-alice");
    for (const auto& r : records) EXPECT_EQ(r.origin, session::ActivityOrigin::client);

    // An activity poll at the current revision waits for the next change.
    const std::uint64_t revision = handle.activity_revision();
    // The poll blocks, so it needs its own thread; a deferred task would not start until get().
    // Its 10 s limit is shorter than the client's 20 s, leaving time for the server's answer to
    // arrive.
    auto poll = std::async(std::launch::async, [&] {
      return call_to(rdv_fixtures::families(), "bench", std::nullopt,
                     op(R"({"op":"activity","after":)" + std::to_string(revision) + R"(,"timeout_ms":10000})"), 20s);
    });
    // Still pending after 300 ms shows that the poll is waiting and did not answer at once with
    // the current revision.
    EXPECT_EQ(poll.wait_for(300ms), std::future_status::timeout);
    call_to(rdv_fixtures::families(), "bench", std::nullopt, op(R"({"op":"set","feature":"Gain","value":"1"})"), 20s);
    ASSERT_EQ(poll.wait_for(10s), std::future_status::ready);
    // Being ready could also mean that the poll ran out of time, so the revision must have grown
    // too.
    EXPECT_GT(poll.get()["revision"].get<std::uint64_t>(), revision);
  }
  handle.shutdown();
}

}  // namespace
}  // namespace rudivedava::ipc
