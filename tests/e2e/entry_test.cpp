// The built executable, run as a user would: statuses, the texts on each
// stream, and the JSON envelopes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

TEST_F(Executable, VersionAndHelpGoToStandardOutputWithStatusZero) {
  Outcome v = run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "rudivedava 0.5.0\n");
  EXPECT_EQ(v.err, "");

  Outcome h = run({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_TRUE(h.out.starts_with("Rudivedava is a camera workbench for people and automation."));
  EXPECT_NE(h.out.find("\nCommands:\n  assistant  "), std::string::npos);
  EXPECT_NE(h.out.find("  discover       Discover GigE Vision"), std::string::npos);
  EXPECT_TRUE(h.out.ends_with("Use --json for one versioned result; progress and diagnostics go to stderr.\n"));

  // --json does not change a help request.
  Outcome hj = run({"capture", "--help", "--json"});
  EXPECT_EQ(hj.status, 0);
  EXPECT_TRUE(hj.out.starts_with("Capture complete frames to files"));
  EXPECT_EQ(hj.err, "");
}

TEST_F(Executable, ParseErrorsAreUsageWithStatusTwo) {
  Outcome human = run({"captur"});
  EXPECT_EQ(human.status, 2);
  EXPECT_EQ(human.out, "");
  EXPECT_EQ(human.err,
            "error: unrecognized subcommand 'captur'\n\n  tip: did you mean 'capture'?\n\n"
            "Usage: rudivedava [OPTIONS] [COMMAND]\n\nFor more information, try 'rudivedava --help'.\n");

  Outcome j = run({"--json", "captur"});
  EXPECT_EQ(j.status, 2);
  EXPECT_EQ(j.err, "");
  json::Value doc = json::parse(j.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["error"]["code"], "usage");
  EXPECT_EQ(doc["error"]["message"], "unrecognized subcommand 'captur'");
  EXPECT_EQ(doc["error"]["details"]["kind"], "invalid_subcommand");
  EXPECT_EQ(doc["error"]["details"]["invalid"], "captur");
  EXPECT_EQ(doc["error"]["details"]["suggestions"], json::Value::array({"capture"}));
  EXPECT_EQ(doc["error"]["details"]["usage"], "rudivedava [OPTIONS] [COMMAND]");
  EXPECT_EQ(doc["error"]["details"]["valid_values"].size(), 51u);

  // People get every line; the document carries the first, and no member
  // the error has nothing for.
  Outcome missing = run({"capture"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "error: the following required arguments were not provided:\n  --output <OUTPUT>\n\n"
            "Usage: rudivedava capture [OPTIONS] --output <OUTPUT>\n\nFor more information, try 'rudivedava capture "
            "--help'.\n");
  Outcome missing_json = run({"capture", "--json"});
  EXPECT_EQ(missing_json.status, 2);
  EXPECT_EQ(missing_json.out,
            R"({"error":{"code":"usage","details":{"invalid":"--output <OUTPUT>","kind":"missing_required_argument",)"
            R"("usage":"rudivedava capture [OPTIONS] --output <OUTPUT>"},)"
            R"("message":"the following required arguments were not provided:"},"ok":false,"version":1})"
            "\n");

  // "--json" counts even after the end of options.
  Outcome v = run({"--timeout-ms", "0", "--", "--json"});
  EXPECT_EQ(v.status, 2);
  EXPECT_EQ(json::parse(v.out)["error"]["details"]["kind"], "value_validation");
}

TEST_F(Executable, NoCommandWithSessionOrJsonIsAUsageError) {
  // No command with --session or --json is a usage error of the front end.
  Outcome s = run({"--session", "gui"});
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.err, "rudivedava: use an explicit command with --session, such as status\n");
  EXPECT_EQ(run({"--json"}).status, 2);
}

TEST_F(Executable, CompletionsPrintTheScriptOfTheNamedShell) {
  for (const char* shell : {"bash", "elvish", "fish", "powershell", "zsh"}) {
    Outcome r = run({"completions", shell});
    EXPECT_EQ(r.status, 0) << shell << r.err;
    EXPECT_TRUE(r.err.empty()) << shell << r.err;
    EXPECT_NE(r.out.find("rudivedava capture"), std::string::npos) << shell;
  }
  // The whole bash script, as the generator's test stores it.
  std::ifstream stored(RDV_SOURCE_DIR "/tests/cli/golden/completions_bash.sh", std::ios::binary);
  ASSERT_TRUE(stored);
  const std::string expected{std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(run({"completions", "bash"}).out == expected)
      << "the bash script differs from tests/cli/golden/completions_bash.sh";
  EXPECT_EQ(run({"completions", "Bash"}).status, 2);
}

TEST_F(Executable, GroupsWithoutTheirSubcommandShowTheirHelpAsUsage) {
  Outcome setup = run({"setup"});
  EXPECT_EQ(setup.status, 2);
  EXPECT_EQ(setup.out, "");
  EXPECT_TRUE(setup.err.starts_with("Save a tuned camera's settings by name and restore them later")) << setup.err;
  EXPECT_NE(setup.err.find("\nCommands:\n  save "), std::string::npos) << setup.err;
  Outcome alone = run({"--json", "storage", "task-data"});
  EXPECT_EQ(alone.status, 2);
  json::Value help = json::parse(alone.out)["error"];
  EXPECT_EQ(help["details"]["kind"], "display_help_on_missing_argument_or_subcommand");
  EXPECT_EQ(help["message"], "Review or remove retained task workspaces, including after a restart");
  // An argument after the group makes the missing subcommand the error.
  Outcome j = run({"storage", "task-data", "--json"});
  EXPECT_EQ(j.status, 2);
  json::Value error = json::parse(j.out)["error"];
  EXPECT_EQ(error["details"]["kind"], "missing_subcommand");
  EXPECT_EQ(error["message"], "'rudivedava storage task-data' requires a subcommand but one was not provided");
  EXPECT_EQ(error["details"]["valid_values"], json::Value::array({"list", "copy", "remove"}));
  // storage and resources alone are whole commands.
  Outcome storage = run({"--json", "storage"});
  EXPECT_EQ(storage.status, 0) << storage.err;
  EXPECT_EQ(json::parse(storage.out)["result"]["policy"]["on_full"], "stop") << storage.out;
  Outcome resources = run({"--json", "resources"});
  EXPECT_EQ(resources.status, 0) << resources.err;
  EXPECT_TRUE(json::parse(resources.out)["result"].contains("effective")) << resources.out;
}

TEST_F(Executable, HiddenModesAreRoutedByTheSecondArgumentOnly) {
  Outcome w = run({"__worker"});
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.err, "rudivedava worker: missing shared ring\n");
  Outcome w2 = run({"__worker", "ring", "ignored"});
  EXPECT_EQ(w2.status, 1);
  EXPECT_TRUE(w2.err.starts_with("rudivedava worker: ")) << w2.err;
  // The probe answers with one JSON line about this machine's graphics; later words are ignored.
  Outcome g = run({"__gpu-probe", "ignored"});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_TRUE(g.out.starts_with("{") && g.out.ends_with("}\n")) << g.out;
  EXPECT_EQ(std::count(g.out.begin(), g.out.end(), '\n'), 1) << g.out;
  EXPECT_NE(g.out.find("\"available\":"), std::string::npos) << g.out;
  // Elsewhere the word is parsed like any other.
  Outcome p = run({"--simulate", "__worker"});
  EXPECT_EQ(p.status, 2);
  EXPECT_NE(p.err.find("unrecognized subcommand '__worker'"), std::string::npos);
}

TEST_F(Executable, JpegHelperModesRunTheirHelpers) {
  // With standard input empty each helper greets (no hardware here) and
  // ends; what matters is that the mode reached the helper, not the parser.
  for (const char* mode : {"__nvjpeg", "__vajpeg"}) {
    Outcome r = run({mode});
    EXPECT_NE(r.status, 2) << mode << ": " << r.err;
    EXPECT_EQ(r.err.find("unrecognized subcommand"), std::string::npos) << mode;
  }
}

// A command that ends with its answer leaves nobody to read its temporary
// session's capture analytics: the program must not load the database
// engine for them (tens of milliseconds of loading and relocating).
TEST_F(Executable, CommandsThatEndWithTheirAnswerLoadNoDatabaseEngine) {
  const std::vector<std::vector<std::string>> commands = {
      {"--camera", "sim:0", "capture", "-n", "2", "-o", dir_ + "/{seq}.png"},
      {"--camera", "sim:0", "features"},
  };
  for (const auto& args : commands) {
    const Outcome r = run(args, {"LD_DEBUG=libs"});
    ASSERT_EQ(r.status, 0) << args[2] << ": " << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    // The loader names each library it starts: "calling init: /path/lib….so".
    std::vector<std::string> started;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      if (const auto at = line.find("calling init: "); at != std::string::npos) started.push_back(line.substr(at + 14));
    }
    EXPECT_FALSE(started.empty()) << "the loader's trace is missing";
    for (const std::string& library : started)
      EXPECT_EQ(library.find("libduckdb"), std::string::npos) << args[2] << " loaded " << library;
  }
}

TEST_F(Executable, ClosedStandardOutputIsNoFailure) {
  // `rudivedava --help | head -0`: the reader is gone before anything is
  // written, so the write fails with a broken pipe instead of a signal.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::string env_dir = "RUDIVEDAVA_SESSION_DIR=" + dir_;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(RDV_EXECUTABLE), const_cast<char*>("--help"), nullptr};
    char* envp[] = {const_cast<char*>(env_dir.c_str()), nullptr};
    ::execve(RDV_EXECUTABLE, argv, envp);
    ::_exit(127);
  }
  ::close(fds[1]);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
}

}  // namespace
}  // namespace rudivedava
