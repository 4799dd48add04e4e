// Session-routed commands against a running session served on loopback:
// the caller's identity, attachment, camera resolution with its automatic
// connect, the request camera and deadline of each operation, and the
// temporary session's release.

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "cli/interrupt.hpp"
#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "cli/bad_replies.hpp"
#include "cli/cli_parse.hpp"
#include "cli/fake_session.hpp"
#include "app/services.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/home_assistant_hub.hpp"
#include "hubs/selector/selector.hpp"
#include "json/codecs.hpp"
#include "session_protocol/replies.hpp"
#include "sys/sha256.hpp"

namespace rudivedava::cli {
namespace {

using rdv_fixtures::error_of;
using session::Op;
using session::op_of;
using session::SessionCommand;

// A session holding camera I (serial S, address 10.0.0.5) as its active
// camera, connecting anything else as "sim:7".
json::Value one_camera(const Received& r) {
  if (r.op == "status") {
    session::SessionSnapshot s;
    s.active_camera = "I";
    session::CameraSnapshot held;
    held.info = types::CameraInfo{.id = "I", .serial = "S", .address = "10.0.0.5"};
    s.cameras.push_back(held);
    return s.to_value();
  }
  // The reply names sim:7 whatever camera was asked for, so a test that types Pattern can tell the
  // id the session gave from the text the user typed. The second member is the worker's pid,
  // without which the reply does not read.
  if (r.op == "connect") return json::value_of(session::ConnectReply{types::CameraInfo{.id = "sim:7", .serial = "SIM7"}, 7});
  if (r.op == "get") return json::value_of(session::FeatureReading{r.command["feature"].get<std::string>(), 640});
  if (r.op == "select") return json::value_of(session::SelectReply{r.command["camera"].get<std::string>()});
  return json::Value{{"op", r.op}};
}

// The id is built from the kind and the SHA-256 of the name, so the same name under another kind
// is another actor. Without --actor-kind the kind in the id is human.
TEST(CallerActor, NamedActorsHashTheirNameAndKeepTheirKind) {
  const auto human = caller_actor(parsed({"--actor", "alice", "status"}));
  EXPECT_EQ(human.id, "cli-human-" + sys::sha256_hex("alice"));
  EXPECT_EQ(human.name, "alice");
  // A second command line parsed on its own gives the same id, since nothing of the process goes
  // into it: separate runs by alice carry one identity.
  EXPECT_EQ(caller_actor(parsed({"--actor", "alice", "status"})).id, human.id);
  const auto agent = caller_actor(parsed({"--actor", "alice", "--actor-kind", "agent", "status"}));
  EXPECT_EQ(agent.id, "cli-agent-" + sys::sha256_hex("alice"));
  EXPECT_EQ(agent.kind, session::ActorKind::agent);

  // Without --actor the process stands in for the name, so two processes differ. With pid 4242 the
  // id is "cli:4242" and the name "CLI 4242".
  const auto plain = caller_actor(parsed({"status"}));
  EXPECT_EQ(plain.id, "cli:" + std::to_string(::getpid()));
  EXPECT_EQ(plain.name, "CLI " + std::to_string(::getpid()));

  // Three bytes are well within the length, so it is the tab, a control character, that is refused
  // here. The message states both rules whichever one was broken.
  EXPECT_EQ(error_of([] { caller_actor(parsed({"--actor", "a\tb", "status"})); }),
            "actor name must use 1..128 bytes and contain no control characters");
}

TEST(ConnectCamera, ThePositionalOrTheGlobalCamera) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"connect", "sim:0"}, "sim:0"},
      {{"-c", "sim:1", "select"}, "sim:1"},
      {{"-c", "sim:1", "connect", "sim:1"}, "sim:1"},
      {{"-c", "rtsp://u:secret@h/s", "connect", "sim:0"},
       "two cameras given (sim:0 and --camera rtsp://<redacted>@h/s); name one"},
      {{"select"}, "select needs a camera: rudivedava select ID (find IDs with rudivedava discover)"},
  };
  for (const auto& c : cases) {
    const Invocation cli = parsed(c.args);
    // A row has to hold connect or select. get gives null for the command that was not parsed, and
    // the line that picks the positional falls back on select without a further check.
    const auto* connect = cli.command->get<cmd::Connect>();
    const auto* select = cli.command->get<cmd::Select>();
    const auto& positional = connect != nullptr ? connect->target : select->target;
    std::string got;
    // The second argument replaces the "(no error)" that error_of gives by default, so an empty
    // err means the call returned and got was assigned. For `connect sim:0` got is compared; for a
    // bare `select` got stays empty and the error's text is compared.
    const std::string err = error_of([&] { got = connect_camera(cli, positional); }, "");
    EXPECT_EQ(err.empty() ? got : err, c.expected) << c.args.back();
  }
}

