/*
 * Builds help links and agent command lines, and starts desktop programs. A command line takes two
 * steps: a context gathers the program path and session folder, then both are quoted for the
 * chosen shell. Showing a file runs on a worker thread: the file manager service is asked first,
 * and if it is absent or refuses, the application xdg-mime names for folders is found as a desktop
 * entry, its Exec line expanded and the result spawned. The launcher is shared, so callbacks that
 * come late keep it alive. Failures on that thread go to the caller's callback instead of being
 * thrown.
 */
#include "gui/actions/actions.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>

#include <fmt/format.h>

#include "process/find_program.hpp"
#include "process/process.hpp"
#include "runtime/identity.hpp"
#include "runtime/threads.hpp"
#include "sys/fd.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui {

namespace {
constexpr std::string_view website = rudivedava::runtime::kWebsite;
constexpr std::string_view repository = rudivedava::runtime::kRepository;
constexpr std::string_view version = rudivedava::runtime::kVersion;

inline constexpr rudivedava::ErrorCode not_https{"gui.browse_not_https"};

}  // namespace

// The empty text is quoted too, since bare it would vanish as an argument. Nothing can be escaped
// inside POSIX single quotes, so a quote in the text closes the string, adds an escaped quote and
// opens the string again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == '/';
    if (!ok) plain = false;
  }
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// PowerShell doubles a quote inside single quotes, so it's becomes 'it''s'; plain text is quoted
// here as well.
std::string quote_arg(std::string_view text, Quoting quoting) {
  if (quoting == Quoting::posix) return shell_quote(text);
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string help_link(std::uint8_t page) {
  switch (page) {
    case 1: return std::string(website) + "/docs.html#troubleshooting";
    case 2: return std::string(repository) + "/releases/tag/v" + std::string(version);
    case 3:
      return std::string(repository) + "/issues/new?template=bug.yml&version=" + std::string(version) +
             "&os=linux%20x86_64";
    default: return std::string(website) + "/docs.html";
  }
}

// An executable that is absent or not valid UTF-8 leaves exe unset, and agent_command_line then
// gives no command. An empty session folder counts as none.
agents::CommandContext agents::CommandContext::make(const std::optional<std::filesystem::path>& executable,
                                                    const std::optional<std::string>& session_dir,
                                                    const Absolute& absolute) {
  CommandContext c;
  if (executable) {
    c.install_location = volumes::install_location(*executable);
    if (rudivedava::utf8::is_valid(executable->native())) c.exe = executable->native();
  }
  if (session_dir && !session_dir->empty()) {
    auto abs = absolute(std::filesystem::path(*session_dir));
    if (abs && rudivedava::utf8::is_valid(abs->native())) {
      c.session_dir = abs->native();
    } else {
      // A session folder that was set but cannot be written into the command withdraws the command
      // altogether: without the folder, the printed line would clear the variable and look for the
      // session elsewhere.
      c.exe.reset();
    }
  }
  return c;
}

agents::CommandContext agents::CommandContext::current() {
  std::error_code ec;
  std::optional<std::filesystem::path> exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe.reset();
  std::optional<std::string> dir;
  if (const char* value = std::getenv("RUDIVEDAVA_SESSION_DIR")) dir = value;
  return make(exe, dir, [](const std::filesystem::path& p) -> std::optional<std::filesystem::path> {
    std::error_code e;
    auto abs = std::filesystem::absolute(p, e);
    if (e) return std::nullopt;
    return abs;
  });
}

std::optional<std::string> agents::absolute_path(std::string_view path, const CommandContext& context) {
  if (!rudivedava::utf8::is_valid(path)) return std::nullopt;
  bool absolute = false;
  if (context.shell == 1) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto slash = [](char c) { return c == '/' || c == '\\'; };
    // Two equal slashes in front (\\host\x) or a drive with a slash (C:\x) count as absolute. C:x
    // and \x do not, since Windows completes them from the current folder or drive.
    const bool share = path.size() >= 2 && slash(path[0]) && path[1] == path[0];
    const bool drive = path.size() >= 3 && letter(path[0]) && path[1] == ':' && slash(path[2]);
    absolute = share || drive;
  } else {
    absolute = !path.empty() && path[0] == '/';
  }
  if (!absolute) return std::nullopt;
  return std::string(path);
}

