#include "gui/actions/actions.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stop_token>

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

// Waits for the child until it ends or the stop token asks, woken by the
// child's process descriptor; asked to stop first, it lets the child run on.
void wait_or_let_go(process::Child& child, const std::stop_token& stop) {
  sys::Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
  sys::Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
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
    const bool share = path.size() >= 2 && slash(path[0]) && path[1] == path[0];
    const bool drive = path.size() >= 3 && letter(path[0]) && path[1] == ':' && slash(path[2]);
    absolute = share || drive;
  } else {
    absolute = !path.empty() && path[0] == '/';
  }
  if (!absolute) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> agent_command_line(const agents::CommandContext& context, std::string_view session) {
  if (!context.exe) return std::nullopt;
  const bool ps = context.shell == 1;
  const Quoting quoting = ps ? Quoting::powershell : Quoting::posix;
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
  return "Remove-Item Env:RUDIVEDAVA_CAMERA -ErrorAction SilentlyContinue; $env:RUDIVEDAVA_SESSION_DIR = " +
         quote_arg(*context.session_dir, Quoting::powershell) + "; " + command;
}

namespace reveal {

namespace {
constexpr std::string_view camera_settings = "gnome-control-center";
}

Opener::Opener(runtime::Threads& threads, std::optional<std::string> program)
    : threads_(threads), program_(std::move(program)) {
  const char* path = std::getenv("PATH");
  camera_privacy_ = process::find_program(program_ ? *program_ : camera_settings, path ? path : "").has_value();
}

void Opener::start(std::string program, std::vector<std::string> args) const {
  if (program_) {
    args.insert(args.begin(), program);
    program = *program_;
  }
  process::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.search_path = true;
  cmd.env = process::child_environment();
  cmd.in = cmd.out = cmd.err = process::Stdio::null;
  auto child = std::make_shared<process::Child>(process::spawn(cmd));
  try {
    threads_.start("rudivedava-opener-wait", [child](std::stop_token stop) { wait_or_let_go(*child, stop); });
  } catch (const Error&) {
    // Shutting down: the program runs on without a waiter.
    child->disown();
    throw;
  }
}

void Opener::browse(const std::string& address) const {
  if (!address.starts_with("https://"))
    throw rudivedava::Error(not_https, "only https:// addresses open in the browser");
  start("xdg-open", {address});
}

void Opener::open_checked_link(const std::string& address) const { start("xdg-open", {address}); }

void Opener::reveal(const std::string& path) const {
  if (path.empty()) throw rudivedava::Error::os_message(EINVAL, "cannot make an empty path absolute");
  // Made absolute without resolving links; the file manager opens the folder
  // that holds the file (the desktop's way to "show" a file).
  auto abs = std::filesystem::absolute(path);
  start("xdg-open", {abs.parent_path().string()});
}

void Opener::open_camera_privacy() const {
  if (!camera_privacy_)
    throw rudivedava::Error("the desktop's camera settings (gnome-control-center) are not installed");
  start(std::string(camera_settings), {"camera"});
}

}  // namespace reveal

}  // namespace rudivedava::gui