TEST(Attachment, TheOnlyRunningSessionIsUsedWithANotice) {
  // Declared before the fake session and so destroyed after it, since locals go in reverse order.
  // The other tests keep the same order.
  SessionDir dir;
  FakeSession bench("bench", one_camera);

  // Not const, because attach_session reports its choice by writing the session's name into the
  // invocation.
  Invocation cli = parsed({"status"});
  testing::internal::CaptureStderr();
  attach_session(cli);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rudivedava: using session 'bench' (Serve); use --direct for a temporary worker\n");
  EXPECT_EQ(cli.session, "bench");

  // --json silences the notice but changes nothing about the choice: the session is attached all
  // the same.
  Invocation quiet = parsed({"--json", "status"});
  testing::internal::CaptureStderr();
  attach_session(quiet);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(quiet.session, "bench");

  // Commands that never attach, whatever runs.
  for (const auto& args : std::vector<std::vector<std::string>>{{"version"}, {"--direct", "-c", "sim:0", "get", "Width"}}) {
    Invocation other = parsed(args);
    attach_session(other);
    EXPECT_FALSE(other.session) << args.front();
  }
  // Nor does a capture to standard output, which a temporary worker takes.
  Invocation to_stdout = parsed({"-c", "sim:0", "capture", "-o", "-"});
  // One capture command serves both halves below. Its output is the one member that changes
  // between them, so the output is what decides whether the session is used.
  session::Capture image;
  image.output = "-";
  image.count = 1;
  image.timeout_ms = 2000;
  image.format = "png";
  // Holds image by reference, so the call made after output becomes x.png checks the new value.
  // value() relies on the check succeeding, which is why the members above form a complete
  // capture.
  const auto checked = [&](const Invocation& cli) {
    return session::CheckedCommand::check(session::SessionCommand(image), cli.services.families()).value();
  };
  attach_session(to_stdout, checked(to_stdout));
  EXPECT_FALSE(to_stdout.session);
  Invocation to_file = parsed({"-c", "sim:0", "capture", "-o", "x.png"});
  image.output = "x.png";
  testing::internal::CaptureStderr();
  attach_session(to_file, checked(to_file));
  // Ends the capture and drops the text, which was compared above for `status`. Google Test allows
  // one capturer of standard error at a time, so each has to be closed before the next is opened.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(to_file.session, "bench");
}

TEST(Attachment, SeveralSessionsNeedAChoiceAndTheVariableMakesIt) {
  SessionDir dir;
  FakeSession a("alpha", one_camera);
  FakeSession b("beta", one_camera, ipc::SessionKind::gui);

  // The command names a camera, and that does not settle which session is meant: with two running,
  // attach_session refuses to pick one.
  Invocation cli = parsed({"-c", "sim:0", "capture", "-o", "x.png"});
  const std::string err = error_of([&] { attach_session(cli); });
  // The order in which running sessions are listed is not fixed, so either order of the two names
  // passes.
  EXPECT_TRUE(err == "multiple sessions are running (alpha, beta); choose --session NAME or --direct --camera ID; list them with "
                     "rudivedava sessions" ||
              err == "multiple sessions are running (beta, alpha); choose --session NAME or --direct --camera ID; list them with "
                     "rudivedava sessions")
      << err;

  {
    // The block bounds the variable's life. Inside it `status` goes to beta without a notice being
    // asked for, while --direct wins over the variable and leaves the session unset.
    rdv_fixtures::ScopedEnv chosen("RUDIVEDAVA_SESSION", "beta");
    Invocation named = parsed({"status"});
    attach_session(named);
    EXPECT_EQ(named.session, "beta");
    Invocation direct = parsed({"--direct", "-c", "sim:0", "info"});
    attach_session(direct);
    EXPECT_FALSE(direct.session);
  }
  rdv_fixtures::ScopedEnv bad("RUDIVEDAVA_SESSION", "has space");
  Invocation named = parsed({"status"});
  // A name that is not valid is an error and is not passed over as if the variable were unset. The
  // wording is left open here: "(no error)" is what error_of returns when nothing was thrown, so
  // any failure will do.
  EXPECT_NE(error_of([&] { attach_session(named); }), "(no error)");
  EXPECT_FALSE(named.session);
}