// With the program /opt/r, session s1 and no session folder, the POSIX form is env -u
// RUDIVEDAVA_SESSION_DIR -u RUDIVEDAVA_CAMERA /opt/r --session=s1 --actor capture-agent
// --actor-kind agent. Each form sets or clears the folder and clears the camera, so values already
// in the shell do not reach the program.
std::optional<std::string> agent_command_line(const agents::CommandContext& context, std::string_view session) {
  if (!context.exe) return std::nullopt;
  const bool ps = context.shell == 1;
  const Quoting quoting = ps ? Quoting::powershell : Quoting::posix;
  // PowerShell reads a quoted string at the start of a statement as a value; the & operator makes
  // it run as a command.
  std::string program = ps ? "& " + quote_arg(*context.exe, quoting) : quote_arg(*context.exe, quoting);
  std::string command =
      program + " --session=" + quote_arg(session, quoting) + " --actor capture-agent --actor-kind agent";
  if (!ps) {
    if (!context.session_dir) return "env -u RUDIVEDAVA_SESSION_DIR -u RUDIVEDAVA_CAMERA " + command;
    return "RUDIVEDAVA_SESSION_DIR=" + quote_arg(*context.session_dir, Quoting::posix) + " env -u RUDIVEDAVA_CAMERA " +
           command;
  }
  if (!context.session_dir)
    return "Remove-Item Env:RUDIVEDAVA_SESSION_DIR -ErrorAction SilentlyContinue; Remove-Item Env:RUDIVEDAVA_CAMERA "
           "-ErrorAction SilentlyContinue; " +
           command;
  // These statements change the PowerShell session itself, so they stay in force after the program
  // ends, unlike the POSIX form, which changes the environment of one command.
  return "Remove-Item Env:RUDIVEDAVA_CAMERA -ErrorAction SilentlyContinue; $env:RUDIVEDAVA_SESSION_DIR = " +
         quote_arg(*context.session_dir, Quoting::powershell) + "; " + command;
}

namespace reveal {

namespace {
constexpr std::string_view camera_settings = "gnome-control-center";
constexpr std::string_view fix_for_folders =
    "set a file manager for folders with xdg-mime default NAME.desktop inode/directory, or install one";

// Empty pieces are dropped: a;;b; gives a and b. After the last separator find returns npos, min
// turns that into the size, and from becomes size + 1, which ends the loop.
std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto at = std::min(text.find(by, from), text.size());
    if (at > from) out.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  return out;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// A value's string escapes (\s \n \t \r \\), which come before the quoting.
std::string unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash because exec_words reads a second layer: \" passes
      // through here unchanged and becomes a plain quote there. Four backslashes become two here
      // and one there, inside double quotes.
      default: out += '\\', out += value[i]; break;
    }
  }
  return out;
}

// An Exec line's arguments: split at blanks, a double-quoted one taken
// whole with \" \` \$ \\ inside it. Whether each came quoted is kept: a
// field code is only read outside quotes.
std::vector<std::pair<std::string, bool>> exec_words(std::string_view line) {
  std::vector<std::pair<std::string, bool>> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    if (line[i] == '"') {
      quoted = true;
      // A backslash before any character other than the four listed stays in the word. A quote
      // that is never closed takes the rest of the line; i then ends one past the size, which the
      // outer loop's test allows for.
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos)
          ++i;
        word += line[i];
      }
      ++i;
    } else {
      for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) word += line[i];
    }
    words.emplace_back(std::move(word), quoted);
  }
  return words;
}

// Escapes byte by byte, so é in UTF-8 (C3 A9) becomes %C3%A9 and a space %20. Slashes stay plain
// to keep the path's parts. The path has to be absolute, or its first part would be read as a host
// name.
std::string file_uri(const std::filesystem::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.native()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Gives none for a file that cannot be opened, is not an application or is marked hidden. When a
// key is repeated, its last value counts.
std::optional<DesktopEntry> read_desktop_entry(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  DesktopEntry entry;
  entry.file = file;
  bool in_entry = false, application = false, hidden = false;
  std::string categories, types;
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as those for an entry's extra actions, can have Exec and Name keys of
      // their own, which would otherwise replace the main ones.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_entry || eq == std::string::npos) continue;
    const std::string key = trimmed(std::string_view(line).substr(0, eq));
    const std::string value = trimmed(std::string_view(line).substr(eq + 1));
    if (key == "Type") application = value == "Application";
    else if (key == "Exec") entry.exec = unescaped(value);
    else if (key == "Name") entry.name = unescaped(value);
    else if (key == "Icon") entry.icon = unescaped(value);
    else if (key == "Hidden") hidden = value == "true";
    else if (key == "Categories") categories = value;
    else if (key == "MimeType") types = value;
  }
  if (!application || hidden) return std::nullopt;
  for (const auto& c : split(categories, ';'))
    if (c == "WebBrowser") entry.browser = true;
  for (const auto& t : split(types, ';'))
    if (t == "x-scheme-handler/http" || t == "x-scheme-handler/https") entry.browser = true;
  return entry;
}

