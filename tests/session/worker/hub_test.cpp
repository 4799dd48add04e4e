// A hub camera connected through a session: the session's process parses
// its selector once however many of its steps check it (the admission of
// the command, the check that reads the saved hub), and its worker opens
// the camera from what that check read.

#include <gtest/gtest.h>

#include "fixtures/home_assistant_hub.hpp"
#include "fixtures/open_counter.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/worker_session.hpp"
#include "hubs/selector/selector.hpp"
#include "session/handle.hpp"

namespace rudivedava::session {
namespace {

TEST(SessionHubCamera, AConnectParsesItsSelectorOnceInTheSessionAndReadsTheSavedHubsOnce) {
  rdv_fixtures::WorkerSession env("rdv-session-hub");
  rdv_fixtures::HomeAssistantHub hub(env.dir.path());
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(),
                                 rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  rdv_fixtures::OpenCounter reads(env.dir.path(), "hubs.json");
  const std::uint64_t before = hubs::parsed_count();
  const json::Value reply = s.request(
      SessionCommand::from_json_slice(R"({"op":"connect","camera":"hub:home/camera.door","timeout_ms":5000})"));
  EXPECT_EQ(hubs::parsed_count() - before, 1u);
  // By the session's check only, in any process: the worker opens from it.
  EXPECT_EQ(reads.opens(), 1);
  EXPECT_EQ(reply["connected"]["id"].get<std::string>(), "hub:home/camera.door");
  s.shutdown();
}

}  // namespace
}  // namespace rudivedava::session
