// The generated completion scripts load in their shells and complete
// subcommands, options and listed values.

#include "cli/completions.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/invocation.hpp"
#include "golden.hpp"

namespace rudivedava::cli::completions {
namespace {

// Runs a shell program in a fresh directory holding the script; returns
// its standard output and error.
std::string run_shell(const std::string& shell, const std::string& script, const std::string& program) {
  static int counter = 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("rdv-completions-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "_rudivedava") << script;
  std::ofstream(dir / "test.sh") << program;
  const std::string cmd = "cd '" + dir.string() + "' && " + shell + " test.sh 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf;
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    pclose(p);
  }
  std::filesystem::remove_all(dir);
  return out;
}

const CommandDef& program() {
  static const CommandDef root = Cli::definition();
  return root;
}

TEST(CompletionScripts, BashCompletesCommandsOptionsAndValues) {
  const std::string script = completions::script(Shell::bash, program());
  auto complete = [&](const std::string& words) {
    return run_shell("bash --norc --noprofile", script,
                     "source ./_rudivedava || exit 9\n"
                     "COMP_WORDS=(" + words + ")\nCOMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                     "_rudivedava\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
  };
  const std::string commands = complete("rudivedava cap");
  EXPECT_NE(commands.find("capture\n"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("jobs"), std::string::npos) << commands;
  // A global option after the subcommand, and its listed values.
  EXPECT_EQ(complete("rudivedava capture --actor-kind ''"), "human\nagent\n");
  EXPECT_EQ(complete("rudivedava --camera sim:0 cap"), "capture\n");  // --camera's value is skipped
  EXPECT_EQ(complete("rudivedava --camera cap"), "\n");              // free text: nothing offered
  EXPECT_NE(complete("rudivedava capture --").find("--help\n"), std::string::npos);
}

TEST(CompletionScripts, ZshLoadsAndCompletesASubcommand) {
  const std::string script = completions::script(Shell::zsh, program());
  // compdef, _describe and compadd stand in for the completion system, printing what they are given.
  const std::string out = run_shell(
      "zsh -f", script,
      "compdef() { print compdef $@ }\n"
      "_describe() { local -a list; list=(\"${(@P)4}\"); print -l ${list%%:*} }\n"
      "compadd() { shift; print -l $@ }\n"
      "source ./_rudivedava || exit 9\n"
      "words=(rudivedava cap); CURRENT=2; _rudivedava\n"
      "print -- ---\n"
      "words=(rudivedava capture --actor-kind ''); CURRENT=4; _rudivedava\n");
  EXPECT_EQ(out.rfind("compdef _rudivedava rudivedava\n", 0), 0u) << out;
  EXPECT_NE(out.find("\ncapture\n"), std::string::npos) << out;
  EXPECT_NE(out.find("---\nhuman\nagent\n"), std::string::npos) << out;
}

TEST(CompletionScripts, FishLoadsAndCompletesASubcommand) {
  const std::string script = completions::script(Shell::fish, program());
  const std::string out = run_shell("fish --no-config", script,
                                    "source ./_rudivedava; or exit 9\n"
                                    "complete -C 'rudivedava cap'\n"
                                    "echo ---\n"
                                    "complete -C 'rudivedava capture --actor-kind '\n");
  EXPECT_NE(out.find("capture\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("jobs"), std::string::npos) << out;
  const std::string values = out.substr(out.find("---"));
  EXPECT_NE(values.find("\nhuman\t"), std::string::npos) << out;
  EXPECT_NE(values.find("\nagent\t"), std::string::npos) << out;
}

TEST(CompletionScripts, ElvishCompletesASubcommandAndValues) {
  std::string script = completions::script(Shell::elvish, program());
  // The line editor exists only in an interactive shell: bind the completer to a variable instead.
  const std::string hook = "set edit:completion:arg-completer[rudivedava] = ";
  const auto at = script.find(hook);
  ASSERT_NE(at, std::string::npos);
  script.replace(at, hook.size(), "var completer = ");
  const std::string out = run_shell("elvish", "use str\n" + script + R"(
$completer rudivedava cap | each {|x| if (str:has-prefix $x cap) { echo $x } }
echo ---
$completer rudivedava capture --actor-kind '' | each {|x| echo $x }
)",
                                    "eval (slurp < ./_rudivedava)\n");
  EXPECT_EQ(out, "capture\n---\nhuman\nagent\n");
}

// The bash script as shells have sourced it, byte for byte; the executable's
// output is held to the same stored text (tests/e2e/entry_test.cpp). A
// deliberate change of the grammar updates it: run with
// RUDIVEDAVA_UPDATE_GOLDEN=1 and review the difference.
TEST(CompletionScripts, BashScriptMatchesTheStoredText) {
  rdv_golden::expect_stored("completions_bash.sh", completions::script(Shell::bash, program()));
}

TEST(CompletionScripts, PowerShellCarriesTheWholeTree) {
  // No PowerShell on Debian: check the tables the script completes from.
  const std::string script = completions::script(Shell::powershell, program());
  EXPECT_EQ(script.find("Register-ArgumentCompleter -Native -CommandName 'rudivedava'"), script.find('\n') + 1);
  for (const char* entry : {"'rudivedava::capture' = 'rudivedava capture'", "'rudivedava capture::--actor-kind' = $true",
                            "'rudivedava capture::--actor-kind' = @('human', 'agent')"}) {
    EXPECT_NE(script.find(entry), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace rudivedava::cli::completions
