#include "gui/actions/actions.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fixtures/wait_for.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui {
namespace {

TEST(ShellQuote, QuotesOnlyWhatAShellWouldSplitOrExpand) {
  struct Case {
    std::string text, posix, powershell;
  };
  const Case cases[] = {
      {"cam-1/a_b.txt", "cam-1/a_b.txt", "'cam-1/a_b.txt'"},
      {"two words", "'two words'", "'two words'"},
      {"it's", "'it'\\''s'", "'it''s'"},
      {"/tmp/it's", "'/tmp/it'\\''s'", "'/tmp/it''s'"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'", "'caf\xC3\xA9'"},
      {"$HOME", "'$HOME'", "'$HOME'"},
      {"", "''", "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_quote(c.text), c.posix) << c.text;
    EXPECT_EQ(quote_arg(c.text, Quoting::posix), c.posix) << c.text;
    EXPECT_EQ(quote_arg(c.text, Quoting::powershell), c.powershell) << c.text;
  }
}

TEST(AgentCommandLine, PrefixesPerShellAndSessionDirectory) {
  agents::CommandContext c;
  EXPECT_EQ(agent_command_line(c, "gui"), std::nullopt);
  c.exe = "/opt/Tool/bin/tool";
  EXPECT_EQ(agent_command_line(c, "gui"),
            "env -u RUDIVEDAVA_SESSION_DIR -u RUDIVEDAVA_CAMERA /opt/Tool/bin/tool --session=gui --actor capture-agent "
            "--actor-kind agent");
  c.shell = 1;
  EXPECT_EQ(agent_command_line(c, "gui"),
            "Remove-Item Env:RUDIVEDAVA_SESSION_DIR -ErrorAction SilentlyContinue; Remove-Item Env:RUDIVEDAVA_CAMERA "
            "-ErrorAction SilentlyContinue; & '/opt/Tool/bin/tool' --session='gui' --actor capture-agent --actor-kind "
            "agent");
  c.session_dir = "/tmp/it's";
  EXPECT_EQ(agent_command_line(c, "my cams"),
            "Remove-Item Env:RUDIVEDAVA_CAMERA -ErrorAction SilentlyContinue; $env:RUDIVEDAVA_SESSION_DIR = "
            "'/tmp/it''s'; & '/opt/Tool/bin/tool' --session='my cams' --actor capture-agent --actor-kind agent");
  c.shell = 0;
  EXPECT_EQ(agent_command_line(c, "my cams"),
            "RUDIVEDAVA_SESSION_DIR='/tmp/it'\\''s' env -u RUDIVEDAVA_CAMERA /opt/Tool/bin/tool --session='my cams' "
            "--actor capture-agent --actor-kind agent");
}

TEST(AgentCommandContext, SessionDirectoryDecidesWhetherTheExecutableIsOffered) {
  using Path = std::filesystem::path;
  const auto absolute = [](const Path& p) -> std::optional<Path> {
    if (p == "unmakeable") return std::nullopt;
    if (p == "latin1") return Path("/work/caf\xE9");
    return p.is_absolute() ? p : Path("/work") / p;
  };
  struct Case {
    std::optional<Path> exe;
    std::optional<std::string> env;
    std::optional<std::string> want_exe, want_dir;
  };
  const std::string exe = "/opt/rudivedava/bin/rudivedava";
  const Case cases[] = {
      {exe, std::nullopt, exe, std::nullopt},
      {exe, "sessions/a", exe, "/work/sessions/a"},
      {exe, "/abs", exe, "/abs"},
      {exe, "", exe, std::nullopt},
      {exe, "unmakeable", std::nullopt, std::nullopt},
      {exe, "latin1", std::nullopt, std::nullopt},
      {Path("/opt/caf\xE9/rudivedava"), std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "sessions/a", std::nullopt, "/work/sessions/a"},
  };
  for (const auto& c : cases) {
    const auto made = agents::CommandContext::make(c.exe, c.env, absolute);
    const std::string label = c.env.value_or("(unset)");
    EXPECT_EQ(made.exe, c.want_exe) << label;
    EXPECT_EQ(made.session_dir, c.want_dir) << label;
    EXPECT_EQ(made.shell, 0) << label;
    // Linux installs are always ordinary; an unknown path has no location.
    if (c.exe) {
      EXPECT_EQ(made.install_location, volumes::InstallLocation::Elsewhere) << label;
    } else {
      EXPECT_EQ(made.install_location, std::nullopt) << label;
    }
  }
}

TEST(AbsolutePath, OnlyAbsolutePathsOfTheShellsStyleAndValidUtf8) {
  struct Case {
    std::string path;
    std::uint8_t shell;  // 0 bash or zsh, 1 PowerShell
    bool absolute;
  } cases[] = {
      {"/home/ana/plan.json", 0, true},
      {"plan.json", 0, false},
      {"./plan.json", 0, false},
      {"", 0, false},
      {"C:\\Users\\ana", 0, false},  // the Unix style knows no drives
      {"C:\\Users\\ana", 1, true},
      {"d:/captures", 1, true},
      {"\\\\server\\share", 1, true},
      {"//server/share", 1, true},
      {"C:", 1, false},
      {"C:plan.json", 1, false},
      {"\\", 1, false},
      {"/home/ana", 1, false},
      {"/home/\xff\xfe", 0, false},  // not UTF-8, though it starts with a slash
      {"C:\\\xc3\x28", 1, false},
  };
  for (const auto& c : cases) {
    agents::CommandContext context;
    context.shell = c.shell;
    const auto got = agents::absolute_path(c.path, context);
    EXPECT_EQ(got.has_value(), c.absolute) << c.path << " shell " << int(c.shell);
    if (got) {
      EXPECT_EQ(*got, c.path);
    }
  }
}

TEST(HelpLinks, AreHttpsAndNameThisVersion) {
  for (int page : {0, 1, 2, 3, 9}) EXPECT_TRUE(help_link(page).starts_with("https://")) << page;
  EXPECT_TRUE(help_link(1).ends_with("/docs.html#troubleshooting"));
  EXPECT_TRUE(help_link(2).ends_with("/releases/tag/v0.5.0"));
  EXPECT_TRUE(help_link(3).ends_with("/issues/new?template=bug.yml&version=0.5.0&os=linux%20x86_64"));
  EXPECT_TRUE(help_link(0).ends_with("/docs.html"));
}

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("rdv-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    script = dir / "opener";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << (dir / "args").string() << ".tmp && mv "
                          << (dir / "args").string() << ".tmp " << (dir / "args").string() << "\n";
    ::chmod(script.c_str(), 0755);
    opener.emplace(threads, script.string());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string args() {
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "args"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir / "args");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir, script;
  runtime::Threads threads;
  std::optional<reveal::Opener> opener;
};

TEST_F(Opener, BrowseOpensOnlyHttpsAddresses) {
  EXPECT_THROW(opener->browse("http://example.com"), rudivedava::Error);
  EXPECT_THROW(opener->browse("file:///etc/passwd"), rudivedava::Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "args"));
  opener->browse("https://example.com/a b");
  EXPECT_EQ(args(), "xdg-open\nhttps://example.com/a b\n");
}

// The camera settings open only where they are installed; elsewhere the
// refusal says what is missing and nothing is started.
TEST_F(Opener, CameraSettingsOpenOnlyWhereInstalled) {
  EXPECT_TRUE(opener->has_camera_privacy());
  opener->open_camera_privacy();
  EXPECT_EQ(args(), "gnome-control-center\ncamera\n");

  std::filesystem::remove(dir / "args");
  const reveal::Opener absent(threads, (dir / "missing").string());
  EXPECT_FALSE(absent.has_camera_privacy());
  try {
    absent.open_camera_privacy();
    FAIL() << "opened settings that are not installed";
  } catch (const rudivedava::Error& e) {
    EXPECT_NE(std::string(e.what()).find("gnome-control-center"), std::string::npos) << e.what();
  }
}

TEST_F(Opener, RevealShowsTheFolderAndRefusesAnEmptyPath) {
  try {
    opener->reveal("");
    FAIL() << "an empty path must fail";
  } catch (const rudivedava::Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot make an empty path absolute"), std::string::npos);
  }
  opener->reveal("/data/captures/shot 1.png");
  EXPECT_EQ(args(), "xdg-open\n/data/captures\n");
}

TEST_F(Opener, AProgramThatEndsIsReapedAndOneStillRunningOutlivesTheThreads) {
  opener->reveal("/data/shot.png");
  ASSERT_EQ(args(), "xdg-open\n/data\n");
  // The waiter has reaped the program once it has ended.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return threads.running() == 0; }));

  // A desktop program (a browser, the settings) may stay open after we go.
  const auto pid_file = dir / "pid";
  const auto lingering = dir / "lingering";
  std::ofstream(lingering) << "#!/bin/sh\necho $$ > " << pid_file.string() << ".tmp && mv " << pid_file.string()
                           << ".tmp " << pid_file.string() << "\nexec sleep 60\n";
  ::chmod(lingering.c_str(), 0755);
  runtime::Threads other;
  reveal::Opener(other, lingering.string()).open_camera_privacy();
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return std::filesystem::exists(pid_file); }));
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(other.stop(), std::vector<std::string>{});
  EXPECT_EQ(::kill(pid, 0), 0) << "the program was ended with the threads";
  ::kill(pid, SIGKILL);
  EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
}

}  // namespace
}  // namespace rudivedava::gui