std::optional<DesktopEntry> entry_under(const std::filesystem::path& dir, std::string_view id) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(dir / id, ec)) return read_desktop_entry(dir / id);
  // "a-b-c.desktop" may also be a/b-c.desktop or a/b/c.desktop.
  for (auto dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
    // Each call passes on only what follows the dash, so the id shrinks and the recursion ends.
    // When a split finds nothing, the next dash gives a longer folder name: first a, then a-b.
    const auto sub = dir / std::string(id.substr(0, dash));
    if (std::filesystem::is_directory(sub, ec))
      if (auto found = entry_under(sub, id.substr(dash + 1))) return found;
  }
  return std::nullopt;
}

// Waits for the child until it ends or the stop token asks, woken by the
// child's process descriptor; asked to stop first, it lets the child run on.
void wait_or_let_go(process::Child& child, const std::stop_token& stop) {
  sys::Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
  sys::Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // If the stop was asked for earlier, this runs at once, and the written count keeps wake
  // readable, so poll cannot miss it. Declared after wake, it is destroyed first, and its
  // destructor waits for a callback running on another thread, so the write cannot meet a closed
  // descriptor.
  std::stop_callback on_stop(stop, [&wake] {
    const std::uint64_t one = 1;
    if (wake) {
      [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
    }
  });
  // Without either descriptor (an old kernel, none to spare), in turns.
  const int turn_ms = ended && wake ? -1 : 100;
  try {
    while (!child.try_wait()) {
      if (stop.stop_requested()) {
        child.disown();
        return;
      }
      pollfd fds[2] = {{wake.get(), POLLIN, 0}, {ended.get(), POLLIN, 0}};
      sys::restart_interrupted([&] { return ::poll(fds, 2, turn_ms); });
    }
  } catch (const Error&) {
    // Reaped elsewhere already: nothing is left to wait for.
  }
}
}  // namespace

std::vector<std::filesystem::path> application_dirs() {
  const auto set = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
  // The order is the search order, the user's own folder first. With only HOME=/home/u set, the
  // result is /home/u/.local/share/applications, /usr/local/share/applications and
  // /usr/share/applications. A variable set to nothing counts as unset.
  std::vector<std::filesystem::path> dirs;
  if (auto home = set("XDG_DATA_HOME")) dirs.emplace_back(*home);
  else if (auto user = set("HOME")) dirs.push_back(std::filesystem::path(*user) / ".local/share");
  for (const auto& d : split(set("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share"), ':')) dirs.emplace_back(d);
  for (auto& d : dirs) d /= "applications";
  return dirs;
}

std::optional<DesktopEntry> find_desktop_entry(std::string_view id, const std::vector<std::filesystem::path>& dirs) {
  // An id names a file, never a way out of the folders.
  if (id.empty() || id.find('/') != std::string_view::npos || !id.ends_with(".desktop")) return std::nullopt;
  for (const auto& dir : dirs)
    if (auto found = entry_under(dir, id)) return found;
  return std::nullopt;
}

std::optional<std::vector<std::string>> folder_command(const DesktopEntry& entry, const std::filesystem::path& folder) {
  std::vector<std::string> command;
  bool placed = false;
  for (const auto& [word, quoted] : exec_words(entry.exec)) {
    if (quoted) {
      command.push_back(word);
      continue;
    }
    if (word == "%i") {
      if (!entry.icon.empty()) command.insert(command.end(), {"--icon", entry.icon});
      continue;
    }
    std::string out;
    bool dropped = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 == word.size()) {
        out += word[i];
        continue;
      }
      switch (word[++i]) {
        case '%': out += '%'; break;
        case 'f':
        case 'F':
          out += folder.native();
          placed = true;
          break;
        case 'u':
        case 'U':
          out += file_uri(folder);
          placed = true;
          break;
        case 'c': out += entry.name; break;
        case 'k': out += entry.file.native(); break;
        default:
          // The deprecated codes (%d %D %n %N %v %m) and any other stand for nothing.
          dropped = true;
          break;
      }
    }
    // A word made of dropped codes alone adds no argument: %m disappears, while --x=%m stays as
    // --x=.
    if (!out.empty() || !dropped) command.push_back(std::move(out));
  }
  // Without %f, %F, %u or %U outside quotes the program would start without being told the folder,
  // so such an entry counts as unable to open one.
  if (!placed || command.empty() || command.front().empty()) return std::nullopt;
  return command;
}

