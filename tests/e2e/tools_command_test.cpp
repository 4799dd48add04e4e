// `rudivedava tools` as a person or an agent runs it: the catalogue with no
// session, the refusals they meet first, and calls against a `serve`
// session with sim:0 connected.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "executable.hpp"
#include "fixtures/closed_port.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using namespace std::chrono_literals;

// Runs the tools command as a separate process and judges it by exit status, output and the files
// it leaves. The catalogue and argument checks run without a session; the other tests first start
// a serve session named T with sim:0 and send their calls to it by name. Helpers read file modes,
// file contents and /proc, so that a test can wait for a process to be ready before it signals or
// connects to it. In the JSON checks, successful calls answer under "result" and refusals under
// "error".
unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits, so a regular file with st_mode 0100600 gives 0600.
  return st.st_mode & 0777;
}

// Reads bytes unchanged. A file that can't be opened gives an empty string and no error.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the process catches SIGINT: its stop handler is in place.
bool catches_interrupt(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // SigCgt is a hexadecimal mask in which signal n has bit n - 1. SIGINT is 2, so its bit is
    // 0x2. stoull skips the tab after the colon.
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
  }
  // Also reached when the process is gone, since its status file then doesn't open.
  return false;
}

// Whether some process listens on the loopback TCP port, read from
// /proc/net/tcp so that a listener's only connection is not used up.
bool listening(int port) {
  char want[16];
  // The kernel prints ports as four uppercase hexadecimal digits, so port 8554 becomes ":216A".
  std::snprintf(want, sizeof want, ":%04X", port);
  std::ifstream tcp("/proc/net/tcp");
  for (std::string line; std::getline(tcp, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is LISTEN. The local column looks like "0100007F:216A" and just its last five
    // characters are compared, so a listener on every address matches too. The header line fails
    // the state test.
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
  }
  return false;
}

// Every file under `dir` but those in `skip`, as one text.
std::string all_files(const std::string& dir, const std::string& skip) {
  std::string text;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // `skip` is compared as a plain text prefix, so a sibling whose name merely begins the same
    // way is left out as well.
    if (!e.is_regular_file() || e.path().string().rfind(skip, 0) == 0) continue;
    text += contents(e.path().string());
  }
  return text;
}

// Tests that need a session call serve() themselves; the others leave serve_ without a process.
class ToolsCommand : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
  }
  void TearDown() override {
    // A session that was started and hasn't ended is interrupted and waited for, so that it is
    // gone before the base class tears down its directory.
    if (serve_.valid() && !serve_.status()) {
      ::kill(serve_.pid(), SIGINT);
      (void)serve_.wait();
    }
    Executable::TearDown();
  }
  // Returns once the session reports that it is ready. A failed ASSERT leaves just this function,
  // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void serve() {
    serve_ = start({"--json", "--camera", "sim:0", "serve", "--name", "T"});
    const std::string ready = first_line(serve_);
    ASSERT_NE(ready.find("\"ready\":true"), std::string::npos) << ready << read_all(serve_.err);
  }
  // Puts the session options in front, so {"call", "get_overview"} runs as --session T tools call
  // get_overview.
  Outcome tool(std::vector<std::string> args) {
    args.insert(args.begin(), {"--session", "T", "tools"});
    return run(std::move(args));
  }
  process::Child serve_;
};

