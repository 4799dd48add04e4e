// `rudivedava tools` as a person or an agent runs it: the catalogue with no
// session, the refusals they meet first, and calls against a `serve`
// session with sim:0 connected.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "executable.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using namespace std::chrono_literals;

unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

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
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
  }
  return false;
}

class ToolsCommand : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
  }
  void TearDown() override {
    if (serve_.valid() && !serve_.status()) {
      ::kill(serve_.pid(), SIGINT);
      (void)serve_.wait();
    }
    Executable::TearDown();
  }
  void serve() {
    serve_ = start({"--json", "--camera", "sim:0", "serve", "--name", "T"});
    const std::string ready = first_line(serve_);
    ASSERT_NE(ready.find("\"ready\":true"), std::string::npos) << ready << read_all(serve_.err);
  }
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
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 33);
  EXPECT_TRUE(listed.out.starts_with("TOOL ")) << listed.out;

  const Outcome nope = run({"tools", "describe", "nope"});
  EXPECT_EQ(nope.status, 2);
  EXPECT_EQ(nope.err, "rudivedava: Choose a tool from tools list.\n");

  const Outcome full = run({"tools", "list", "--json"});
  const Outcome schema = run({"schema", "--json"});
  ASSERT_EQ(schema.status, 0) << schema.err;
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
  text.resize(262'144, ' ');
  const Outcome largest = run_with_input(text, {"tools", "call", "list_jobs", "--args-file", "-", "--json"});
  EXPECT_EQ(largest.status, 2);
  EXPECT_NE(largest.out.find("needs a running session"), std::string::npos) << largest.out;
  const Outcome larger = run_with_input(text + " ", {"tools", "call", "list_jobs", "--args-file", "-"});
  EXPECT_EQ(larger.status, 2);
  EXPECT_EQ(larger.err, "rudivedava: Use tool JSON no larger than 256 KiB.\n");

  const Outcome array = run({"tools", "call", "get_overview", "--args", "[]"});
  EXPECT_EQ(array.status, 2);
  EXPECT_EQ(array.err, "rudivedava: Provide tool arguments as one JSON object.\n");
  const Outcome plan = run({"tools", "apply", "-", "--secret-stdin"});
  EXPECT_EQ(plan.status, 2);
  EXPECT_EQ(plan.err, "rudivedava: Use a plan file when reading a secret from stdin.\n");
}

TEST_F(ToolsCommand, DisruptiveCallsWaitForConfirmationUnlessDryRun) {
  ASSERT_NO_FATAL_FAILURE(serve());
  const std::string args =
      R"({"camera":"sim:0","url":"rtsp://127.0.0.1:9/x","duration":null,"codec":null,"bitrate":null,"fps":null})";
  const Outcome refused = tool({"call", "stream_to_url", "--args", args});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "rudivedava: This action is disruptive; pass --confirmed-by-user only after the user approved this exact action.\n");

  const Outcome dry = tool({"call", "stream_to_url", "--args", args, "--dry-run", "--json"});
  ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
  const json::Value result = json::parse(dry.out)["result"];
  ASSERT_EQ(result["checked"].size(), 1u);
  EXPECT_EQ(result["checked"][0]["risk"], "disruptive");
  EXPECT_FALSE(result["commands"].empty()) << result;

  const Outcome status = tool({"call", "get_overview", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(json::parse(status.out)["result"]["cameras"][0]["recording"], nullptr) << status.out;
}

TEST_F(ToolsCommand, InspectImagesGoWhereTheyAreAskedOrToThePrivateFolder) {
  ASSERT_NO_FATAL_FAILURE(serve());
  const std::string args = R"({"camera":"sim:0","fresh":1,"max_dimension":256,"region":null,"include_image":null})";
  const std::string shot = dir_ + "/shot.png";
  const Outcome saved = tool({"call", "inspect_frame", "--args", args, "--image-out", shot, "--json"});
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  const json::Value image = json::parse(saved.out)["result"]["image"];
  EXPECT_EQ(image["path"], shot);
  EXPECT_EQ(image["bytes"], contents(shot).size());
  EXPECT_EQ(image["sha256"].get<std::string>().size(), 64u);
  EXPECT_TRUE(image["mime"] == "image/png" || image["mime"] == "image/jpeg") << image;
  EXPECT_FALSE(image.contains("base64"));

  const std::string before = contents(shot);
  const Outcome again = tool({"call", "inspect_frame", "--args", args, "--image-out", shot, "--json"});
  EXPECT_NE(again.status, 0);
  EXPECT_EQ(contents(shot), before);

  const Outcome private_image = tool({"call", "inspect_frame", "--args", args, "--inline-image", "--json"});
  ASSERT_EQ(private_image.status, 0) << private_image.err;
  const json::Value described = json::parse(private_image.out)["result"]["image"];
  const std::string path = described["path"];
  EXPECT_EQ(path.rfind(dir_ + "/inspect/T-sim-0-", 0), 0u) << path;
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir_ + "/inspect"), 0700u);
  EXPECT_FALSE(described["base64"].get<std::string>().empty());
}

TEST_F(ToolsCommand, InterruptStopsAWait) {
  ASSERT_NO_FATAL_FAILURE(serve());
  process::Child waiting = start({"--session", "T", "--json", "tools", "call", "wait_for", "--args",
                                  R"({"camera":"sim:0","until":"time","timeout":"120s","frames":null,"job_id":null})"});
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return catches_interrupt(waiting.pid()); }, 60s));
  ::kill(waiting.pid(), SIGINT);
  Outcome r;
  read_both(waiting.out, waiting.err, r);
  r.status = exit_status(waiting.wait());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json::Value result = json::parse(r.out)["result"];
  EXPECT_EQ(result["reason"], "stopped") << result;
  EXPECT_EQ(result["satisfied"], false);
}

}  // namespace
}  // namespace rudivedava
