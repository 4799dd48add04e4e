// Camera commands run from the shell: in a temporary session of their own
// with a simulator camera, and against sessions that run (here, request
// servers of this test process publishing descriptors in the private
// session directory).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/fake_session.hpp"
#include "executable.hpp"
#include "fixtures/scoped_env.hpp"
#include "json/json.hpp"
#include "json/codecs.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava {
namespace {

using cli::FakeSession;
using cli::Received;

// Request handler the tests hand to each FakeSession. A "status" request gets a whole snapshot and
// "undo" a replay reply, both built from the session's own reply types, so the command parses what
// a real session's types produce. Any other op comes back as a bare object holding just its name.
json::Value status_reply(const Received& r) {
  if (r.op == "status") {
    session::SessionSnapshot s;
    // The undo check on session alpha depends on this value: that command names no camera, yet its
    // request must arrive addressed to "sim:0".
    s.active_camera = "sim:0";
    return s.to_value();
  }
  if (r.op == "undo") return json::value_of(session::ReplayReply{.camera = "sim:0", .undone = "change"});
  return json::Value{{"op", r.op}};
}

// Makes each test's own folder the session directory. The variable is set in the test process
// itself, since the FakeSession objects publish from here while the commands run as separate
// processes.
class SessionCommands : public Executable {
 protected:
  void SetUp() override {
    // The base runs first because the next two lines use dir_.
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
    env_.emplace("RUDIVEDAVA_SESSION_DIR", dir_);
  }
  void TearDown() override {
    // Ends the override before the base class tears down, the reverse of the order in SetUp.
    env_.reset();
    Executable::TearDown();
  }

