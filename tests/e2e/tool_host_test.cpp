// The tool hosts against real sessions: a `serve` session in another
// process reached by name, the session of this process, and none.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "executable.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/tool_context.hpp"
#include "fixtures/worker_session.hpp"
#include "json/json.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"

namespace rudivedava {
namespace {

using tools::context::named_session;
using tools::context::SessionHost;

// Checks that commands sent through a tool host reach the right session and are recorded under the
// right actor. One test starts a serve process and reaches it by name; the other creates a session
// in this process and talks to it through a local client. Both send a command through the plain
// host and one through a host made by with_actor, then read the activity in a snapshot to see who
// was recorded.
const session::activity::SessionActivity* last_of(const session::SessionSnapshot& s, session::Op operation) {
  const session::activity::SessionActivity* found = nullptr;
  for (const auto& r : s.activity) {
    // The loop doesn't stop at a match, so after Connect, Set, Set it yields the second Set. The
    // pointer refers into the caller's snapshot and is valid only as long as that lives.
    if (r.operation == operation) found = &r;
  }
  return found;
}

// Points the session directory variable of this process at the test's directory, so that a lookup
// by name here finds the session started there.
class ToolHosts : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
    env_.emplace("RUDIVEDAVA_SESSION_DIR", dir_);
  }
  void TearDown() override {
    // The variable is restored before the base class tears down the directory it names.
    env_.reset();
    Executable::TearDown();
  }
  std::optional<rdv_fixtures::ScopedEnv> env_;
};

TEST_F(ToolHosts, AServeSessionIsReachedByNameWithTheActorOfEveryOperation) {
  process::Child serve = start({"--json", "--camera", "sim:0", "serve", "--name", "T"});
  // Reading the first line waits until the session has announced itself; looking it up by name
  // earlier could find nothing.
  ASSERT_FALSE(first_line(serve).empty()) << read_all(serve.err);

  const tools::context::SharedHost named = named_session("T", rdv_fixtures::families());
  const tools::context::ToolHost& host = *named;
  const session::SessionSnapshot before = host.snapshot();
  ASSERT_EQ(before.cameras.size(), 1u);
  EXPECT_EQ(before.cameras[0].info.id, "sim:0");

  // with_actor gives a second host for the same session and leaves the first one's actor
  // unchanged, which the next two commands show.
  const auto agent = host.with_actor({"agent:tools", "Tool test", session::ActorKind::agent});
  agent->execute(std::string("sim:0"), session::SessionCommand(session::Set{"Gain", "3"}));
  host.execute(std::string("sim:0"), session::SessionCommand(session::Set{"Gain", "4"}));

  const session::SessionSnapshot after = host.snapshot();
  std::vector<std::string> setters;
  for (const auto& r : after.activity) {
    if (r.operation == session::op_of<session::Set>) setters.push_back(r.actor.id);
  }
  // Exactly two Set records are expected, in the order sent. The plain host is recorded as "cli:"
  // plus the process ID of this test, not that of the serve process.
  EXPECT_EQ(setters, (std::vector<std::string>{"agent:tools", "cli:" + std::to_string(::getpid())}));

  // The same session gathered as the command line gathers it.
  rdv_fixtures::FakeSources sources;
  const auto ctx = tools::context::Context::gather(host, dir_, {}, {}, sources);
  EXPECT_TRUE(ctx.has_session);
  EXPECT_EQ(ctx.snapshot.cameras.size(), 1u);

  ::kill(serve.pid(), SIGINT);
  // Waiting for the exit makes sure that the next snapshot meets a stopped session and not one
  // still shutting down.
  EXPECT_EQ(exit_status(serve.wait()), 0);
  // A session that stopped is seen by the next call.
  EXPECT_THROW(host.snapshot(), Error);
}

TEST(SessionHostInProcess, SendsForItsActorAndKeepsTheSessionForAnother) {
  rdv_fixtures::WorkerSession env("rdv-tool-host");
  auto session = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  const session::SessionActor desktop{"desktop:1", "Desktop 1", session::ActorKind::human};
  // The desktop actor is given twice, to the host and to the client's access, and the origin is
  // set on the client.
  const SessionHost host(desktop,
                         std::make_shared<session::LocalClient>(
                             session, session::LocalAccess{.origin = session::ActivityOrigin::gui, .actor = desktop}),
                         {.desktop = true});
  host.execute(std::nullopt, session::SessionCommand(session::Connect{"sim:0", 5000, std::nullopt, {}}));
  const auto task = host.with_actor({"agent:task", "Task", session::ActorKind::agent});
  EXPECT_EQ(task->actor_id(), "agent:task");
  // The cast throws if with_actor returned another kind of host. The desktop flag must carry over
  // although the actor changed.
  EXPECT_TRUE(dynamic_cast<const SessionHost&>(*task).desktop());
  task->execute(std::string("sim:0"), session::SessionCommand(session::Set{"Gain", "2"}));

  const session::SessionSnapshot s = host.snapshot();
  ASSERT_EQ(s.cameras.size(), 1u);
  // last_of returns null when nothing matches, so each result is asserted before it is
  // dereferenced.
  ASSERT_NE(last_of(s, session::op_of<session::Connect>), nullptr);
  EXPECT_EQ(last_of(s, session::op_of<session::Connect>)->actor.id, "desktop:1");
  EXPECT_EQ(last_of(s, session::op_of<session::Connect>)->origin, session::activity::ActivityOrigin::gui);
  ASSERT_NE(last_of(s, session::op_of<session::Set>), nullptr);
  // The Set came through the agent's host, so it carries that actor although the session and
  // client are shared with the desktop.
  EXPECT_EQ(last_of(s, session::op_of<session::Set>)->actor.id, "agent:task");
  session.shutdown();
}

}  // namespace
}  // namespace rudivedava
