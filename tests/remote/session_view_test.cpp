// The browser server over an in-process session with a simulator camera in
// a worker of its own.

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analytics_store/store.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/run.hpp"
#include "fixtures/worker_session.hpp"
#include "remote/server.hpp"
#include "remote/routes.hpp"
#include "runtime/threads.hpp"
#include "session/local_client.hpp"

namespace rudivedava::remote {
namespace {

using namespace std::chrono_literals;
using session::SessionCommand;

// Commands given straight to the session handle use the same JSON form that an HTTP body carries
// under its "command" key, so both routes can be driven with the same texts.
SessionCommand op(std::string_view text) { return SessionCommand::from_json_slice(text); }

// Both permissions move together here, so one flag describes a fully open or a fully closed
// client; the permissions test still checks each of them separately.
session::LocalAccess access(bool open) {
  session::LocalAccess a;
  a.allow_hubs = a.allow_saved_sign_ins = open;
  return a;
}

// The browser server as serve starts it: its routes over a client of the
// session's own.
struct Served {
  // The hubs flag goes to both the client's access and the command policy, so the two agree. Port
  // 0 lets the system pick a free port, which is why callers read the real one from local_addr.
  Served(const session::SessionHandle& handle, bool hubs)
      : server(Server::start_with(
            std::make_shared<SessionRoutes>(std::make_shared<session::LocalClient>(handle, access(hubs)),
                                            rdv_fixtures::families(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), CommandPolicy{hubs, false, {}}),
            ipc::SocketAddress{false, "127.0.0.1", 0}, {}, threads)) {}
  // (status, JSON body) of one request with the credential.
  std::pair<int, json::Value> call(const std::string& path, const std::optional<std::string>& command = {}) {
    // The -w option prints a newline and the status code after the body. Output such as
    // {"ok":true}, newline, 200 is therefore cut at the last newline, and line breaks inside the
    // body do no harm.
    std::vector<std::string> args{"curl", "-sS", "-m", "30", "-H", "Authorization: Bearer " + server.access_token(),
                                  "-w", "\n%{http_code}"};
    // Passing data makes curl send a POST; without a command the request is a plain GET.
    if (command) args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", *command});
    args.push_back("http://127.0.0.1:" + std::to_string(server.local_addr().port) + path);
    const auto out = rdv_fixtures::run(args);
    // curl exits with 0 for an HTTP error status too, as it isn't told to fail on one. This check
    // catches only transport trouble, and a 503 still reaches the caller as a status.
    EXPECT_EQ(out.status, 0) << out.err;
    const std::size_t nl = out.out.rfind('\n');
    return {std::stoi(out.out.substr(nl + 1)), json::parse(out.out.substr(0, nl))};
  }
  // Declared before the server, because the constructor hands it over while starting the server.
  // Members are destroyed in reverse order, so it also outlives the server.
  runtime::Threads threads;
  Server server;
};

// Follows one browser from connecting a camera to reading its activity, health and analytics. The
// steps build on each other: later answers are expected to show the camera connected by the first
// request.
TEST(BrowserClient, TheBrowserDrivesTheSessionThroughItsOwnClient) {
  rdv_fixtures::WorkerSession env{"rdv-view"};
  auto handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  {
    // The inner scope ends the server and its client before shutdown is called on the session they
    // use.
    Served web(handle, false);
    auto [status, body] = web.call("/api/command", R"({"version":1,"command":{"op":"connect","camera":"sim:0","timeout_ms":5000},)"
                                                   R"("actor":{"id":"web-bob","name":"Bob","kind":"human"}})");
    // Everything below needs the connected camera, so a failure here ends the test and prints the
    // body.
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(body["result"]["connected"]["id"], "sim:0");

    std::tie(status, body) = web.call("/api/session");
    EXPECT_EQ(status, 200);
    ASSERT_EQ(body["result"]["cameras"].size(), 1u);
    EXPECT_EQ(body["result"]["connected"]["id"], "sim:0");
    // The newest activity entry carries the actor named in the request body, which shows that the
    // identity travels from the browser into the session's own record.
    EXPECT_EQ(body["result"]["activity"][0]["actor"]["name"], "Bob");
    EXPECT_EQ(body["result"]["activity"][0]["origin"], "client");

    // A long poll at the current revision returns with the next change.
    const std::uint64_t revision = handle.activity_revision();
    // The revision is read before the request starts, so the server is asked for something newer
    // than what the session held at that moment. The request runs on its own thread because it's
    // meant to block.
    auto poll = std::async(std::launch::async,
                           [&] { return web.call("/api/activity?after=" + std::to_string(revision)); });
    // A timeout is the wanted result: nothing has changed yet, so the request must still be open
    // after 300 ms.
    EXPECT_EQ(poll.wait_for(300ms), std::future_status::timeout);
    // The change is made on the handle and not over HTTP, so the waiting request has to be woken
    // by the session itself.
    handle.request(op(R"({"op":"set","feature":"Gain","value":"1"})"));
    // Checked before get(), which would otherwise block for as long as curl does, up to its limit
    // of 30 seconds.
    ASSERT_EQ(poll.wait_for(10s), std::future_status::ready);
    EXPECT_GT(poll.get().second["result"]["revision"].get<std::uint64_t>(), revision);

    // Health counts the worker's camera; without an analytics store the
    // session reports itself unavailable and says why.
    std::tie(status, body) = web.call("/health");
    EXPECT_EQ(status, 503);
    EXPECT_EQ(body["cameras"]["connected"], 1);
    EXPECT_EQ(body["analytics"]["error"], "this session keeps no capture analytics");

    // With its store the session is ready and its camera is in the summary.
    handle.attach_analytics(std::make_shared<analytics::Analytics>());
    handle.publish();
    std::tie(status, body) = web.call("/health");
    EXPECT_EQ(status, 200) << body;
    EXPECT_EQ(body["analytics"]["max_samples"], 250000);
    std::tie(status, body) = web.call("/api/analytics");
    EXPECT_EQ(status, 200) << body;
    ASSERT_EQ(body["result"]["cameras"].size(), 1u);
    EXPECT_EQ(body["result"]["cameras"][0]["id"], "sim:0");
    std::tie(status, body) = web.call("/api/measurements");
    // With no measurements the result is an empty list in the usual envelope, not null or an
    // error.
    EXPECT_EQ(body, json::parse(R"({"ok":true,"result":[],"version":1})"));
  }
  handle.shutdown();
}

// Checks the preview's status and headers through each stage: connected but idle, streaming, and
// asked again with a known tag.
TEST(BrowserClient, PreviewsShowTheWorkersFramesAtTheCamerasSize) {
  rdv_fixtures::WorkerSession env{"rdv-view"};
  auto handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  {
    Served web(handle, false);
    handle.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
    const std::string url =
        "http://127.0.0.1:" + std::to_string(web.server.local_addr().port) + "/api/preview?format=jpeg";
    // Returns the response headers alone: -D - prints them to standard output, while -o /dev/null
    // drops the JPEG. Extra arguments go in before the URL.
    auto head = [&](std::vector<std::string> extra) {
      std::vector<std::string> args{"curl", "-sS", "-m", "10", "-D", "-", "-o", "/dev/null", "-H",
                                    "Authorization: Bearer " + web.server.access_token()};
      args.insert(args.end(), extra.begin(), extra.end());
      args.push_back(url);
      return rdv_fixtures::run(args).out;
    };
    EXPECT_TRUE(head({}).starts_with("HTTP/1.1 204 No Content\r\n"));  // connected, not streaming yet
    // Frames of 1920 x 1080 RGB8 outgrow the 1 MiB ring's slots.
    for (const char* set : {R"({"op":"set","feature":"PixelFormat","value":"RGB8"})",
                            R"({"op":"set","feature":"Width","value":"1920"})",
                            R"({"op":"set","feature":"Height","value":"1080"})"}) {
      handle.request(op(set));
    }
    handle.request(op(R"({"op":"start"})"));
    std::string answer;
    // The first frame arrives some time after start returns, so the request is repeated until a
    // 200 comes. The pauses alone allow about five seconds before the loop gives up.
    for (int i = 0; i < 100 && answer.find("200 OK") == std::string::npos; ++i) {
      answer = head({});
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(answer.find("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg"), std::string::npos) << answer;
    // The ring carries a reduced copy of frames larger than its slots; the
    // headers still give the camera's own size.
    EXPECT_NE(answer.find("X-Frame-Width: 1920\r\nX-Frame-Height: 1080\r\n"), std::string::npos) << answer;
    const std::size_t at = answer.find("ETag: ");
    // Skips the six characters of "ETag: " and stops at the line end. With the header at 100 and
    // its line end at 109, the value is the three characters from 106.
    const std::string etag = answer.substr(at + 6, answer.find("\r\n", at) - at - 6);
    const std::string again = head({"-H", "If-None-Match: " + etag});
    // Both answers are right because the camera is still streaming: 304 if the tagged frame is
    // still the latest, 200 if a newer one has replaced it.
    EXPECT_TRUE(again.starts_with("HTTP/1.1 304") || again.starts_with("HTTP/1.1 200")) << again;
    handle.request(op(R"({"op":"stop"})"));
  }
  handle.shutdown();
}

// Two clients with opposite permissions share one session, to show that a client's limits apply to
// its own handle only.
TEST(BrowserClient, PermissionsFollowTheServeOptionsWithoutTouchingTheSession) {
  rdv_fixtures::WorkerSession env{"rdv-view"};
  auto handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  session::LocalClient closed(handle, access(false));
  EXPECT_FALSE(closed.handle().allow_hubs);
  EXPECT_FALSE(closed.handle().allow_saved_sign_ins);
  // Read after the closed client was built: the handle it was made from keeps its permissions.
  EXPECT_TRUE(handle.allow_hubs);
  EXPECT_TRUE(handle.allow_saved_sign_ins);
  session::LocalClient open(handle, access(true));
  EXPECT_TRUE(open.handle().allow_hubs);
  EXPECT_TRUE(open.handle().allow_saved_sign_ins);

  EXPECT_TRUE(closed.health().ready);
  handle.shutdown();
  // The client outlives the session's shutdown and can still be asked; it then reports that it
  // isn't ready.
  EXPECT_FALSE(closed.health().ready);
}

}  // namespace
}  // namespace rudivedava::remote
