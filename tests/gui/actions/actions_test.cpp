#include "gui/actions/actions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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
    reveal::set_opener_for_tests(script.string());
  }
  void TearDown() override {
    reveal::set_opener_for_tests(std::nullopt);
    std::filesystem::remove_all(dir);
  }
  std::string args() {
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "args"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir / "args");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir, script;
};

TEST_F(Opener, BrowseOpensOnlyHttpsAddresses) {
  EXPECT_THROW(reveal::browse("http://example.com"), rudivedava::Error);
  EXPECT_THROW(reveal::browse("file:///etc/passwd"), rudivedava::Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "args"));
  reveal::browse("https://example.com/a b");
  EXPECT_EQ(args(), "xdg-open\nhttps://example.com/a b\n");
}

TEST_F(Opener, RevealShowsTheFolderAndRefusesAnEmptyPath) {
  try {
    reveal::reveal("");
    FAIL() << "an empty path must fail";
  } catch (const rudivedava::Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot make an empty path absolute"), std::string::npos);
  }
  reveal::reveal("/data/captures/shot 1.png");
  EXPECT_EQ(args(), "xdg-open\n/data/captures\n");
}

}  // namespace
}  // namespace rudivedava::gui
