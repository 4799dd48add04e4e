/*
 * Drives handle_command with JSON bodies and checks the status and message that come back, with a
 * fake session standing in for the cameras. The first test covers requests that must be refused
 * before anything is submitted, the second the ways a submitted command can end, the third the
 * policy on saved sign-ins. The fake's answer and refuse fields choose the next outcome, and its
 * submitted list shows what got through, so the steps within a test build on each other.
 */
#include "fixtures/owner.hpp"
#include "remote/command.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "logins/store/key.hpp"

namespace rudivedava::remote {
namespace {

using namespace std::chrono_literals;

// Answers each operation as the test arranges and records what it got.
class FakeSession : public session::Client {
 public:
  // Throwing here makes a test fail if the route takes the blocking call instead of submit, since
  // only submit gives it a future it can stop waiting on.
  json::Value request(const session::SessionCommand&, const session::Call&) override {
    throw Error("the route submits");
  }
  std::future<json::Value> submit(const session::SessionCommand& command, const session::Call& call) override {
    // Thrown from the call itself, before anything is recorded, so a refused command leaves no
    // entry in submitted and no future.
    if (refuse) throw Error("camera queue is full");
    // value() throws when no actor is set, so the route has to supply one even for a request body
    // that names none.
    submitted.push_back({call.camera, command.op(), call.actor.value().name});
    // A promise gives out its future only once, so each submit starts with a new one.
    promise = std::promise<json::Value>();
    auto future = promise.get_future();
    if (answer == Answer::value) promise.set_value(json::Value({{"done", true}}));
    if (answer == Answer::error) promise.set_exception(std::make_exception_ptr(Error("capture failed")));
    // Assigning over the promise destroys the old one unanswered. The future already taken then
    // becomes ready with a broken_promise error, as when a coordinator goes away with work
    // pending.
    if (answer == Answer::dropped) promise = std::promise<json::Value>();
    return future;
  }
  // Returns the same state whatever is read and for whichever camera, so devices listed in state
  // are what selectors are looked up in.
  session::SessionSnapshot snapshot(session::SnapshotRead, const std::optional<std::string>&) override { return state; }

