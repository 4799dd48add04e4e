// The browser server over an in-process session with a simulator camera in
// a worker of its own.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/run.hpp"
#include "fixtures/worker_session.hpp"
#include "remote/server.hpp"
#include "remote/session_view.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::remote {
namespace {

using namespace std::chrono_literals;
using session::SessionCommand;

SessionCommand op(std::string_view text) { return SessionCommand::from_json_slice(text); }

struct Served {
  Served(const session::SessionHandle& handle, bool hubs)
      : server(Server::start_with(session_routes(handle, hubs, false), ipc::SocketAddress{false, "127.0.0.1", 0}, {},
                                  threads)) {}
  // (status, JSON body) of one request with the credential.
  std::pair<int, json::Value> call(const std::string& path, const std::optional<std::string>& command = {}) {
    std::vector<std::string> args{"curl", "-sS", "-m", "30", "-H", "Authorization: Bearer " + server.access_token(),
                                  "-w", "\n%{http_code}"};
    if (command) args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", *command});
    args.push_back("http://127.0.0.1:" + std::to_string(server.local_addr().port) + path);
    const auto out = rdv_fixtures::run(args);
    EXPECT_EQ(out.status, 0) << out.err;
    const std::size_t nl = out.out.rfind('\n');
    return {std::stoi(out.out.substr(nl + 1)), json::parse(out.out.substr(0, nl))};
  }
  runtime::Threads threads;
  Server server;
};

TEST(HandleView, TheBrowserDrivesTheSessionThroughItsOwnHandle) {
  rdv_fixtures::WorkerSession env{"rdv-view"};
  auto handle = session::SessionHandle::create();
  {
    Served web(handle, false);
    auto [status, body] = web.call("/api/command", R"({"version":1,"command":{"op":"connect","camera":"sim:0","timeout_ms":5000},)"
                                                   R"("actor":{"id":"web-bob","name":"Bob","kind":"human"}})");
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(body["result"]["connected"]["id"], "sim:0");

    std::tie(status, body) = web.call("/api/session");
    EXPECT_EQ(status, 200);
    ASSERT_EQ(body["result"]["cameras"].size(), 1u);
    EXPECT_EQ(body["result"]["connected"]["id"], "sim:0");
    EXPECT_EQ(body["result"]["activity"][0]["actor"]["name"], "Bob");
    EXPECT_EQ(body["result"]["activity"][0]["origin"], "client");

    // A long poll at the current revision returns with the next change.
    const std::uint64_t revision = handle.activity_revision();
    auto poll = std::async(std::launch::async,
                           [&] { return web.call("/api/activity?after=" + std::to_string(revision)); });
    EXPECT_EQ(poll.wait_for(300ms), std::future_status::timeout);
    handle.request(op(R"({"op":"set","feature":"Gain","value":"1"})"));
    ASSERT_EQ(poll.wait_for(10s), std::future_status::ready);
    EXPECT_GT(poll.get().second["result"]["revision"].get<std::uint64_t>(), revision);

    // Health counts the worker's camera; without the analytics store the
    // session reports itself unavailable and says why.
    std::tie(status, body) = web.call("/health");
    EXPECT_EQ(status, 503);
    EXPECT_EQ(body["cameras"]["connected"], 1);
    EXPECT_EQ(body["analytics"]["error"], "the capture analytics store is not part of this build");
  }
  handle.shutdown();
}

TEST(HandleView, PermissionsFollowTheServeOptionsWithoutTouchingTheSession) {
  rdv_fixtures::WorkerSession env{"rdv-view"};
  auto handle = session::SessionHandle::create();
  HandleView closed(handle, false, false);
  EXPECT_FALSE(closed.handle().allow_hubs);
  EXPECT_FALSE(closed.handle().allow_saved_sign_ins);
  EXPECT_TRUE(handle.allow_hubs);
  EXPECT_TRUE(handle.allow_saved_sign_ins);
  HandleView open(handle, true, true);
  EXPECT_TRUE(open.handle().allow_hubs);
  EXPECT_TRUE(open.handle().allow_saved_sign_ins);

  EXPECT_TRUE(closed.ready());
  handle.shutdown();
  EXPECT_FALSE(closed.ready());
}

}  // namespace
}  // namespace rudivedava::remote