  // Optional because its value, dir_, is ready only inside SetUp, and so that TearDown can end it
  // at a chosen moment.
  std::optional<rdv_fixtures::ScopedEnv> env_;
};

TEST_F(SessionCommands, ATemporarySessionReadsAndWritesTheSimulator) {
  Outcome get = run({"--json", "--direct", "-c", "sim:0", "get", "Width", "Height"});
  ASSERT_EQ(get.status, 0) << get.err;
  json::Value doc = json::parse(get.out);
  // Features come back in the order they were asked for: index 0 is Width, index 1 is Height.
  EXPECT_EQ(doc["result"]["features"][0]["value"], 640);
  EXPECT_EQ(doc["result"]["features"][1]["value"], 480);
  EXPECT_FALSE(doc.contains("session"));  // a temporary session has no name

  Outcome set = run({"--json", "--direct", "-c", "sim:0", "set", "Width=320"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(json::parse(set.out)["result"]["features"][0]["value"], 320);

  // The filter ignores case: "EXPO" finds ExposureTime.
  Outcome features = run({"--direct", "-c", "sim:0", "features", "--filter", "EXPO"});
  ASSERT_EQ(features.status, 0) << features.err;
  // The newline before the name and the space after it pin a row that starts with exactly this
  // name, not a longer name containing it.
  EXPECT_NE(features.out.find("\nExposureTime "), std::string::npos) << features.out;
  EXPECT_EQ(features.out.find("Width"), std::string::npos) << features.out;

  Outcome info = run({"--direct", "-c", "sim:0", "info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(info.out.starts_with("sim:0 · Rudivedava Pattern camera · serial SIM0 · Simulator")) << info.out;

  Outcome xml = run({"--direct", "-c", "sim:0", "xml"});
  ASSERT_EQ(xml.status, 0) << xml.err;
  EXPECT_TRUE(xml.out.starts_with("<?xml")) << xml.out.substr(0, 80);

  const std::string file = dir_ + "/camera.xml";
  Outcome saved = run({"--direct", "-c", "sim:0", "xml", "--output", file});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // Both routes must give the same number of bytes, so nothing is added or lost when writing to a
  // file.
  EXPECT_EQ(std::filesystem::file_size(file), xml.out.size());
  // The temporary stream closes at the end of this statement, so the four bytes are on disk before
  // the next command starts. A size still 4 afterwards shows that the refused write did not
  // truncate the file.
  std::ofstream(file) << "kept";
  Outcome again = run({"--direct", "-c", "sim:0", "xml", "--output", file});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "rudivedava: create " + file + ": File exists\n");
  EXPECT_EQ(std::filesystem::file_size(file), 4u);
}

TEST_F(SessionCommands, WithoutASessionCommandsSayWhatTheyNeed) {
  Outcome status = run({"status"});
  // Exit 3 means no session is there to ask; info below exits 2 instead, because naming a camera
  // would be enough for it.
  EXPECT_EQ(status.status, 3);
  EXPECT_EQ(status.err,
            "rudivedava: this command needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose "
            "--session NAME\n");
  Outcome info = run({"info"});
  EXPECT_EQ(info.status, 2);
  EXPECT_EQ(info.err, "rudivedava: choose --camera ID or --session NAME (discover IDs with rudivedava discover)\n");
  // The second argument adds environment entries for this one command. A name with a space is
  // rejected as a name, before the lack of a session matters.
  Outcome bad = run({"status"}, {"RUDIVEDAVA_SESSION=has space"});
  EXPECT_NE(bad.status, 0);
  EXPECT_TRUE(bad.err.starts_with("rudivedava: session name")) << bad.err;
  // --direct ignores the variable.
  Outcome direct = run({"--direct", "-c", "sim:0", "get", "Width"}, {"RUDIVEDAVA_SESSION=has space"});
  EXPECT_EQ(direct.status, 0) << direct.err;
}

TEST_F(SessionCommands, RunningSessionsAreAttachedOrMustBeChosen) {
  // With exactly one session running, a command attaches to it unasked and says so on stderr,
  // leaving stdout for the result.
  FakeSession alpha("alpha", status_reply);
  Outcome one = run({"status"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err, "rudivedava: using session 'alpha' (Serve); use --direct for a temporary worker\n");
  EXPECT_TRUE(one.out.starts_with("Session alpha\nCAMERA ")) << one.out;

  // From here two sessions run, and naming a camera does not settle which one is meant. The names
  // are looked for separately, so their order in the message is left open.
  FakeSession beta("beta", status_reply);
  Outcome two = run({"-c", "sim:0", "get", "Width"});
  EXPECT_EQ(two.status, 1);
  EXPECT_TRUE(two.err.starts_with("rudivedava: multiple sessions are running (")) << two.err;
  EXPECT_NE(two.err.find("alpha"), std::string::npos);
  EXPECT_NE(two.err.find("beta"), std::string::npos);
  EXPECT_TRUE(two.err.ends_with("); choose --session NAME or --direct --camera ID; list them with rudivedava sessions\n")) << two.err;

  Outcome chosen = run({"--json", "status"}, {"RUDIVEDAVA_SESSION=beta"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  // A session chosen through the variable gets no "using session" notice.
  EXPECT_EQ(chosen.err, "");
  EXPECT_EQ(json::parse(chosen.out)["session"], "beta");
  EXPECT_EQ(beta.port->received().back().op, "status");
  // A status request carries no camera, unlike the undo below, which has the active one filled in.
  EXPECT_EQ(beta.port->received().back().camera, std::nullopt);

  Outcome undo = run({"--session", "alpha", "undo"});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, "Undid change\n");
  EXPECT_EQ(alpha.port->received().back().camera, "sim:0");  // the session's active camera
}

TEST_F(SessionCommands, RpcReadsAtMostOneMebibyte) {
  FakeSession bench("bench", status_reply);
  std::string exact = R"({"op":"undo"})";
  // Pads the 13-byte object with spaces, legal after a JSON value, to exactly 1048576 bytes: the
  // largest input still accepted. One more space below makes 1048577 and is refused.
  exact.resize(1048576, ' ');
  Outcome read = run_with_input(exact, {"--json", "--session", "bench", "rpc"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(json::parse(read.out)["result"]["undone"], "change");

  Outcome over = run_with_input(exact + " ", {"--session", "bench", "rpc"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "rudivedava: RPC stdin exceeds 1 MiB\n");

  Outcome wrong = run_with_input(R"({"op":"nope"})", {"--session", "bench", "rpc"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(wrong.err.starts_with("rudivedava: stdin must be a SessionCommand JSON object; see rudivedava schema: ")) << wrong.err;

  // A well-formed command, but "-" would send the image to stdout, which a session in another
  // process cannot do for the caller.
  Outcome raw = run_with_input(R"({"op":"capture","output":"-","count":1,"timeout_ms":1000,"format":"png"})",
                               {"--session", "bench", "rpc"});
  EXPECT_EQ(raw.err, "rudivedava: remote captures require an output file\n");
}

// The steps build on each other: the setup saved first is listed, shown into a file, then
// compared, applied and imported from that file.
TEST_F(SessionCommands, SetupsAreSavedComparedRestoredAndRemoved) {
  Outcome saved = run({"--direct", "-c", "sim:0", "setup", "save", "base", "--note", "first"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out,
            "Saved setup base with 7 settings from Rudivedava Pattern camera (serial SIM0).\n"
            "Network, user-set and file settings are never saved. Restore with: rudivedava --camera sim:0 setup apply base\n");
  Outcome taken = run({"--direct", "-c", "sim:0", "setup", "save", "base"});
  EXPECT_EQ(taken.status, 2);
  EXPECT_EQ(taken.err, "rudivedava: A setup named base exists; pass --replace to overwrite it\n");

  Outcome list = run({"setup", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("base  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("7  Rudivedava Pattern camera (serial SIM0) · first\n"), std::string::npos) << list.out;

  const std::string file = dir_ + "/base.json";
  Outcome shown = run({"--json", "setup", "show", "base"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The JSON printed by show is stored unchanged, so this also checks that --file and import
  // accept it as it is.
  std::ofstream(file) << shown.out;

  Outcome diff = run({"--direct", "-c", "sim:0", "setup", "diff", "--file", file});
  ASSERT_EQ(diff.status, 0) << diff.err;
  // Nothing altered the simulator's settings since the save, so all 7 match and the apply below
  // reports 0 applied.
  EXPECT_EQ(diff.out, "Nothing to change: all 7 settings in base already match sim:0.\n");
  Outcome apply = run({"--json", "--direct", "-c", "sim:0", "setup", "apply", "--file", file});
  ASSERT_EQ(apply.status, 0) << apply.err;
  EXPECT_EQ(json::parse(apply.out)["result"]["applied"], 0);

  Outcome missing = run({"--direct", "-c", "sim:0", "setup", "apply", "nope"});
  EXPECT_NE(missing.status, 0);
  Outcome no_camera = run({"setup", "save", "other"});
  EXPECT_EQ(no_camera.err, "rudivedava: choose --camera ID or --session NAME (discover IDs with rudivedava discover)\n");

  // The name given here replaces "base" from the file, so the import does not collide with the
  // setup already saved.
  Outcome imported = run({"setup", "import", file, "--name", "copy"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(imported.out.starts_with("Imported setup copy with 7 settings")) << imported.out;
  EXPECT_EQ(run({"setup", "delete", "copy"}).out, "Deleted setup copy. The camera was not changed.\n");
}

}  // namespace
}  // namespace rudivedava