// These checks judge the parsed arguments alone, with no session served. `status` needs a session,
// `info` is content with a camera or a session, and `discover` passes with neither.
TEST(SessionRoutedChecks, RunningSessionAndCameraMessages) {
  EXPECT_EQ(error_of([] { check_session_routed(parsed({"status"})); }),
            "this command needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose "
            "--session NAME");
  EXPECT_EQ(error_of([] { check_session_routed(parsed({"info"})); }),
            "choose --camera ID or --session NAME (discover IDs with rudivedava discover)");
  EXPECT_EQ(error_of([] { check_session_routed(parsed({"discover"})); }), "(no error)");
  // Naming a session is enough at this stage. No "bench" is running in this test, so whether it
  // can be reached is not part of this check.
  EXPECT_EQ(error_of([] { check_session_routed(parsed({"--session", "bench", "info"})); }), "(no error)");
}

TEST(CameraResolution, SerialsBecomeIdsAndUnknownCamerasConnectFirst) {
  SessionDir dir;
  FakeSession bench("bench", one_camera);

  {
    Invocation cli = parsed({"--session", "bench", "-c", "S", "get", "Width"});
    RequestContext context = session_context(cli);
    EXPECT_EQ(context.camera, "I");
    // The second of two requests: session_context has already sent a status to turn S into I, and
    // this one sends the `get` itself with the resolved id.
    request_session(context, SessionCommand(session::Get{"Width"}));
    const auto got = bench.port->received();
    // An ASSERT, because the lines after it index both entries. The status goes without a camera
    // since the id is not known yet; the `get` carries I, not the S that was typed, along with the
    // caller's actor id.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].op, "status");
    EXPECT_EQ(got[0].camera, std::nullopt);
    EXPECT_EQ(got[1].camera, "I");
    EXPECT_EQ(got[1].actor_id, caller_actor(cli).id);
  }
  {
    // An address matches as well as a serial.
    RequestContext context = session_context(parsed({"--session", "bench", "-c", "10.0.0.5", "xml"}));
    EXPECT_EQ(context.camera, "I");
  }
  {
    // A camera the session lacks is connected for `get`, with the notice.
    testing::internal::CaptureStderr();
    // The snapshot has no Pattern, so building the context sends a connect with the text as typed
    // and takes the id from the reply. The capture has to surround this call, as the notice is
    // written here and not when a request follows.
    RequestContext context = session_context(parsed({"--session", "bench", "-c", "Pattern", "get", "Width"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "rudivedava: using sim:7 for 'Pattern'\n");
    EXPECT_EQ(context.camera, "sim:7");
    EXPECT_EQ(bench.port->received().back().op, "connect");
    EXPECT_EQ(bench.port->received().back().command["camera"], "Pattern");
  }
  {
    // ... and handed on unchanged to `start`, which connects nothing.
    const auto before = bench.port->received().size();
    RequestContext context = session_context(parsed({"--session", "bench", "-c", "Pattern", "start"}));
    EXPECT_EQ(context.camera, "Pattern");
    // One request more is the look at the status; a connect would have made it two.
    EXPECT_EQ(bench.port->received().size(), before + 1);
  }
  {
    // Without --camera the session's active camera.
    RequestContext context = session_context(parsed({"--session", "bench", "info"}));
    EXPECT_EQ(context.camera, "I");
  }
}

TEST(CameraResolution, NoActiveCameraAndAConnectWithoutIdFail) {
  SessionDir dir;
  // Two ways to end without an id: a snapshot with no active camera, and a connect whose reply
  // names none. That reply is well formed, so the failure is about the missing camera and not
  // about reading the reply, and both ways give the same message.
  FakeSession empty("empty", [](const Received& r) {
    if (r.op == "status") return session::SessionSnapshot{}.to_value();
    return json::value_of(session::ConnectReply{std::nullopt, 7});
  });
  EXPECT_EQ(error_of([] { session_context(parsed({"--session", "empty", "info"})); }),
            "no camera connected; use --camera ID or connect ID");
  EXPECT_EQ(error_of([] { session_context(parsed({"--session", "empty", "-c", "x", "info"})); }),
            "no camera connected; use --camera ID or connect ID");
}

TEST(CameraResolution, AConnectReplyThatDoesNotReadAnnouncesNoCamera) {
  SessionDir dir;
  FakeSession odd("odd", [](const Received& r) {
    if (r.op == "status") return session::SessionSnapshot{}.to_value();
    // Names a camera but leaves out the worker's pid. The id alone would be enough for the notice,
    // so the empty standard error below shows that the whole reply is read before anything is
    // announced.
    return json::Value{{"connected", types::CameraInfo{.id = "sim:7", .serial = "SIM7"}.to_value()}};
  });
  testing::internal::CaptureStderr();
  const std::string failure =
      error_of([] { session_context(parsed({"--session", "odd", "-c", "Pattern", "get", "Width"})); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(failure, "the session answered connect with a reply this program cannot read: missing field `worker_pid`");
}

TEST(RequestSession, StatusCarriesACameraOnlyWhenOneWasAskedFor) {
  SessionDir dir;
  FakeSession bench("bench", one_camera);
  {
    RequestContext context = session_context(parsed({"--session", "bench", "status"}));
    request_session(context, SessionCommand(session::Status{}));
    // The snapshot's active camera is I, yet it is not filled in here: a status without --camera
    // is about the session as a whole.
    EXPECT_EQ(bench.port->received().back().camera, std::nullopt);
  }
  {
    RequestContext context = session_context(parsed({"--session", "bench", "-c", "I", "status"}));
    request_session(context, SessionCommand(session::Status{}));
    EXPECT_EQ(bench.port->received().back().camera, "I");
  }
  {
    // Session-level operations never carry one.
    RequestContext context = session_context(parsed({"--session", "bench", "-c", "I", "select"}));
    request_session(context, SessionCommand(session::Select{"I"}));
    EXPECT_EQ(bench.port->received().back().camera, std::nullopt);
  }
}

TEST(RequestSession, ValidationFailsBeforeAnythingIsSent) {
  SessionDir dir;
  FakeSession bench("bench", one_camera);
  RequestContext context = session_context(parsed({"--session", "bench", "status"}));
  // Taken after session_context, which may have sent requests of its own. An unchanged count then
  // shows that the space in "Bad Name" was refused on this side, before the session saw the `set`.
  const auto before = bench.port->received().size();
  EXPECT_EQ(error_of([&] { request_session(context, SessionCommand(session::Set{"Bad Name", "1"})); }),
            "feature name must be nonempty and contain no whitespace, control characters or '='");
  EXPECT_EQ(bench.port->received().size(), before);
}

TEST(RequestSession, TheRequestTimeoutBoundsTheWaitForTheReply) {
  SessionDir dir;
  // Just `undo` is slow, so building the context is not held up. The three times work together:
  // the request gives up after 200 ms, the test allows 700, and the reply would come at 800.
  FakeSession slow("slow", [](const Received& r) {
    if (r.op == "undo") std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return json::Value::object();
  });
  RequestContext context = session_context(parsed({"--session", "slow", "--request-timeout", "200ms", "status"}));
  const auto started = std::chrono::steady_clock::now();
  // Caught by hand and not through error_of, since the code's word is what matters here and the
  // text is shown just when the test fails.
  try {
    request_session(context, SessionCommand(session::Undo{}));
    ADD_FAILURE() << "no timeout";
  } catch (const Error& e) {
    EXPECT_EQ(error_code(e).word, "timeout") << e.text();
  }
  // Below 800 ms, so passing means the wait ended before the reply came; well above 200, so a busy
  // machine has room.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
}

// The rows of commands whose reply has a record read it once, as the
// request comes back, and print from the record: a reply that does not
// read as it fails naming the operation, and prints nothing, whether for
// people or with --json.
TEST(TypedReplies, ARowReadsItsOperationsReplyWhereItArrives) {
  for (const auto& c : kBadReplies) {
    SessionDir dir;
    // The row's operation gets the bad reply and the rest is left to one_camera, so that routing
    // can get as far as the operation under test. The references to c hold, as the session ends
    // with each turn of the loop.
    FakeSession bench("bench", [&](const Received& r) {
      return r.op == c.word ? json::parse(c.reply) : one_camera(r);
    });
    for (const bool json : {false, true}) {
      std::vector<std::string> args{"--session", "bench"};
      // A global option, so it goes in front of the command. The row's own arguments are added
      // after it, at the end.
      if (json) args.insert(args.begin(), "--json");
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Invocation cli = parsed(args);
      testing::internal::CaptureStdout();
      const std::string error = error_of([&] { run(Cli(cli), cli.services); });
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.reply;
      // Compares the start of the message. What follows it tells what was wrong with the reply and
      // differs from row to row.
      EXPECT_TRUE(
          error.starts_with(std::string("the session answered ") + c.word + " with a reply this program cannot read"))
          << c.reply << (json ? " --json: " : ": ") << error;
    }
  }
}

TEST(SetFeature, TellsWhenAutoModeGaveUpTheFeature) {
  SessionDir dir;
  FakeSession bench("bench", [](const Received& r) {
    if (r.op == "status") return one_camera(r);
    // left_auto is what brings the notice. The same reply is given to the --json call below, which
    // stays quiet, so there it is the option that makes the difference.
    return json::value_of(session::SetReply{.name = "ExposureTime", .value = 5.0, .left_auto = true});
  });
  RequestContext context = session_context(parsed({"--session", "bench", "-c", "I", "set", "ExposureTime=5"}));
  testing::internal::CaptureStderr();
  set_feature(context, "ExposureTime", "5");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rudivedava: switched to manual mode because ExposureTime is managed by auto mode\n");

  RequestContext quiet = session_context(parsed({"--json", "--session", "bench", "-c", "I", "set", "ExposureTime=5"}));
  testing::internal::CaptureStderr();
  set_feature(quiet, "ExposureTime", "5");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TemporarySession, ReleasingTheContextShutsItDown) {
  SessionDir dir;
  // A temporary session's Ctrl-C handler needs the process's owner, as `main` makes it.
  Interrupts interrupts;
  // A second owner of the client, so that it can still be asked once the context is gone. As this
  // pointer keeps the client alive, a health that is no longer ready comes from the release, not
  // from the client's destruction.
  std::shared_ptr<session::Client> client;
  {
    RequestContext context = session_context(parsed({"discover"}));
    // No session is served in this directory, so `discover` opens a temporary one. An ASSERT,
    // because the rest of the test is about that session.
    ASSERT_TRUE(context.temporary);
    client = context.client;
    EXPECT_TRUE(client->health().ready);
    // The duty to shut down moves along with the context. Both objects are still alive at the next
    // check, so it shows that the move itself ends nothing.
    RequestContext moved(std::move(context));
    EXPECT_TRUE(client->health().ready);
  }
  EXPECT_FALSE(client->health().ready);

  // Also when building the context fails after the session was opened.
  EXPECT_NE(error_of([] { session_context(parsed({"--actor", "a\x01", "discover"})); }), "(no error)");
}

// A command on a hub camera in a temporary session: the command line's
// checks, the session's admission of the connect and its check of the
// saved hub share one parse of the selector in this process.
TEST(TemporarySession, AHubCameraIsParsedOnceInTheCommandLinesProcess) {
  SessionDir dir;
  Interrupts interrupts;
  rdv_fixtures::ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE);
  rdv_fixtures::ScopedEnv frames("RUDIVEDAVA_FRAME_BYTES", "1048576");
  rdv_fixtures::HomeAssistantHub hub(dir.dir.path());
  app::Services services;
  const std::string shot = (dir.dir.path() / "door.png").string();
  // The counter runs on for the whole process, so the test compares a difference. It is read after
  // the hub and the services are built, which keeps their work out of the figure.
  const std::uint64_t before = hubs::parsed_count();
  run(parsed({"--json", "--camera", "hub:home/camera.door", "capture", "-o", shot}), services);
  EXPECT_EQ(hubs::parsed_count() - before, 1u);
  // Guards the count above: a run that stopped early could also have parsed the selector once, but
  // it would not have written the picture.
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
}  // namespace rudivedava::cli
