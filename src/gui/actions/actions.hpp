#pragma once
// Jobs handed to the desktop (the browser, the file manager, the camera
// privacy settings), the help links of the menu, and shell quoting for the
// command lines the user copies into a terminal.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "gui/platform/file_manager.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::runtime {
class Threads;
}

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
  // Where the executable runs from; none when its path is unknown.
  std::optional<volumes::InstallLocation> install_location;

  // Made absolute without resolving links; none when that fails.
  using Absolute = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;
  // From the executable's path (none when unknown) and the value of
  // RUDIVEDAVA_SESSION_DIR (none when unset). A session directory that
  // cannot be made absolute or is not UTF-8 drops the executable too, so
  // no command is offered that would reach another session than this
  // window's; an empty one is ignored.
  static CommandContext make(const std::optional<std::filesystem::path>& executable,
                             const std::optional<std::string>& session_dir, const Absolute& absolute);
  // Reads the executable from /proc/self/exe and the session directory
  // from the environment.
  static CommandContext current();
};

// A copy of the text when it is an absolute path in the path style the
// context's shell uses: for "bash or zsh" a leading "/"; for PowerShell a
// drive letter with ":\" or ":/", or a share ("\\" or "//"). None for
// anything else, and for bytes that are not UTF-8, so a relative or garbled
// path never reaches a command the person copies.
std::optional<std::string> absolute_path(std::string_view path, const CommandContext& context);
}  // namespace agents

// The command prefix through which an agent drives this workbench's session;
// none when the executable is unknown.
std::optional<std::string> agent_command_line(const agents::CommandContext& context, std::string_view session);

namespace reveal {
// A desktop entry (a .desktop file): how the desktop starts an application.
struct DesktopEntry {
  std::filesystem::path file;
  std::string name, icon;
  std::string exec;      // the Exec line as written
  bool browser = false;  // a web browser, by its categories or the addresses it opens
};
// Where desktop entries are looked up, in order: $XDG_DATA_HOME (else
// ~/.local/share), then each of $XDG_DATA_DIRS (else /usr/local/share and
// /usr/share), each with "applications" appended.
std::vector<std::filesystem::path> application_dirs();
// The entry of a desktop id ("org.gnome.Nautilus.desktop") in the first
// folder that has it, a "-" of the id also standing for a subfolder
// ("kde-dolphin.desktop" in kde/dolphin.desktop); none where no folder has
// it, or it is hidden or no application.
std::optional<DesktopEntry> find_desktop_entry(std::string_view id, const std::vector<std::filesystem::path>& dirs);
// The entry's command for `folder`: its Exec line split into arguments as
// the desktop splits it, a file or address code (%f %F %u %U) standing for
// the folder; none when the line has no place for one.
std::optional<std::vector<std::string>> folder_command(const DesktopEntry& entry, const std::filesystem::path& folder);

// How this desktop shows files: its file manager service, and where the
// application set for folders is found when there is no service.
struct Desktop {
  std::shared_ptr<const platform::FileManager> file_manager;  // none: no service to ask
  std::vector<std::filesystem::path> applications = application_dirs();
};

struct Launcher;

// Starts desktop programs without waiting for them; a thread of the owner's
// `threads` reaps each, or lets it run on when the threads stop first. An
// error means the program could not be started.
class Opener {
 public:
  // `program`, when given, is started instead, with the desktop program's
  // name as its first argument (tests point it at a script of their own).
  explicit Opener(::rudivedava::runtime::Threads& threads, std::optional<std::string> program = std::nullopt,
                  Desktop desktop = {});

  void browse(const std::string& address) const;  // only https:// addresses
  // An address whose caller has checked where it points (the update links,
  // which may also lie on a loopback release server under test).
  void open_checked_link(const std::string& address) const;
  // Shows the file selected in the desktop's file manager (its service on
  // the session bus); without one, or when it refuses, opens the file's
  // folder in the application set for folders, unless that is a web
  // browser. Returns at once: the asking runs on a thread of the owner's
  // set, and when nothing can show the file the error naming the path is
  // handed to `failed` there (or on the interface thread). Throws only for
  // an empty path or a set that is stopping.
  void reveal(const std::string& path, std::function<void(std::string)> failed) const;
  // GNOME Settings' camera panel; refused where it is not installed.
  void open_camera_privacy() const;
  // Whether the desktop's camera settings are installed, looked up once on
  // PATH when the opener is made: offered only where they can open.
  bool has_camera_privacy() const { return camera_privacy_; }

 private:
  std::shared_ptr<const Launcher> launcher_;
  std::shared_ptr<const platform::FileManager> file_manager_;
  bool camera_privacy_ = false;
};
}  // namespace reveal

}  // namespace rudivedava::gui
