// The tool hosts: a session in another process reached by name (here a
// scripted request server of this test process), and no session at all.

#include <unistd.h>

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "cli/fake_session.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "tools/context/host.hpp"

namespace rudivedava::tools::context {
namespace {

using cli::FakeSession;
using cli::Received;
using cli::SessionDir;
using rdv_fixtures::error_of;

// Status gets a real snapshot, since the host has to parse it. Any other operation gets its own
// name back, so a test can see that the reply belongs to the request.
json::Value answer(const Received& r) {
  if (r.op == "status") {
    session::SessionSnapshot s;
    s.active_camera = "sim:0";
    return s.to_value();
  }
  return json::Value{{"op", r.op}};
}

TEST(NamedSession, SendsEveryOperationAsAnActor) {
  SessionDir dir;
  FakeSession lab("lab", answer);
  // With no actor given, a named session's host acts as "cli:" and the number of this process.
  const std::string me = "cli:" + std::to_string(::getpid());

  const SharedHost named = named_session("lab", rdv_fixtures::families());
  const ToolHost& host = *named;
  EXPECT_TRUE(host.has_session());
  EXPECT_EQ(host.actor_id(), me);
  EXPECT_EQ(host.snapshot().active_camera, "sim:0");
  EXPECT_EQ(host.execute(std::string("sim:0"), session::SessionCommand(session::Start{})), json::Value({{"op", "start"}}));

  // Gives a second host for the same session; what is sent through it carries agent:1 in place of
  // the process's own id.
  const SharedHost agent = host.with_actor({"agent:1", "Helper", session::ActorKind::agent});
  EXPECT_EQ(agent->actor_id(), "agent:1");
  agent->execute(std::nullopt, session::SessionCommand(session::Stop{}));

  const auto received = lab.port->received();
  // Only the snapshot and the two commands reach the session. Asking for has_session or actor_id,
  // or making the second host, sends nothing.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].op, "status");
  EXPECT_EQ(received[0].actor_id, me);
  EXPECT_EQ(received[1].camera, "sim:0");
  EXPECT_EQ(received[1].actor_id, me);
  EXPECT_EQ(received[2].actor_id, "agent:1");
}

TEST(NamedSession, ItsTimeoutBoundsEveryOperation) {
  SessionDir dir;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler waits until the test releases it, so the reply cannot arrive before the deadline
  // however fast the machine is. The shared future is captured by value, so the handler has its
  // own copy.
  FakeSession slow("slow", [released](const Received& r) {
    released.wait();
    return answer(r);
  });
  const SharedHost host = named_session("slow", rdv_fixtures::families(), std::nullopt, std::chrono::milliseconds(100));
  const std::string failure = error_of([&] { host->snapshot(); }, "");
  // The handler is still waiting when the call has given up. It has to be released before the fake
  // session goes out of scope, or it would wait on.
  release.set_value();
  EXPECT_NE(failure.find("deadline"), std::string::npos) << failure;
  // with_actor keeps the timeout.
  const SharedHost again = host->with_actor({"agent:1", "Helper", session::ActorKind::agent});
  // The timeout is kept in nanoseconds, so 100 ms is compared as 100,000,000 ns. The cast to a
  // reference throws if with_actor returned some other kind of host.
  EXPECT_EQ(dynamic_cast<const SessionHost&>(*again).reach().timeout, std::chrono::nanoseconds(std::chrono::milliseconds(100)));
  EXPECT_EQ(error_of([] { named_session("slow", rdv_fixtures::families(), std::nullopt, std::chrono::nanoseconds(0))->snapshot(); }, ""),
            "RPC timeout must be positive");
}

TEST(NamedSession, NoSessionBehindTheNameAndUnreadableStatusFail) {
  SessionDir dir;
  const SharedHost gone = named_session("nobody", rdv_fixtures::families());
  // has_session tells that a session was named, not that one answers. The missing session shows
  // only when the first request is made.
  EXPECT_TRUE(gone->has_session());
  EXPECT_FALSE(error_of([&] { gone->snapshot(); }, "").empty());
  // A plain string is valid JSON but no status object, so the reply arrives and the failure comes
  // from reading it.
  FakeSession odd("odd", [](const Received&) { return json::Value("nope"); });
  const std::string unreadable = error_of([] { named_session("odd", rdv_fixtures::families())->snapshot(); }, "");
  EXPECT_TRUE(unreadable.starts_with("the session sent an unreadable status: ")) << unreadable;
}

TEST(NoSession, ObservesNothingAndSendsNothing) {
  const NoSession none;
  EXPECT_FALSE(none.has_session());
  EXPECT_FALSE(none.actor_id());
  EXPECT_EQ(none.snapshot(), session::SessionSnapshot{});
  // Even a status command, which changes nothing, is refused: without a session only snapshot
  // gives an answer, an empty one. The message tells the user how to get a session.
  EXPECT_EQ(error_of([&] { none.execute(std::nullopt, session::SessionCommand(session::Status{})); }, ""),
            "this command needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose "
            "--session NAME");
  // Asking for another actor fails at once instead of returning a host that would fail later.
  EXPECT_EQ(error_of([&] { none.with_actor({"agent:1", "Helper", session::ActorKind::agent}); }, ""),
            "This tool host cannot attribute assistant task commands.");
}

}  // namespace
}  // namespace rudivedava::tools::context