TEST_F(ToolsCommand, CatalogueNeedsNoSession) {
  const Outcome compact = run({"tools", "list", "--compact", "--json"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  const json::Value entries = json::parse(compact.out)["result"];
  ASSERT_EQ(entries.size(), 32u);
  for (const auto& e : entries) EXPECT_EQ(e.size(), 6u) << e;

  const Outcome listed = run({"tools", "list"});
  // One heading line plus one line for each of the 32 tools.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 33);
  EXPECT_TRUE(listed.out.starts_with("TOOL ")) << listed.out;

  const Outcome nope = run({"tools", "describe", "nope"});
  EXPECT_EQ(nope.status, 2);
  EXPECT_EQ(nope.err, "rudivedava: Choose a tool from tools list.\n");

  const Outcome full = run({"tools", "list", "--json"});
  const Outcome schema = run({"schema", "--json"});
  ASSERT_EQ(schema.status, 0) << schema.err;
  // The schema must embed the full catalogue, not the compact one, so that the two descriptions of
  // the tools can't drift apart.
  EXPECT_EQ(json::parse(schema.out)["result"]["tools"]["catalog"], json::parse(full.out)["result"]);
}

TEST_F(ToolsCommand, CallsWithoutASession) {
  const Outcome overview = run({"tools", "call", "get_overview", "--json"});
  ASSERT_EQ(overview.status, 0) << overview.err;
  EXPECT_TRUE(json::parse(overview.out)["result"].contains("cameras")) << overview.out;

  const Outcome jobs = run({"tools", "call", "list_jobs", "--args", R"({"camera":null})", "--json"});
  EXPECT_EQ(jobs.status, 2);
  const json::Value issue = json::parse(jobs.out)["error"]["details"]["issues"][0];
  EXPECT_EQ(issue["step"], 1);
  EXPECT_EQ(issue["message"],
            "this command needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose "
            "--session NAME");

  // 256 KiB of arguments are read (and then need a session); one byte more is refused unread.
  std::string text = R"({"camera":null})";
  // Spaces after a JSON value are allowed, so the padding changes the size and not the meaning.
  // 262144 is 256 × 1024, and the extra space below makes 262145.
  text.resize(262'144, ' ');
  const Outcome largest = run_with_input(text, {"tools", "call", "list_jobs", "--args-file", "-", "--json"});
  EXPECT_EQ(largest.status, 2);
  EXPECT_NE(largest.out.find("needs a running session"), std::string::npos) << largest.out;
  const Outcome larger = run_with_input(text + " ", {"tools", "call", "list_jobs", "--args-file", "-"});
  EXPECT_EQ(larger.status, 2);
  EXPECT_EQ(larger.err, "rudivedava: Use tool JSON no larger than 256 KiB.\n");

  // An array is valid JSON, but arguments are looked up by name and so must be an object.
  const Outcome array = run({"tools", "call", "get_overview", "--args", "[]"});
  EXPECT_EQ(array.status, 2);
  EXPECT_EQ(array.err, "rudivedava: Provide tool arguments as one JSON object.\n");
  // The dash already takes the plan from standard input, which leaves no input for the secret.
  const Outcome plan = run({"tools", "apply", "-", "--secret-stdin"});
  EXPECT_EQ(plan.status, 2);
  EXPECT_EQ(plan.err, "rudivedava: Use a plan file when reading a secret from stdin.\n");
}

TEST_F(ToolsCommand, DisruptiveCallsWaitForConfirmationUnlessDryRun) {
  ASSERT_NO_FATAL_FAILURE(serve());
  // No listener is needed at this address, because neither of the two calls below gets as far as
  // sending video.
  const std::string args =
      R"({"camera":"sim:0","url":"rtsp://127.0.0.1:9/x","duration":null,"codec":null,"bitrate":null,"fps":null})";
  const Outcome refused = tool({"call", "stream_to_url", "--args", args});
  EXPECT_EQ(refused.status, 2);
  // The specific reason comes first and the general instruction second.
  EXPECT_EQ(refused.err,
            "rudivedava: step 1 is disruptive: Sends video to another computer.\n"
            "rudivedava: This action is disruptive; pass --confirmed-by-user only after the user approved this exact "
            "action.\n");

  const Outcome dry = tool({"call", "stream_to_url", "--args", args, "--dry-run", "--json"});
  ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
  const json::Value result = json::parse(dry.out)["result"];
  ASSERT_EQ(result["checked"].size(), 1u);
  EXPECT_EQ(result["checked"][0]["risk"], "disruptive");
  // A dry run passes without confirmation, yet still reports the risk and the commands it would
  // use.
  EXPECT_FALSE(result["commands"].empty()) << result;

  const Outcome status = tool({"call", "get_overview", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  // A null recording shows that neither the refused call nor the dry run started a stream.
  EXPECT_EQ(json::parse(status.out)["result"]["cameras"][0]["recording"], nullptr) << status.out;
}

TEST_F(ToolsCommand, APersonsOwnRecentChangeIsNoOtherPersons) {
  ASSERT_NO_FATAL_FAILURE(serve());
  // Leaves a recent change in the session's activity, made by a person at this terminal.
  const Outcome set = run({"--session", "T", "-c", "sim:0", "set", "ExposureTime=6000"});
  ASSERT_EQ(set.status, 0) << set.err;
  const std::string args =
      R"({"camera":"sim:0","values":[{"feature":"ExposureTime","value":"7000","expect":null}],"restart_stream":false})";
  const Outcome call = tool({"call", "set_camera_features", "--args", args});
  EXPECT_EQ(call.status, 0) << call.err;

  const std::string plan = dir_ + "/exposure.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // plan before it is read.
  std::ofstream(plan) << R"({"version":1,"calls":[{"tool":"set_camera_features","args":)" << args << "}]}";
  // The second round follows changes made by the first, which must count as the same person's too.
  for (int run = 0; run < 2; ++run) {
    const Outcome applied = tool({"apply", plan});
    EXPECT_EQ(applied.status, 0) << run << applied.err;
  }

  // An agent at the same terminal still meets the person's change, and
  // hears why in every form.
  const Outcome agent =
      run({"--session", "T", "--actor-kind", "agent", "tools", "call", "set_camera_features", "--args", args});
  // The arguments are the same as before; just the actor kind differs, and that alone turns the
  // call into one needing confirmation.
  EXPECT_EQ(agent.status, 2);
  EXPECT_EQ(agent.err,
            "rudivedava: step 1 is disruptive: A person recently changed this camera.\n"
            "rudivedava: This action is disruptive; pass --confirmed-by-user only after the user approved this exact "
            "action.\n");
  const Outcome json_agent = run(
      {"--session", "T", "--actor-kind", "agent", "--json", "tools", "call", "set_camera_features", "--args", args});
  EXPECT_EQ(json::parse(json_agent.out)["error"]["details"]["checked"][0]["reasons"][0],
            "A person recently changed this camera.")
      << json_agent.out;
}

TEST_F(ToolsCommand, InspectImagesGoWhereTheyAreAskedOrToThePrivateFolder) {
  ASSERT_NO_FATAL_FAILURE(serve());
  const std::string args = R"({"camera":"sim:0","fresh":1,"max_dimension":256,"region":null,"include_image":null})";
  const std::string shot = dir_ + "/shot.png";
  const Outcome saved = tool({"call", "inspect_frame", "--args", args, "--image-out", shot, "--json"});
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  const json::Value image = json::parse(saved.out)["result"]["image"];
  EXPECT_EQ(image["path"], shot);
  // The reported size is compared with the file on disk, not with what the session sent.
  EXPECT_EQ(image["bytes"], contents(shot).size());
  // A SHA-256 digest is 32 bytes, or 64 hexadecimal digits.
  EXPECT_EQ(image["sha256"].get<std::string>().size(), 64u);
  EXPECT_FALSE(image.contains("base64"));
  // The file holds the format its name says, whatever the session sent.
  const struct {
    std::string name;
    std::string mime;
    std::string magic;
  } formats[] = {{"shot.png", "image/png", "\x89PNG\r\n\x1a\n"},
                 {"shot.JPG", "image/jpeg", "\xff\xd8\xff"},
                 {"shot.jpeg", "image/jpeg", "\xff\xd8\xff"}};
  for (const auto& f : formats) {
    const std::string path = dir_ + "/" + f.name;
    // shot.png was already written above, and a second write to that path would be refused, so its
    // earlier result is reused.
    const Outcome r =
        f.name == "shot.png" ? saved : tool({"call", "inspect_frame", "--args", args, "--image-out", path, "--json"});
    ASSERT_EQ(r.status, 0) << f.name << r.out << r.err;
    const json::Value described = json::parse(r.out)["result"]["image"];
    EXPECT_EQ(described["mime"], f.mime) << f.name;
    EXPECT_TRUE(contents(path).starts_with(f.magic)) << f.name;
    EXPECT_EQ(described["bytes"], contents(path).size()) << f.name;
  }
  // One unsupported extension and one name with none: both are refused as usage errors, and no
  // file may be left behind.
  for (const char* name : {"shot.gif", "shot"}) {
    const Outcome refused = tool({"call", "inspect_frame", "--args", args, "--image-out", dir_ + "/" + name});
    EXPECT_EQ(refused.status, 2) << name;
    EXPECT_EQ(
        refused.err,
        "rudivedava: Name the --image-out file .png, .jpg or .jpeg; the image is saved in the format its name gives.\n")
        << name;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + name)) << name;
  }

  const std::string before = contents(shot);
  // An existing image is never overwritten; the call fails and the bytes stay as they were.
  const Outcome again = tool({"call", "inspect_frame", "--args", args, "--image-out", shot, "--json"});
  EXPECT_NE(again.status, 0);
  EXPECT_EQ(contents(shot), before);

  const Outcome private_image = tool({"call", "inspect_frame", "--args", args, "--inline-image", "--json"});
  ASSERT_EQ(private_image.status, 0) << private_image.err;
  const json::Value described = json::parse(private_image.out)["result"]["image"];
  const std::string path = described["path"];
  // The file name starts with the session and camera, with the colon of sim:0 turned into a dash.
  // The rest isn't fixed, so just the beginning is compared.
  EXPECT_EQ(path.rfind(dir_ + "/inspect/T-sim-0-", 0), 0u) << path;
  // With no path given, the image can be read by its owner alone, and so can the folder around it.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir_ + "/inspect"), 0700u);
  // The image data is part of the answer here, while the call with --image-out above had no base64
  // field.
  EXPECT_FALSE(described["base64"].get<std::string>().empty());
}

TEST_F(ToolsCommand, InterruptStopsAWait) {
  ASSERT_NO_FATAL_FAILURE(serve());
  // The 120 second limit is far longer than the test needs, so an early end comes from the signal.
  process::Child waiting = start({"--session", "T", "--json", "tools", "call", "wait_for", "--args",
                                  R"({"camera":"sim:0","until":"time","timeout":"120s","frames":null,"job_id":null})"});
  // Before its handler is in place, SIGINT would end the process by default and no result would be
  // printed.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return catches_interrupt(waiting.pid()); }, 60s));
  ::kill(waiting.pid(), SIGINT);
  Outcome r;
  // Both pipes are drained before the wait, since a child blocked on a full pipe would never exit.
  read_both(waiting.out, waiting.err, r);
  r.status = exit_status(waiting.wait());
  // An interrupted wait is an ordinary answer with status 0, and the reason and satisfied fields
  // tell how it ended.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json::Value result = json::parse(r.out)["result"];
  EXPECT_EQ(result["reason"], "stopped") << result;
  EXPECT_EQ(result["satisfied"], false);
}

TEST_F(ToolsCommand, PlansRunOnlyWhenConfirmedAndReportEachStep) {
  ASSERT_NO_FATAL_FAILURE(serve());
  const std::string plan = dir_ + "/plan.json";
  std::ofstream(plan) << R"({"version":1,"calls":[
    {"tool":"set_camera_features","args":{"camera":"sim:0","values":[{"feature":"AcquisitionFrameRate","value":"20","expect":null}],"restart_stream":false}},
    {"tool":"capture_photos","args":{"camera":"sim:0","count":2,"format":null,"file_name":"shot-{seq}.png","destination":null,"tags":null}},
    {"tool":"start_recording","args":{"camera":"sim:0","duration":"30s","codec":null,"fps":null,"bitrate":null,"file_name":"clip.mp4","destination":null,"tags":null}},
    {"tool":"stop_recording","args":{"camera":"sim:0"}}]})";
  const std::string rate_args = R"({"camera":"sim:0","search":null,"names":["AcquisitionFrameRate"]})";
  // The rate is compared with its earlier value and not with a fixed text, so the check doesn't
  // depend on the camera's starting rate or on how numbers are printed.
  const auto rate = [&] {
    const Outcome r = tool({"call", "get_camera_features", "--args", rate_args, "--json"});
    return json::parse(r.out)["result"]["features"][0]["value"];
  };
  const json::Value rate_before = rate();

  // The capture folder of a terminal's tool calls is its working directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The started programs inherit this directory, so the relative file names in the plan land in
  // dir_.
  std::filesystem::current_path(dir_);
  const Outcome refused = tool({"apply", plan, "--json"});
  // Noted here and checked later: the confirmed run below creates the same file, and an assertion
  // between the directory changes could leave the test in the wrong one.
  const bool refused_wrote = std::filesystem::exists(dir_ + "/shot-0001.png");
  const json::Value rate_refused = rate();
  const Outcome ran = tool({"apply", plan, "--confirmed-by-user"});
  // Restored before the first ASSERT, which would otherwise return with the whole test process
  // still in dir_.
  std::filesystem::current_path(cwd);

  // Without the user's approval nothing runs and nothing changes.
  EXPECT_EQ(refused.status, 2);
  const json::Value error = json::parse(refused.out)["error"];
  EXPECT_NE(error["message"].get<std::string>().find("pass --confirmed-by-user"), std::string::npos) << refused.out;
  // The refusal covers the plan as a whole: all four steps were checked, though none ran.
  EXPECT_EQ(error["details"]["checked"].size(), 4u);
  EXPECT_FALSE(refused_wrote);
  EXPECT_EQ(rate_refused, rate_before);

  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  // Progress goes to standard error and results to standard output, one line per step, so the
  // results can be read by a script.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_NE(ran.err.find("rudivedava: step " + std::to_string(n) + " of 4: "), std::string::npos) << ran.err;
  }
  EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 4) << ran.out;
  // {seq} counts from 0001, so a count of 2 gives shot-0001.png and shot-0002.png.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/shot-0001.png"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/shot-0002.png"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/clip.mp4"));
  EXPECT_NE(rate(), rate_before);
  const Outcome overview = tool({"call", "get_overview", "--json"});
  // The plan's last step stopped the recording that the third had started.
  EXPECT_EQ(json::parse(overview.out)["result"]["cameras"][0]["recording"], nullptr) << overview.out;
}

