#pragma once
// Jobs handed to the desktop (the browser, the file manager, the camera
// privacy settings), the help links of the menu, and shell quoting for the
// command lines the user copies into a terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace rudivedava::gui {

// The text quoted for a POSIX shell: unchanged when it is non-empty and made
// only of ASCII letters, digits, "-", "_", "." and "/", else single-quoted.
std::string shell_quote(std::string_view text);
// For PowerShell always single-quoted, "'" doubled.
enum class Quoting : std::uint8_t { posix, powershell };
std::string quote_arg(std::string_view text, Quoting quoting);

// The address of a help page: 1 troubleshooting, 2 release notes of this
// version, 3 a new bug report, anything else the documentation.
std::string help_link(std::uint8_t page);

namespace agents {
// What the "Connect an agent" sheet needs to print terminal commands.
struct CommandContext {
  std::optional<std::string> exe;          // this program's executable
  std::optional<std::string> session_dir;  // RUDIVEDAVA_SESSION_DIR made absolute, when set
  std::uint8_t shell = 0;                  // 0 "bash or zsh", 1 "PowerShell"
  // Reads the executable from /proc/self/exe and the session directory
  // from the environment.
  static CommandContext current();
};
}  // namespace agents

// The command prefix through which an agent drives this workbench's session;
// none when the executable is unknown.
std::optional<std::string> agent_command_line(const agents::CommandContext& context, std::string_view session);

namespace reveal {
// Each starts a desktop program without waiting for it; a detached thread
// reaps it. An error means the program could not be started.
void browse(const std::string& address);  // only https:// addresses
void reveal(const std::string& path);     // shows the file's folder in the file manager
void open_camera_privacy();

// The program the actions start (tests point it at a script of their own).
void set_opener_for_tests(std::optional<std::string> program);
}  // namespace reveal

}  // namespace rudivedava::gui
