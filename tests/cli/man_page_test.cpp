// The manual page: every command and option of the tree in its own
// section, the contract's exit statuses, and roff that groff reads without
// a warning and prints as the texts were written.

#include "cli/man_page.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/invocation.hpp"
#include "cli/schema.hpp"

namespace rudivedava::cli::man_page {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

std::string section_title(const std::vector<const CommandDef*>& chain) {
  std::string out;
  for (const auto* c : chain) out += (out.empty() ? "" : " ") + c->name;
  return ".SS \"" + escaped(out) + "\"\n";
}

// The text of the section or subsection that starts with `title`, up to
// the next one of its level or above.
std::string section(const std::string& page, const std::string& title) {
  const auto from = page.find(title);
  if (from == std::string::npos) return {};
  const auto next_sh = page.find("\n.SH ", from + title.size());
  const auto to = title.starts_with(".SH") ? next_sh : std::min(page.find("\n.SS ", from + title.size()), next_sh);
  return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

void expect_arguments(const std::string& text, const CommandDef& cmd, const std::string& where) {
  for (const Arg& a : cmd.args) {
    std::string shown;
    if (a.positional) shown = escaped(a.display());
    else if (!a.long_flag.empty()) shown = "\\fB" + escaped("--" + a.long_flag) + "\\fR";
    else shown = "\\fB" + escaped(std::string("-") + a.short_flag) + "\\fR";
    EXPECT_NE(text.find(shown), std::string::npos) << where << " does not show " << a.id;
    if (a.short_flag) {
      EXPECT_NE(text.find("\\fB" + escaped(std::string("-") + a.short_flag) + "\\fR"), std::string::npos)
          << where << " does not show -" << a.short_flag;
    }
  }
}

void expect_commands(const std::string& page, std::vector<const CommandDef*>& chain, std::size_t& seen) {
  for (const CommandDef& sub : chain.back()->commands) {
    chain.push_back(&sub);
    const std::string title = section_title(chain);
    const std::string text = section(page, title);
    ++seen;
    if (text.empty()) {
      ADD_FAILURE() << "no section " << title;
    } else {
      expect_arguments(text, sub, title);
      for (const auto& alias : sub.aliases) EXPECT_NE(text.find("\\fB" + escaped(alias) + "\\fR"), std::string::npos) << title;
    }
    expect_commands(page, chain, seen);
    chain.pop_back();
  }
}

TEST(ManPage, ListsEveryCommandOptionAndExitStatus) {
  const CommandDef root = Cli::definition();
  const json::Value contract = contract::document();
  const std::string page = render(root, contract, "2025-01-02");

  EXPECT_EQ(page.rfind(".TH RUDIVEDAVA 1 2025\\-01\\-02 \"rudivedava " + escaped(root.version) + "\"", 0), 0u)
      << page.substr(0, 200);
  const std::string options = section(page, ".SH OPTIONS\n");
  expect_arguments(options, root, "OPTIONS");
  EXPECT_NE(options.find("\\fB\\-\\-help\\fR"), std::string::npos);
  EXPECT_NE(options.find("\\fB\\-\\-version\\fR"), std::string::npos);

  std::vector<const CommandDef*> chain{&root};
  std::size_t seen = 0;
  expect_commands(page, chain, seen);
  EXPECT_GT(seen, 100u) << "the tree has well over a hundred commands";

  const std::string status = section(page, ".SH EXIT STATUS\n");
  ASSERT_TRUE(contract.at("exit_codes").is_object());
  for (const auto& [code, text] : contract.at("exit_codes").items())
    EXPECT_NE(status.find(".TP\n\\fB" + code + "\\fR\n"), std::string::npos) << "exit status " << code;
  for (const char* name : {"RUDIVEDAVA_CAMERA", "RUDIVEDAVA_SESSION_DIR", "RUDIVEDAVA_CACHE_DIR", "RUDIVEDAVA_UPDATE_CHECK",
                           "OPENAI_API_KEY"})
    EXPECT_NE(section(page, ".SH ENVIRONMENT\n").find("\\fB" + escaped(name) + "\\fR"), std::string::npos) << name;
  EXPECT_NE(section(page, ".SH FILES\n").find("/etc/rudivedava/policy.json"), std::string::npos);
}

// Runs a shell command, returning what it printed on both outputs.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    std::array<char, 4096> buf;
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    pclose(p);
  }
  return out;
}

class Rendered : public ::testing::Test {
 protected:
  void SetUp() override {
    if (output_of("command -v groff").empty()) GTEST_SKIP() << "groff is not installed";
    dir_ = std::filesystem::temp_directory_path() / ("rdv-man-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string write(const std::string& page) {
    const auto file = dir_ / "rudivedava.1";
    std::ofstream(file) << page;
    return file.string();
  }
  std::filesystem::path dir_;
};

TEST_F(Rendered, TheProgramsPageHasNoWarnings) {
  const std::string file = write(render(Cli::definition(), contract::document(), "2025-01-02"));
  EXPECT_EQ(output_of("groff -ww -z -man '" + file + "'"), "");
  if (!output_of("command -v man").empty()) {
    EXPECT_EQ(output_of("MANWIDTH=80 man --warnings -E UTF-8 -l '" + file + "' >/dev/null"), "");
  }
}

// Texts that roff would otherwise read as requests, escapes or another
// encoding print as they were written.
TEST_F(Rendered, TextsPrintAsWritten) {
  CommandDef root;
  root.name = "tool";
  root.version = "1.0";
  root.about = "Probe the tool. More.";
  root.long_about = ".br is not a request\n'quoted line\nback\\slash and \\fB no bold, Settings \xE2\x80\xBA Performance";
  Arg flag;
  flag.id = "dry_run";
  flag.long_flag = "dry-run";
  flag.help = "Only -- print";
  root.args.push_back(flag);
  const std::string file = write(render(root, json::Value::object(), "2025-01-02"));
  EXPECT_EQ(output_of("groff -ww -z -man '" + file + "'"), "");
  const std::string shown = output_of("groff -man -Tutf8 -P-cbou -rLL=200n '" + file + "'");
  for (const char* text : {"tool - Probe the tool", ".br is not a request", "'quoted line",
                           "back\\slash and \\fB no bold, Settings \xE2\x80\xBA Performance", "--dry-run", "Only -- print"})
    EXPECT_NE(shown.find(text), std::string::npos) << text << " in:\n" << shown;
}

}  // namespace
}  // namespace rudivedava::cli::man_page