// A stream password reaches the RTSP server through the session's relay and
// nothing else; an RTMP stream key, which FFmpeg would hold on its command
// line, is refused for a tool call, which has no way to accept that.
TEST_F(ToolsCommand, StreamPasswordsReachTheStreamAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(serve());
  const std::string received = dir_ + "/received";
  std::filesystem::create_directories(received);
  // The call's URL never holds the password. For RTMP the listener's URL does, as it needs the
  // complete path.
  struct Case {
    std::string url;       // what the call names
    std::string listen;    // what the listener serves
    std::string password;  // read from standard input
    bool refused = false;  // FFmpeg would show it
  };
  const int rtsp = rdv_fixtures::closed_port();
  const int rtmp = rdv_fixtures::closed_port();
  const Case cases[] = {
      {"rtsp://viewer@127.0.0.1:" + std::to_string(rtsp) + "/x", "rtsp://127.0.0.1:" + std::to_string(rtsp) + "/x",
       "Hunter 2/ö"},
      {"rtmp://127.0.0.1:" + std::to_string(rtmp) + "/app/", "rtmp://127.0.0.1:" + std::to_string(rtmp) + "/app/Key77secret",
       "Key77secret", true},
  };
  // Gathers the text that the program printed and left in files, to be searched once at the end.
  std::string seen;
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = received + "/" + std::to_string(++n) + ".mkv";
    process::Command listener;
    listener.program = "/usr/bin/ffmpeg";
    listener.args = {"-nostdin", "-v", "error"};
    // FFmpeg's listening switch depends on the protocol, and as an input option it has to come
    // before -i.
    if (c.url.starts_with("rtsp")) {
      listener.extend({"-rtsp_flags", "listen"});
    } else {
      listener.extend({"-listen", "1"});
    }
    listener.extend({"-timeout", "30", "-i", c.listen, "-c", "copy", "-f", "matroska", "-y", file});
    listener.env = {"PATH=/usr/bin:/bin"};
    process::Child peer = process::spawn(listener);
    const int port = c.url.starts_with("rtsp") ? rtsp : rtmp;
    // A stream started before the listener is up would find its connection refused.
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return listening(port); }, 30s)) << c.listen;

    const std::string args = R"({"camera":"sim:0","url":")" + c.url + R"(","duration":null,"codec":null,"bitrate":null,"fps":null})";
    // The password goes in as one line on standard input, so it appears neither in the arguments
    // nor in the process list.
    const Outcome started = run_with_input(c.password + "\n", {"--session", "T", "tools", "call", "stream_to_url", "--secret-stdin",
                                                                 "--confirmed-by-user", "--args", args, "--json"});
    // Nothing will connect to this listener, so it is terminated here instead of being left to
    // finish. The refusal's own text is searched for the key as well.
    if (c.refused) {
      EXPECT_NE(started.status, 0) << started.out << started.err;
      EXPECT_NE(started.out.find("carries a stream key, passphrase or password, which FFmpeg takes for an RTMP or "
                                 "SRT output only on its command line"),
                std::string::npos)
          << started.out;
      ::kill(peer.pid(), SIGTERM);
      (void)peer.wait();
      seen += started.out + started.err;
      continue;
    }
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    // Status and activity are read while the stream is running, when they are most likely to
    // mention its address.
    const Outcome status = run({"--session", "T", "status", "--json"});
    const Outcome activity = run({"--session", "T", "activity"});
    const Outcome stopped =
        tool({"call", "stop_recording", "--args", R"({"camera":"sim:0"})", "--confirmed-by-user", "--json"});
    ASSERT_EQ(stopped.status, 0) << stopped.out << stopped.err;
    // The listener ends by itself when the stream stops. The limited wait turns a hang into a
    // failure, and the file size is read after the writer has gone.
    EXPECT_TRUE(rdv_fixtures::wait_for_exit(peer.pid(), 30s)) << c.listen;
    (void)peer.wait();
    EXPECT_GT(std::filesystem::file_size(file), 0u) << c.listen;
    seen += started.out + started.err + status.out + status.err + activity.out + activity.err + stopped.out + stopped.err;
  }
  std::filesystem::remove(dir_ + "/stdin");  // the test's own copy of what it typed
  // The listener's recordings are left out, as they are the stream's far end and not something the
  // program wrote.
  seen += all_files(dir_, received);
  // The RTSP password is searched for in plain and in percent-encoded form, since a URL would
  // carry a space as %20, a slash as %2F and a non-ASCII letter as its UTF-8 bytes.
  for (const std::string secret : {"Hunter 2/ö", "Hunter%202%2F%C3%B6", "Key77secret"}) {
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace rudivedava
