// The ordered findings of the doctor report and their texts; pure over the facts.
#include <fmt/format.h>

#include "doctor/doctor.hpp"
#include "hint/hint.hpp"
#include "storage/free_space/free_space.hpp"
#include "sys/text.hpp"
#include "updates/version.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::doctor {

namespace {

// Paths are raw bytes on Linux, so they pass through utf8::lossy before they reach a message; the
// result is for reading, not for opening the path again.
std::string text_of(const std::filesystem::path& p) { return utf8::lossy(p.native()); }

// The separator goes in front of every item but the first, so one item comes back bare and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Strips every trailing stop, so "denied..." becomes "denied". Callers put the text inside a
// sentence that adds its own full stop.
std::string strip_full_stops(std::string s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The fallback covers three cases: v is no object, the key is missing, or the value is not a
// string. An empty string that is present is returned as it is.
std::string member_text(const json::Value& v, const char* key, const char* fallback) {
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

// Only a JSON boolean true counts; a missing key, the number 1 or the text "true" all read as
// false.
bool member_true(const json::Value& v, const char* key) {
  if (!v.is_object()) return false;
  auto it = v.find(key);
  return it != v.end() && it->is_boolean() && it->get<bool>();
}

// The braces follow the member order of Check (message, fix, id, warn) while the parameters start
// with id. Message and id are both strings, so swapping them would still compile.
Check ok(std::string id, std::string message, std::optional<std::string> fix = std::nullopt) {
  return {std::move(message), std::move(fix), std::move(id), false};
}
// The true flag is what warning_line filters on and what checks_json turns into the level "warn".
Check warn(std::string id, std::string message, std::optional<std::string> fix = std::nullopt) {
  return {std::move(message), std::move(fix), std::move(id), true};
}

// Stays at level ok in either mode, since running Efficient is a choice and not a problem.
Check efficiency_check(const HostFacts& f) {
  const auto& e = f.efficiency;
  std::string mode = e.efficient ? "Efficient" : "Smooth";
  std::string reasons = e.reasons.empty() ? "auto found no constraint" : join(e.reasons, ", ");
  std::string message = fmt::format("{} mode: {}.", mode, reasons);
  // The desktop setting is mentioned only when it names the opposite of the mode in force. A
  // desktop value of Auto matches neither flag and adds nothing.
  if (f.desktop_efficiency) {
    bool desktop_efficient = *f.desktop_efficiency == efficiency::Mode::Efficient;
    bool desktop_smooth = *f.desktop_efficiency == efficiency::Mode::Smooth;
    if ((desktop_efficient && !e.efficient) || (desktop_smooth && e.efficient)) {
      message += fmt::format(" The desktop window runs {}, as set in its Settings › Performance, which applies there only.",
                             desktop_efficient ? "Efficient" : "Smooth");
    }
  }
  std::optional<std::string> fix;
  // The way back to smooth is offered only when auto picked Efficient; someone who asked for
  // Efficient gets no advice against it.
  if (e.efficient && e.mode == efficiency::Mode::Auto) {
    fix = "To stay smooth anyway, use --efficiency smooth or RUDIVEDAVA_EFFICIENCY=smooth.";
  }
  return ok("efficiency", std::move(message), std::move(fix));
}

// The facts arrive as loose JSON and are read only through the tolerant member helpers. A value
// without a true "available" therefore ends in the "No GPU adapter" warning instead of throwing.
Check graphics_check(const json::Value& g) {
  std::string adapter = member_text(g, "adapter", "unknown adapter");
  if (member_true(g, "available")) {
    // A software renderer also reports itself as available, so this test has to come before the
    // plain ok.
    if (member_true(g, "software")) {
      return warn("graphics",
                  fmt::format("The desktop window would draw on the CPU ({}): no hardware GPU driver is in use.", adapter),
                  "Install the GPU's Vulkan or OpenGL driver.");
    }
    return ok("graphics", fmt::format("GPU: {} ({}, {}).", adapter, member_text(g, "backend", "unknown backend"),
                                      member_text(g, "device_type", "unknown type")));
  }
  return warn("graphics",
              fmt::format("No GPU adapter ({}), so the desktop window would draw in software.",
                          member_text(g, "reason", "unknown reason")),
              "Install the GPU's Vulkan or OpenGL driver.");
}

// Memory-backed state is reported as ok with a hint, so it never shows up in warning_line. The
// hint depends on whether the session directory was set by hand: unset it, or set it.
Check session_storage_check(const HostFacts& f) {
  if (f.state.ram_backed) {
    return ok("session_storage",
              fmt::format("Settings, saved destinations and the storage ledger are in memory in {} and are cleared at reboot.",
                          volume_text(f.state)),
              f.session_dir_env ? "To keep them, unset RUDIVEDAVA_SESSION_DIR. A folder on disk keeps them too, but JPEG "
                                  "captures encoded by nvJPEG or VA-API then pass their pixels through a mapped file there."
                                : "To keep them, set RUDIVEDAVA_SESSION_DIR to a folder on disk.");
  }
  return ok("session_storage",
            fmt::format("Settings, saved destinations and the storage ledger are in {}.", volume_text(f.state)));
}

// Folds all problem directories into one warning. The caller skips it for an empty list, which
// would otherwise give a warning without a reason and a chmod without a path.
Check private_dirs_check(const HostFacts& f) {
  std::vector<std::string> messages, paths;
  bool foreign = false;
  for (const auto& [path, message] : f.private_dir_problems) {
    messages.push_back(strip_full_stops(message));
    paths.push_back(shell_quote(text_of(path)));
    // The cause is recognised by the wording of the message, so rewording these phrases where the
    // problems are produced changes the advice here. One such directory switches the whole fix
    // from chmod to another folder, because chmod cannot help with a directory someone else owns
    // or a path that is not a real directory.
    foreign = foreign || message.find("belongs to another user") != std::string::npos ||
              message.find("real directory") != std::string::npos;
  }
  return warn("private_dirs", fmt::format("Sessions, captures and discovery cannot start: {}.", join(messages, "; ")),
              foreign ? std::string("Set RUDIVEDAVA_SESSION_DIR to a folder of your own.")
                      : fmt::format("chmod 700 {}  # or set RUDIVEDAVA_SESSION_DIR to another folder", join(paths, " ")));
}

// Takes what judge_ffmpeg returned: a run gives ok, an error text gives the warning.
Check ffmpeg_check(const HostFacts& f, const std::variant<FfmpegRun, std::string>& run) {
  if (const auto* r = std::get_if<FfmpegRun>(&run)) {
    std::string name = "FFmpeg";
    if (r->line.size() >= 15 && r->line.starts_with("ffmpeg version ")) {
      std::string_view rest = std::string_view(r->line).substr(15);
      auto start = rest.find_first_not_of(" \t");
      if (start != std::string_view::npos) {
        rest = rest.substr(start);
        name += " " + std::string(rest.substr(0, rest.find_first_of(" \t")));
      }
    }
    std::string where;
    // Any source other than these two is printed as an assignment, source=path, so it should be
    // the name of the setting the path came from.
    if (r->source == "bundled") {
      where = "bundled";
    } else if (r->source == "PATH") {
      where = r->path + " from PATH";
    } else {
      where = r->source + "=" + r->path;
    }
    return ok("ffmpeg", fmt::format("{} ({}) runs; webcams, RTSP/SRT, files and recording use it.", name, where));
  }
  const std::string& error = std::get<std::string>(run);
  std::string fix;
  // With the variable set, installing FFmpeg would not change which path is tried, so the advice
  // is about the variable instead.
  if (f.ffmpeg_env) {
    fix = "Set RUDIVEDAVA_FFMPEG to the absolute path of an FFmpeg executable, or unset it to use the bundled one.";
  } else {
    fix = "Install FFmpeg so that ffmpeg is on PATH (for example sudo apt install ffmpeg), or set RUDIVEDAVA_FFMPEG to "
          "an FFmpeg executable.";
  }
  return warn("ffmpeg",
              fmt::format("Webcams, RTSP/SRT, files and recording need FFmpeg, which does not run: {}.",
                          strip_full_stops(error)),
              fix);
}

// The limit is judged as room for two frames, hence the half. At 33554432 the text says 32.0 MiB
// and two frames of 16.0 MiB; at 212992 it warns about frames above 104.0 KiB.
Check receive_buffer_check(std::uint64_t rmem) {
  constexpr std::uint64_t kWanted = 33554432;
  std::uint64_t half = rmem / 2;
  if (rmem >= kWanted) {
    return ok("receive_buffer", fmt::format("net.core.rmem_max is {}: room for two GigE Vision frames of {}.",
                                            size_text(rmem), size_text(half)));
  }
  // The fix has two steps: sysctl -w changes the running kernel, and the file in /etc/sysctl.d
  // keeps the value after a reboot.
  return warn("receive_buffer",
              fmt::format("net.core.rmem_max is {}, so GigE Vision frames above {} can lose packets.", size_text(rmem),
                          size_text(half)),
              fmt::format("sudo sysctl -w net.core.rmem_max={0} && echo net.core.rmem_max={0} | sudo tee "
                          "/etc/sysctl.d/60-rudivedava.conf",
                          kWanted));
}

// One inaccessible camera is enough for a warning, which then lists only the denied ones with
// their device paths. The ok text lists them all.
Check usb_access_check(const std::vector<UsbCamera>& cameras) {
  std::vector<std::string> denied, names;
  for (const auto& c : cameras) {
    names.push_back(c.name);
    if (!c.accessible) denied.push_back(fmt::format("{} ({})", c.name, text_of(c.device)));
  }
  if (!denied.empty()) {
    return warn("usb_access", fmt::format("No read/write access to USB3 Vision camera {}.", join(denied, ", ")),
                udev_fix());
  }
  return ok("usb_access", fmt::format("USB3 Vision cameras are accessible: {}.", join(names, ", ")));
}

// Proposes the used space plus three quarters of the spare space, in whole GiB where possible.
// With 10 GiB used and 8 GiB spare the target is 16 GiB, giving "16GiB".
std::string suggested_max(std::uint64_t used, std::uint64_t spare) {
  constexpr std::uint64_t kGiB = 1ull << 30, kMiB = 1ull << 20;
  // Dividing before multiplying keeps this from overflowing; the sum below is capped at UINT64_MAX
  // for the same reason.
  std::uint64_t add = (spare / 4) * 3;
  std::uint64_t target = used > UINT64_MAX - add ? UINT64_MAX : used + add;
  // Rounding down to GiB must not fall below what is already used. With 1536 MiB used and 200 MiB
  // spare the target is 1686 MiB; 1 GiB would be too little, so the result is "1686MiB".
  if (target >= kGiB && (target / kGiB) * kGiB >= used) return fmt::format("{}GiB", target / kGiB);
  // Used space is rounded up and the target down, and the larger one wins, so a partly filled MiB
  // still counts in full.
  std::uint64_t mib = std::max((used + kMiB - 1) / kMiB, target / kMiB);
  return fmt::format("{}MiB", std::max<std::uint64_t>(mib, 1));
}

// Compares what the budget still allows with what the disk can still take. With a budget of 100
// GiB, 10 GiB used and 50 GiB spare, room is 90 GiB, so it warns and suggests 47GiB.
Check storage_budget_check(const HostFacts& f, std::uint64_t used, std::uint64_t free) {
  // Usage can exceed the budget, for example after the budget was lowered; the unsigned difference
  // would then wrap to a huge room, so it is held at 0, which lands in the ok branch.
  std::uint64_t room = f.storage_max > used ? f.storage_max - used : 0;
  std::uint64_t spare = storage::free_space::spare(free);
  std::string root = text_of(f.capture_disk.path);
  if (room <= spare) {
    return ok("storage_budget", fmt::format("Storage budget {}, {} used; {} free on {}.", size_text(f.storage_max),
                                            size_text(used), size_text(free), root));
  }
  return warn("storage_budget",
              fmt::format("The storage budget leaves room for {} more ({} of {} used), but only {} is free on {} and saves "
                          "keep {} of it free, so the disk can fill first.",
                          size_text(room), size_text(used), size_text(f.storage_max), size_text(free), root,
                          size_text(storage::free_space::kFloor)),
              "rudivedava storage configure --max-space " + suggested_max(used, spare));
}

}  // namespace

// There is no plain byte unit: 512 gives "0.5 KiB" and 0 gives "0.0 KiB". The unit is chosen
// before rounding, so 1048575 prints as "1024.0 KiB".
std::string size_text(std::uint64_t bytes) {
  double b = static_cast<double>(bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KiB", b / 1024.0);
  if (bytes < 1073741824) return fmt::format("{:.1f} MiB", b / 1048576.0);
  return fmt::format("{:.2f} GiB", b / 1073741824.0);
}

// Works from a list of allowed characters, so whatever is not on it, such as a space, "~", "$" or
// a non-ASCII byte, sends the whole text to hint::single_quoted. Ordinary paths stay unquoted and
// readable.
std::string shell_quote(std::string_view raw) {
  std::string text = utf8::lossy(raw);
  bool plain = true;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
    plain = plain && ok;
  }
  return plain ? text : hint::single_quoted(text);
}

// Gives for example "/run/user/1000 (tmpfs)", or the path alone when the file system type is
// unknown.
std::string volume_text(const Volume& v) {
  return v.fs_type ? fmt::format("{} ({})", text_of(v.path), *v.fs_type) : text_of(v.path);
}

std::vector<std::string> wired_lines(const std::vector<network::NetworkInterface>& interfaces) {
  std::vector<std::string> out;
  for (const auto& i : interfaces) {
    if (i.kind != network::InterfaceKind::wired || !i.up || i.address.starts_with("127.")) continue;
    unsigned prefix = 0;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(i.netmask.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
      prefix = static_cast<unsigned>(__builtin_popcount((a << 24) | (b << 16) | (c << 8) | d));
    }
    std::string line = fmt::format("{} {}/{}", i.name, i.address, prefix);
    if (i.mtu) line += *i.mtu <= 1500 ? fmt::format(", MTU {} (no jumbo frames)", *i.mtu) : fmt::format(", MTU {}", *i.mtu);
    if (i.address.starts_with("169.254.")) line += ", link-local (used by cameras without DHCP)";
    out.push_back(std::move(line));
  }
  return out;
}

// Returns the reason and the advice. The callers in checks() place the reason in the middle of a
// sentence, so it has no capital and no full stop; the advice is made of whole sentences.
std::pair<std::string, std::string> linger_advice(const std::filesystem::path& path, RuntimeDirState state) {
  std::string p = text_of(path);
  std::string last = text_of(path.filename());
  bool plain = !last.empty() && last != "." && last != "..";
  for (char c : last) plain = plain && c != '/';
  std::string user = plain ? last : "$USER";
  switch (state) {
    case RuntimeDirState::missing:
      return {fmt::format("{} does not exist yet", p),
              fmt::format("Give a service Wants= and After=user@{}.service, so it starts once logind has made {}.", user, p)};
    case RuntimeDirState::no_linger:
      return {fmt::format("this user does not linger (logind keeps {} only while they are logged in)", p),
              fmt::format("Run `sudo loginctl enable-linger {0}` so {1} exists from boot and survives logout, and give a "
                          "service Wants= and After=user@{0}.service; Rudivedava then uses {1} without XDG_RUNTIME_DIR.",
                          user, p)};
    case RuntimeDirState::not_private:
      return {fmt::format("{} is not private to this user", p),
              fmt::format("Make {0} this user's with mode 0700, as logind creates it: `sudo chown {1} {0} && sudo chmod 700 {0}`.",
                          p, user)};
  }
  // Reached only for a state that no case handles; a new RuntimeDirState needs its own case, or
  // the report gets empty texts.
  return {};
}

namespace {

// Every piece is the program's own text; `rules` are single-quoted rule lines
// that hold no quote of their own.
std::string udev_command(std::string_view rules, std::string_view file) {
  // printf writes each quoted rule on a line of its own, and tee does the writing because a plain
  // redirection would not run under sudo. The trigger replays "add" events so that connected
  // devices get the rule too. The note after "#" is a shell comment, so the whole line can be
  // pasted. The backslash-n stays two characters here, which keeps the command on one line as
  // fix_line needs.
  return fmt::format(
      "printf '%s\\n' {} | sudo tee /etc/udev/rules.d/{} >/dev/null && sudo udevadm control --reload && sudo "
      "udevadm trigger --subsystem-match=usb --action=add  # services also need their user in the plugdev group; see {}",
      rules, file, kDocsPage);
}

}  // namespace

// The rules depend on their order: the first runs usb_id, which sets the ID_USB_INTERFACES that
// the second matches. The space that ends the first literal keeps the two rules separate shell
// arguments; without it printf would write them as one line.
std::string udev_fix() {
  return udev_command(
      R"('SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", IMPORT{builtin}="usb_id"' )"
      R"('SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ENV{ID_USB_INTERFACES}=="*:ef0500:*", MODE="0660", GROUP="plugdev", TAG+="uaccess"')",
      "70-rudivedava-usb3vision.rules");
}

// Doubled braces are fmt escapes for single ones. udev compares these attributes as text, so the
// ids are padded to four lower-case digits: 0x2b becomes 002b. Both ids are in the file name, so
// rules for different models do not overwrite each other.
std::string udev_fix_for(std::uint16_t vendor, std::uint16_t product) {
  // Numbers, not texts: only hexadecimal digits can reach the command.
  return udev_command(
      fmt::format(R"('SUBSYSTEM=="usb", ATTR{{idVendor}}=="{:04x}", ATTR{{idProduct}}=="{:04x}", MODE="0660", GROUP="plugdev", TAG+="uaccess"')",
                  vendor, product),
      fmt::format("70-rudivedava-usb-{:04x}-{:04x}.rules", vendor, product));
}

// The order of the calls is the order of the report. A fact that was not gathered leaves its check
// out altogether, so a missing id means "not known" and not "fine".
std::vector<Check> checks(const HostFacts& f) {
  std::vector<Check> out;
  out.push_back(efficiency_check(f));
  if (f.graphics) out.push_back(graphics_check(*f.graphics));
  if (f.unset_runtime) {
    auto [reason, advice] = linger_advice(f.unset_runtime->user_runtime_dir, f.unset_runtime->state);
    out.push_back(warn("runtime_dir",
                       fmt::format("XDG_RUNTIME_DIR is unset and {}, so sessions are on disk in {}, while logins look for "
                                   "them in {}/rudivedava.",
                                   reason, text_of(f.runtime.path), text_of(f.unset_runtime->user_runtime_dir)),
                       fmt::format("{} Settings, destinations and the storage ledger stay in {} either way. A service unit "
                                   "that does this: {}",
                                   advice, text_of(f.state.path), kDocsPage)));
  }
  // The opposite view of the block above: here it is a service without XDG_RUNTIME_DIR that would
  // use another directory than this login. It is a warning only when sessions were found there,
  // else a note with the same fix.
  if (f.service_dir) {
    const auto& s = *f.service_dir;
    auto [reason, advice] = linger_advice(s.user_runtime_dir, s.state);
    std::string fix = fmt::format(
        "{} To see what such a service sees, run `env -u XDG_RUNTIME_DIR rudivedava doctor`. A service unit that does "
        "this: {}",
        advice, kDocsPage);
    if (!s.sessions.empty()) {
      out.push_back(warn("runtime_dir",
                         fmt::format("{} {} from {}, where this login does not look: a service started without "
                                     "XDG_RUNTIME_DIR keeps sessions there, as {}.",
                                     join(s.sessions, ", "), s.sessions.size() == 1 ? "runs" : "run",
                                     text_of(s.service_dir), reason),
                         fix));
    } else {
      out.push_back(ok("runtime_dir",
                       fmt::format("Sessions are in {}. A service started without XDG_RUNTIME_DIR would keep its own in {}, "
                                   "where logins do not look, as {}.",
                                   text_of(f.runtime.path), text_of(s.service_dir), reason),
                       fix));
    }
  }
  out.push_back(session_storage_check(f));
  if (!f.private_dir_problems.empty()) out.push_back(private_dirs_check(f));
  // An unset list adds no check, while a list without a usable adapter still reports that none is
  // up.
  if (f.wired) {
    auto lines = wired_lines(*f.wired);
    out.push_back(ok("camera_network",
                     lines.empty() ? std::string("No wired Ethernet adapter is up. GigE Vision cameras need one; webcams, "
                                                 "USB3 and network streams do not.")
                                   : fmt::format("Wired Ethernet for GigE Vision: {}.", join(lines, "; "))));
  }
  if (f.ffmpeg) out.push_back(ffmpeg_check(f, *f.ffmpeg));
  if (f.rmem_max) out.push_back(receive_buffer_check(*f.rmem_max));
  if (!f.usb_cameras.empty()) out.push_back(usb_access_check(f.usb_cameras));
  if (f.install_location) {
    out.push_back(warn("install_location",
                       *f.install_location == InstallProblem::disk_image
                           ? "Rudivedava is running from the disk image; its path stops working once you eject it."
                           : "Rudivedava is running from a temporary copy macOS made; its path changes on every launch.",
                       "Drag Rudivedava.app to /Applications and open it from there."));
  }
  // Both numbers are needed; with either one unknown the budget cannot be compared with the disk.
  if (f.storage_used && f.capture_disk.free_bytes) {
    out.push_back(storage_budget_check(f, *f.storage_used, *f.capture_disk.free_bytes));
  }
  return out;
}

// Every object has the same four keys; a check without a fix carries null, so a reader need not
// test for the key.
json::Value checks_json(const std::vector<Check>& list) {
  json::Value out = json::Value::array();
  for (const auto& c : list) {
    json::Value o = json::Value::object();
    o["fix"] = c.fix ? json::Value(*c.fix) : json::Value(nullptr);
    o["id"] = c.id;
    o["level"] = c.warn ? "warn" : "ok";
    o["message"] = c.message;
    out.push_back(std::move(o));
  }
  return out;
}

// Joins only the messages of warnings, each a full sentence, and leaves the fixes to the doctor
// command. Nothing comes back when there is no warning, so callers need not test for an empty
// line.
std::optional<std::string> warning_line(const std::vector<Check>& list) {
  std::vector<std::string> messages;
  for (const auto& c : list) {
    if (c.warn) messages.push_back(c.message);
  }
  if (messages.empty()) return std::nullopt;
  return fmt::format("rudivedava: {} Run `rudivedava doctor` for fixes.\n", join(messages, " "));
}

// Finds the first line that starts with "Fix: " and returns the rest of it trimmed, which is how
// the command in usb_access_error can be read back from its text. The prefix must open the line;
// "A Fix: x" does not count.
std::optional<std::string> fix_line(std::string_view text) {
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("Fix: ")) {
      std::string_view rest = line.substr(5);
      auto b = rest.find_first_not_of(" \t\r\n\v\f");
      // A blank fix line ends the search; later lines are not tried.
      if (b == std::string_view::npos) return std::nullopt;
      auto e = rest.find_last_not_of(" \t\r\n\v\f");
      return std::string(rest.substr(b, e - b + 1));
    }
    // Must come before the removal below: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end on a last line without a newline.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

// "Fix: " has to start its own line and the command has to stay on that line, or fix_line would
// miss it or cut it short.
Error usb_access_error(std::string_view camera, const std::filesystem::path& device) {
  return Error(Category::unavailable,
               fmt::format("No permission to open USB3 Vision camera {} ({}). Run `rudivedava doctor` for the udev rule "
                           "that fixes it.\nFix: {}",
                           camera, text_of(device), udev_fix()));
}

// Judges a finished "-version" run by its first line only. The string alternative is the error
// text that ffmpeg_check puts into its warning.
std::variant<FfmpegRun, std::string> judge_ffmpeg(const std::string& path, const std::string& source, bool success,
                                                  std::string_view output) {
  std::string_view first = output.substr(0, output.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  std::string line = utf8::lossy(first);
  line = std::string(sys::trim(line));
  // Success alone is not enough, since another program at that path could also exit cleanly; its
  // first line has to name ffmpeg, in any letter case.
  if (success && sys::starts_with_ascii_ci(line, "ffmpeg version")) return FfmpegRun{path, line, source};
  // The first line is added when there is one, so a failed run that printed nothing gives just
  // "/opt/ffmpeg -version failed".
  return fmt::format("{} -version failed{}", path, line.empty() ? std::string() : ": " + line);
}

}  // namespace rudivedava::doctor