  // The first three settle the future before submit returns. With never, it stays pending until
  // the next submit or the end of the session.
  enum class Answer { value, error, dropped, never } answer = Answer::value;
  bool refuse = false;
  struct Submitted {
    std::optional<std::string> camera;
    session::Op op;
    std::string actor;
  };
  std::vector<Submitted> submitted;
  // Kept as a member so that the never case has a live promise behind its future. A local one
  // would break on return and look like dropped.
  std::promise<json::Value> promise;
  session::SessionSnapshot state;
};

// An empty type leaves the header out altogether, which is a different case from a wrong type. The
// header name is stored in lower case.
Request post(std::string body, std::string type = "application/json") {
  Request r;
  r.method = "POST";
  r.path = "/api/command";
  if (!type.empty()) r.headers["content-type"] = type;
  r.body = std::move(body);
  return r;
}

// Folds both reply shapes into one pair: a successful reply gives its result as JSON text, any
// other gives error.message. A reply with neither shape throws here and fails the test.
std::pair<int, std::string> outcome(const Response& r) {
  const json::Value doc = json::parse(r.body);
  return {r.status, doc["ok"] == true ? json::dump(doc["result"]) : doc["error"]["message"].get<std::string>()};
}

// This body is 39 characters long, a length that the column number in the trailing-characters case
// depends on.
const std::string kStatus = R"({"version":1,"command":{"op":"status"}})";

TEST(CommandRoute, RefusesBeforeSubmitting) {
  FakeSession session;
  // The serial does not begin with the hub prefix, so the refusal of HUB-SERIAL below can only
  // come from finding this device in the snapshot.
  session.state.devices.push_back(types::CameraInfo{.id = "hub:abc", .serial = "HUB-SERIAL"});
  CommandPolicy policy;
  // With nothing saved, no case below can be refused on account of a stored sign-in.
  policy.is_saved = [](const std::string&) { return false; };
  const std::atomic<bool> stopping{false};
  const std::string hubs = "hub cameras cannot be opened through the remote API; start serve with --allow-hubs to "
                           "allow it";
  // Parse errors are matched to the column. The status body fills columns 1 to 39 and a space
  // column 40, so the stray brace is reported at 41. In the extra-field case, the unknown key's
  // closing quote is at column 46.
  struct Case {
    Request request;
    int status;
    std::string message_start;
  } cases[] = {
      {post(kStatus, ""), 415, "commands require Content-Type: application/json"},
      {post(kStatus, "text/plain"), 415, "commands require Content-Type: application/json"},
      {post(""), 400, "invalid command: EOF while parsing a value at line 1 column 0"},
      {post(kStatus + " {}"), 400, "invalid command: trailing characters at line 1 column 41"},
      {post(R"({"version":1,"command":{"op":"status"},"extra":1})"), 400,
       "invalid command: unknown field `extra`, expected one of `version`, `camera`, `actor`, `command` at line 1 "
       "column 46"},
      {post(R"({"version":"1","command":{"op":"status"}})"), 400,
       "invalid command: invalid type: string \"1\", expected u32 at line 1 column 14"},
      {post(R"({"version":1})"), 400, "invalid command: missing field `command` at line 1 column 13"},
      {post(R"({"version":2,"command":{"op":"status"}})"), 400, "unsupported protocol version; expected 1"},
      {post(R"({"version":1,"command":{"op":"capture","output":"-","count":1,"timeout_ms":5,"format":"png"}})"), 400,
       "remote capture requires a server-side file or destination"},
      {post(R"({"version":1,"command":{"op":"connect","camera":"onvif:10.0.0.5","timeout_ms":5,)"
            R"("login":{"user":"o","password":"secret"}}})"),
       400,
       "camera passwords cannot be sent through the browser interface, which has no transport encryption; save the "
       "sign-in on this host with rudivedava login add and start serve with --allow-saved-sign-ins"},
      {post(R"({"version":1,"command":{"op":"connect","camera":"HUB-SERIAL","timeout_ms":5}})"), 400, hubs},
      {post(R"({"version":1,"command":{"op":"status"},"actor":{"id":"","name":"x","kind":"human"}})"), 400,
       "actor id must use 1..128 letters, digits, '-', '_', '.' or ':'"},
  };
  for (const Case& c : cases) {
    const auto [status, message] = outcome(handle_command(session, rdv_fixtures::families(), policy, c.request, stopping));
    EXPECT_EQ(status, c.status) << c.request.body;
    // Despite the field's name, the whole message is compared, not just its beginning.
    EXPECT_EQ(message, c.message_start) << c.request.body;
    // One case carries the password "secret". An error text that quoted the request would send it
    // back to the caller.
    EXPECT_EQ(message.find("secret"), std::string::npos);
  }
  EXPECT_TRUE(session.submitted.empty());
  // The prefix alone marks a hub, in any mix of case and with no devices known.
  EXPECT_TRUE(selector_facts(rdv_fixtures::families(), {}, "HuB:xyz").needs_hub_permission);
  // Serials are compared exactly: the lower-case form does not find HUB-SERIAL, and without the
  // prefix nothing else marks it as a hub.
  EXPECT_FALSE(selector_facts(rdv_fixtures::families(), session.state, "hub-serial").needs_hub_permission);
}

TEST(CommandRoute, SubmitsAndWaitsForTheReply) {
  FakeSession session;
  CommandPolicy policy;
  policy.is_saved = [](const std::string&) { return false; };
  std::atomic<bool> stopping{false};

  // A charset parameter and upper case are the same media type.
  EXPECT_EQ(outcome(handle_command(session, rdv_fixtures::families(), policy, post(kStatus, "Application/JSON; charset=utf-8"), stopping)),
            std::make_pair(200, std::string(R"({"done":true})")));
  // Stops here if nothing was submitted, because the next lines index into the list.
  ASSERT_EQ(session.submitted.size(), 1u);
  // A body without an actor is submitted under this default name, and without a camera field the
  // camera stays unset.
  EXPECT_EQ(session.submitted[0].actor, "HTTP client");
  EXPECT_EQ(session.submitted[0].camera, std::nullopt);

  // Differs from the capture refused in the test above in its output: "frames-" is a file name
  // prefix, while a lone "-" is rejected.
  const std::string capture =
      R"({"version":1,"camera":"sim:0","actor":{"id":"browser-1","name":"Ann","kind":"human"},)"
      R"("command":{"op":"capture","output":"frames-","count":1,"timeout_ms":5,"format":"png"}})";
  EXPECT_EQ(handle_command(session, rdv_fixtures::families(), policy, post(capture), stopping).status, 200);
  EXPECT_EQ(session.submitted[1].camera, "sim:0");
  EXPECT_EQ(session.submitted[1].actor, "Ann");

  // A failure that arrives through the future gives 409 with the exception's own text.
  session.answer = FakeSession::Answer::error;
  EXPECT_EQ(outcome(handle_command(session, rdv_fixtures::families(), policy, post(kStatus), stopping)),
            std::make_pair(409, std::string("capture failed")));
  // A broken promise is told apart from a failed command: 503 and a fixed message, not the
  // library's text.
  session.answer = FakeSession::Answer::dropped;
  EXPECT_EQ(outcome(handle_command(session, rdv_fixtures::families(), policy, post(kStatus), stopping)),
            std::make_pair(503, std::string("camera coordinator stopped")));
  // An exception from submit itself gives the same 409 as a failure after queuing, again with its
  // text.
  session.refuse = true;
  EXPECT_EQ(outcome(handle_command(session, rdv_fixtures::families(), policy, post(kStatus), stopping)),
            std::make_pair(409, std::string("camera queue is full")));
  // Has to be cleared before the next steps, as submit checks refuse ahead of answer.
  session.refuse = false;

  // With the future left pending, the 150 ms limit runs out. The message warns against a blind
  // retry, since the command may still take effect.
  session.answer = FakeSession::Answer::never;
  EXPECT_EQ(outcome(handle_command(session, rdv_fixtures::families(), policy, post(kStatus), stopping, 150ms)),
            std::make_pair(504, std::string("command is still running; check session status before retrying")));
  // Sets the flag from another thread while the request is expected to be waiting. The limit is 10
  // s, so an answer of 503 instead of 504 shows that the wait watches the flag and not only the
  // clock.
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stopping = true;
  });
  EXPECT_EQ(outcome(handle_command(session, rdv_fixtures::families(), policy, post(kStatus), stopping, 10s)),
            std::make_pair(503, std::string("remote server is stopping")));
  // The thread holds a reference to stopping, and destroying a thread that is still joinable ends
  // the process.
  stopper.join();
}