// What starts the desktop's programs, shared with the answers that come
// after the opener's call has returned.
struct Launcher {
  // Held by reference: it has to outlive the launcher and the callbacks that share it.
  runtime::Threads& threads;
  std::optional<std::string> program;
  std::vector<std::filesystem::path> applications;

  // The desktop program `name`, or the stand-in with the name first.
  process::Command command(std::string name, std::vector<std::string> args) const {
    if (program) {
      args.insert(args.begin(), name);
      name = *program;
    }
    process::Command cmd;
    cmd.program = std::move(name);
    cmd.args = std::move(args);
    cmd.search_path = true;
    cmd.env = process::child_environment();
    cmd.in = cmd.out = cmd.err = process::Stdio::null;
    return cmd;
  }

  void start(std::string name, std::vector<std::string> args) const {
    auto cmd = command(std::move(name), std::move(args));
    // Shared with the waiting thread, so that when the thread cannot start, the child is still at
    // hand here to be let go before the error is passed on.
    auto child = std::make_shared<process::Child>(process::spawn(cmd));
    try {
      threads.start("rudivedava-opener-wait", [child](std::stop_token stop) { wait_or_let_go(*child, stop); });
    } catch (const Error&) {
      // Shutting down: the program runs on without a waiter.
      child->disown();
      throw;
    }
  }

