#include "gui/actions/actions.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "process/process.hpp"
#include "runtime/identity.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui {

namespace {
constexpr std::string_view website = rudivedava::runtime::kWebsite;
constexpr std::string_view repository = rudivedava::runtime::kRepository;
constexpr std::string_view version = rudivedava::runtime::kVersion;

inline constexpr rudivedava::ErrorCode not_https{"gui.browse_not_https"};

std::mutex opener_lock;
std::optional<std::string> opener_override;

// Starts `program args...` with its standard streams on /dev/null and
// leaves a detached thread to reap it.
void start(std::string program, std::vector<std::string> args) {
  {
    std::lock_guard lock(opener_lock);
    if (opener_override) {
      args.insert(args.begin(), program);
      program = *opener_override;
    }
  }
  rudivedava::process::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.search_path = true;
  for (char** e = environ; e && *e; ++e) cmd.env.emplace_back(*e);
  cmd.in = cmd.out = cmd.err = rudivedava::process::Stdio::null;
  auto child = std::make_shared<rudivedava::process::Child>(rudivedava::process::spawn(cmd));
  std::thread([child] {
    try {
      child->wait();
    } catch (...) {
    }
  }).detach();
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
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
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

agents::CommandContext agents::CommandContext::current() {
  CommandContext c;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && rudivedava::utf8::is_valid(exe.string())) c.exe = exe.string();
  if (const char* dir = std::getenv("RUDIVEDAVA_SESSION_DIR"); dir && *dir && rudivedava::utf8::is_valid(dir)) {
    auto abs = std::filesystem::absolute(dir, ec);
    if (!ec) c.session_dir = abs.string();
  }
  return c;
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

void browse(const std::string& address) {
  if (!address.starts_with("https://"))
    throw rudivedava::Error(not_https, "only https:// addresses open in the browser");
  start("xdg-open", {address});
}

void reveal(const std::string& path) {
  if (path.empty()) throw rudivedava::Error::os_message(EINVAL, "cannot make an empty path absolute");
  // Made absolute without resolving links; the file manager opens the folder
  // that holds the file (the desktop's way to "show" a file).
  auto abs = std::filesystem::absolute(path);
  start("xdg-open", {abs.parent_path().string()});
}

void open_camera_privacy() {
  // The desktop's camera privacy settings (GNOME's Settings, camera panel).
  start("gnome-control-center", {"camera"});
}

void set_opener_for_tests(std::optional<std::string> program) {
  std::lock_guard lock(opener_lock);
  opener_override = std::move(program);
}

}  // namespace reveal

}  // namespace rudivedava::gui