TEST(CommandRoute, SavedSignInsAndHubsFollowThePolicy) {
  FakeSession session;
  // One device that can be named by id, serial or address, so the test can check that each name
  // leads to the same stored sign-in.
  session.state.devices.push_back(
      types::CameraInfo{.id = "onvif:http://192.0.2.7/onvif/device_service", .serial = "ONV-1",
                        .address = std::string("192.0.2.7")});
  session.state.devices.push_back(types::CameraInfo{.id = "hub:abc"});
  std::vector<std::string> asked;
  CommandPolicy policy;
  // Records each key it is asked about, so the test sees which camera the route looked up and not
  // only that it refused.
  policy.is_saved = [&](const std::string& key) {
    asked.push_back(key);
    return true;
  };
  const std::atomic<bool> stopping{false};
  const auto connect = [](const char* camera) {
    return post(std::string(R"({"version":1,"command":{"op":"connect","camera":")") + camera +
                R"(","timeout_ms":5}})");
  };
  const std::string saved = "this camera uses a sign-in saved on this host; start serve with --allow-saved-sign-ins";
  EXPECT_EQ(outcome(handle_command(session, rdv_fixtures::families(), policy, connect("ONV-1"), stopping)), std::make_pair(400, saved));
  EXPECT_EQ(handle_command(session, rdv_fixtures::families(), policy, connect("192.0.2.7"), stopping).status, 400);  // by address
  ASSERT_EQ(asked.size(), 2u);
  // The request named the serial, yet the key is made from the device id. A lookup by the name as
  // typed would miss the saved sign-in and let the connect through.
  EXPECT_EQ(asked[0], logins::key("onvif:http://192.0.2.7/onvif/device_service"));
  // A store that cannot be read refuses as well.
  policy.is_saved = [](const std::string&) -> bool { throw Error("credential store unavailable"); };
  EXPECT_EQ(handle_command(session, rdv_fixtures::families(), policy, connect("ONV-1"), stopping).status, 400);

  // is_saved still throws from here on, so the 200 below shows that a store that cannot be read no
  // longer blocks a connect once saved sign-ins are allowed.
  policy.allow_saved_sign_ins = true;
  policy.allow_hubs = true;
  EXPECT_EQ(handle_command(session, rdv_fixtures::families(), policy, connect("ONV-1"), stopping).status, 200);
  // Counts the whole test: the three refused connects never reached the session, only the last one
  // did.
  EXPECT_EQ(session.submitted.size(), 1u);
}

}  // namespace
}  // namespace rudivedava::remote