  // The desktop id of the application set for folders, as xdg-mime answers
  // (the desktop's own settings where it has them); none when nothing is
  // set or xdg-utils is not installed. Waits at most two seconds, less when
  // `stop` asks first. xdg-mime is a shell script that starts programs of
  // its own, so it leads a process group, and whatever of that group still
  // runs when the wait ends is killed with it; xdg-mime itself is reaped.
  std::optional<std::string> folder_application(const std::stop_token& stop) const {
    auto cmd = command("xdg-mime", {"query", "default", "inode/directory"});
    cmd.out = process::Stdio::pipe;
    // EndGroup signals the negative process id, which names a group; this reaches the script and
    // its helpers only because the child leads a group of its own.
    cmd.own_process_group = true;
    process::Child child;
    try {
      child = process::spawn(cmd);
    } catch (const Error&) {
      return std::nullopt;
    }
    // Before the leader is reaped, while its group id cannot name another group.
    struct EndGroup {
      // Locals are destroyed in reverse order, so this guard, declared after child, runs before
      // child's destructor on every way out below.
      const process::Child& leader;
      ~EndGroup() {
        if (leader.valid() && !leader.status()) ::kill(-leader.pid(), SIGKILL);
      }
    } end_group{child};
    sys::Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::stop_callback on_stop(stop, [&wake] {
      const std::uint64_t one = 1;
      if (wake) {
        [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
      }
    });
    // One deadline covers the whole answer. Each round waits only for the time left, so output
    // that arrives in small pieces cannot stretch the two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string said;
    char buffer[512];
    while (said.size() < 4096 && !stop.stop_requested()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      // Without a wake descriptor the stop is seen in turns.
      const int turn = wake ? static_cast<int>(left.count()) : static_cast<int>(std::min<long long>(left.count(), 100));
      pollfd fds[2] = {{child.out.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (sys::restart_interrupted([&] { return ::poll(fds, wake ? 2 : 1, turn); }) <= 0) continue;
      // Only wake has fired, and the loop's test then sees the stop. A closed pipe also sets
      // revents, so the end of output gets through to read.
      if (fds[0].revents == 0) continue;
      const ssize_t n = sys::restart_interrupted([&] { return ::read(child.out.get(), buffer, sizeof buffer); });
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    // None can mean a stop as well as no answer, so open_folder looks at the token again before it
    // reports an error.
    if (stop.stop_requested()) return std::nullopt;
    const std::string id = trimmed(std::string_view(said).substr(0, said.find('\n')));
    if (id.empty()) return std::nullopt;
    return id;
  }

  // The file's folder in the application set for folders: never a web
  // browser, which a desktop without a file manager may have set. `refused`:
  // why the file manager service would not show the file, when it was asked.
  // Returns quietly when `stop` asked while it waited.
  void open_folder(const std::filesystem::path& file, const std::stop_token& stop,
                   std::optional<std::string_view> refused = std::nullopt) const {
    const auto folder = file.parent_path();
    const auto id = folder_application(stop);
    if (stop.stop_requested()) return;
    const std::string service =
        refused ? fmt::format("the file manager (org.freedesktop.FileManager1) refused it ({})", *refused) : "";
    if (!id)
      throw Error(fmt::format(
          "nothing can show {}: {} and no application is set for folders (inode/directory); {}", file.string(),
          refused ? service : "no file manager answers on the session bus (org.freedesktop.FileManager1)",
          fix_for_folders));
    // After a refusal by the service, the messages below give both reasons, the service's first
    // and then the application's.
    const std::string first = refused ? service + " and " : "";
    const auto set_for_folders = fmt::format("{}the application set for folders (inode/directory), {},", first, *id);
    const auto entry = find_desktop_entry(*id, applications);
    if (!entry)
      throw Error(fmt::format("{} is not shown: {} is not installed; {}", file.string(), set_for_folders,
                              fix_for_folders));
    if (entry->browser)
      throw Error(fmt::format("{} is not shown: {} is a web browser; {}", file.string(), set_for_folders,
                              fix_for_folders));
    auto command = folder_command(*entry, folder);
    if (!command)
      throw Error(fmt::format("{} is not shown: {} takes no folder to open; {}", file.string(), set_for_folders,
                              fix_for_folders));
    const std::string name = command->front();
    command->erase(command->begin());
    try {
      start(name, std::move(*command));
    } catch (const Error& e) {
      throw e.context(fmt::format("{} is not shown: {}{} cannot start {}", file.string(), first, *id, name));
    }
  }
};

Opener::Opener(runtime::Threads& threads, std::optional<std::string> program, Desktop desktop)
    : launcher_(std::make_shared<const Launcher>(Launcher{threads, program, std::move(desktop.applications)})),
      file_manager_(std::move(desktop.file_manager)) {
  const char* path = std::getenv("PATH");
  camera_privacy_ = process::find_program(program ? *program : camera_settings, path ? path : "").has_value();
}

void Opener::browse(const std::string& address) const {
  if (!address.starts_with("https://"))
    throw rudivedava::Error(not_https, "only https:// addresses open in the browser");
  launcher_->start("xdg-open", {address});
}

// Does no test of its own, unlike browse, so the address has to be checked before the call.
void Opener::open_checked_link(const std::string& address) const { launcher_->start("xdg-open", {address}); }

// An empty path throws on the caller's thread. A relative one is resolved before the worker
// starts, against the folder current at the call. Later failures go to failed, which may be empty.
void Opener::reveal(const std::string& path, std::function<void(std::string)> failed) const {
  if (path.empty()) throw rudivedava::Error::os_message(EINVAL, "cannot make an empty path absolute");
  // Made absolute without resolving links: a link is shown as the link.
  auto file = std::filesystem::absolute(path);
  // Asking the bus and xdg-mime may wait: none of it on the caller's
  // (interface) thread. What cannot show the file is handed to `failed`.
  launcher_->threads.start("rudivedava-reveal", [launcher = launcher_, service = file_manager_, file,
                                                 failed = std::move(failed)](std::stop_token stop) mutable {
    const auto say = [&failed](const std::exception& e) {
      if (failed) failed(e.what());
    };
    try {
      if (service && service->present()) {
        // Refused after all (a service that cannot start): its folder as
        // the desktop opens folders, again on a thread of its own, and when
        // that fails too the caller hears why.
        service->show_item(file, [launcher, file, failed](const std::string& why) {
          // Starting a thread can fail as well, for example during shutdown. The error is caught
          // here because the outer try may have ended by the time the service calls back.
          try {
            launcher->threads.start("rudivedava-reveal", [launcher, file, failed, why](std::stop_token stop) {
              try {
                launcher->open_folder(file, stop, why);
              } catch (const std::exception& e) {
                if (failed) failed(e.what());
              }
            });
          } catch (const std::exception& e) {
            if (failed) failed(e.what());
          }
        });
        // The service has the request now, and a refusal comes through the callback, so the folder
        // must not be opened here too.
        return;
      }
      launcher->open_folder(file, stop);
    } catch (const std::exception& e) {
      say(e);
    }
  });
}

void Opener::open_camera_privacy() const {
  if (!camera_privacy_)
    throw rudivedava::Error("the desktop's camera settings (gnome-control-center) are not installed");
  launcher_->start(std::string(camera_settings), {"camera"});
}

}  // namespace reveal

}  // namespace rudivedava::gui
