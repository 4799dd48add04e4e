// Gathering the host facts and finishing the doctor report.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "doctor/doctor.hpp"
#include "doctor/gpu.hpp"
#include "efficiency/host.hpp"
#include "media/program.hpp"
#include "runtime/settings.hpp"
#include "statefile/statefile.hpp"
#include "storage/policy.hpp"
#include "storage/state.hpp"
#include "storage/status.hpp"
#include "storage/writer.hpp"
#include "storage/admission.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "updates/report.hpp"
#include "utf8/utf8.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::doctor {

namespace {

// Reads one byte more than the cap, so an oversized file is told apart from one that just fits:
// with a cap of 4096 the buffer holds 4097 bytes, a 4096-byte file comes back whole, and a longer
// one gives nullopt instead of cut-off text. An empty file gives an empty string.
std::optional<std::string> read_small(const std::filesystem::path& p, std::size_t cap = 4096) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string s(cap + 1, '\0');
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  s.resize(static_cast<std::size_t>(in.gcount()));
  if (s.size() > cap) return std::nullopt;
  return s;
}

// Takes the leading decimal number and ignores what follows, so the newline at the end of a kernel
// file does no harm: "212992\n" gives 212992. Text without digits and a value too large for the
// type both give nullopt.
std::optional<std::uint64_t> read_number(const std::filesystem::path& p) {
  auto s = read_small(p);
  if (!s) return std::nullopt;
  char* end = nullptr;
  // strtoull sets errno only on failure, so a value left by an earlier call would otherwise reject
  // a good number.
  errno = 0;
  unsigned long long v = std::strtoull(s->c_str(), &end, 10);
  if (errno || end == s->c_str()) return std::nullopt;
  return v;
}

// Trims only the end, where sysfs attributes carry their newline.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The file-system type of a directory from the mount table: the topmost
// mount at the nearest mount point above it.
std::optional<std::string> fs_type_of(const std::filesystem::path& dir, const std::string& listing) {
  std::error_code ec;
  // Links are resolved first because the climb below works on the path's text, while the mount
  // table names real locations. This fails for a path that does not exist, which is why volume_in
  // passes an existing ancestor.
  std::filesystem::path p = std::filesystem::canonical(dir, ec);
  if (ec) return std::nullopt;
  // Every mount point is listed, so the nearest listed ancestor is the one.
  while (true) {
    // The type is the part before the first ", ": "tmpfs, rw" gives "tmpfs". Without a separator
    // the whole text is kept.
    if (auto options = volumes::mount_options(listing, p)) return utf8::lossy(options->substr(0, options->find(", ")));
    if (p == p.root_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
}

// The returned state means something only while `fine` is false. A directory that passes all the
// tests sets `fine`, and the no_linger returned with it is just a filler that the caller must
// ignore.
RuntimeDirState state_of_runtime(const std::filesystem::path& dir, const std::string& user, bool& fine) {
  fine = false;
  const sys::DirPrivacy privacy = sys::privacy_of(dir);
  if (privacy == sys::DirPrivacy::unreadable) return RuntimeDirState::missing;
  if (privacy != sys::DirPrivacy::closed) return RuntimeDirState::not_private;
  std::error_code ec;
  // systemd marks a lingering user by a file of that name here. Without lingering, the user's
  // runtime directory goes away with the last login session.
  if (!std::filesystem::exists(std::filesystem::path("/var/lib/systemd/linger") / user, ec)) {
    return RuntimeDirState::no_linger;
  }
  fine = true;
  return RuntimeDirState::no_linger;
}

// Gives a value only when no session directory override is set, XDG_RUNTIME_DIR is unset or not
// absolute, and /run/user/<uid> fails a test. A relative XDG_RUNTIME_DIR counts as unset.
std::optional<UnsetRuntime> unset_runtime_facts() {
  if (statefile::session_dir_override()) return std::nullopt;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && std::filesystem::path(xdg).is_absolute()) return std::nullopt;
  std::filesystem::path user_dir = std::filesystem::path("/run/user") / std::to_string(::geteuid());
  std::string user;
  // getpwuid returns static storage that a later call may overwrite, so the name is copied at
  // once.
  if (const passwd* pw = ::getpwuid(::geteuid())) user = pw->pw_name;
  bool fine = false;
  RuntimeDirState state = state_of_runtime(user_dir, user, fine);
  if (fine) return std::nullopt;
  return UnsetRuntime{user_dir, state};
}

// The desktop window's own performance setting in the workbench preferences.
std::optional<efficiency::Mode> desktop_setting() {
  std::filesystem::path file = statefile::state_dir() / "gui.prefs.json";
  struct stat st{};
  // The type is checked before opening, since opening a FIFO for reading would block until a
  // writer appears.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto text = read_small(file, 1 << 20);
  if (!text) return std::nullopt;
  try {
    json::Value doc = json::Value::parse(*text);
    auto it = doc.find("performance");
    if (!doc.is_object() || it == doc.end() || !it->is_string()) return std::nullopt;
    // Any other word gives nullopt, as do a missing key and malformed JSON, so the result is
    // Smooth, Efficient or nothing.
    if (*it == "smooth") return efficiency::Mode::Smooth;
    if (*it == "efficient") return efficiency::Mode::Efficient;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Failures are returned as the variant's string alternative, so a missing or broken FFmpeg becomes
// a fact and does not end the gathering.
std::variant<FfmpegRun, std::string> run_ffmpeg(bool env, media::Programs& programs) {
  std::string source = env ? "RUDIVEDAVA_FFMPEG" : "PATH";
  media::SharedExecutable exe;
  try {
    exe = programs.ffmpeg_path();
  } catch (const std::exception& e) {
    return error_text(e);
  }
  // A system ffmpeg has a probe file too, in the cache keyed by its identity.
  if (!env && exe->bundled) source = "bundled";
  const std::string path = utf8::lossy(exe->path.native());
  try {
    auto out = media::timed_output(exe->path.string(), {"-version"}, {}, std::chrono::seconds(3));
    // The timeout is tested before the output is judged, because a stopped program may have
    // printed only part of its answer.
    if (out.timed_out) return Error("did not finish within 3 s").context("cannot run " + path).text();
    return judge_ffmpeg(path, source, out.success, out.output);
  } catch (const Error& e) {
    return e.context("cannot run " + path).text();
  } catch (const std::exception& e) {
    return "cannot run " + path + ": " + e.what();
  }
}

// An unknown number becomes JSON null, so its key still appears in the report.
json::Value opt_number(const std::optional<std::uint64_t>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace

namespace {

// The facts of one path against a mount table read once for all volumes.
Volume volume_in(const std::filesystem::path& path, const std::string& listing) {
  Volume v;
  v.path = path;
  std::filesystem::path probe = path;
  struct stat st{};
  // Climbs to the nearest existing ancestor, so a directory not created yet still gets the figures
  // of the disk it would land on. For /data/a/b where only /data exists, /data is measured, while
  // v.path stays /data/a/b and v.exists is false. A relative path with no existing part ends at
  // ".".
  while (::stat(probe.c_str(), &st) != 0) {
    std::filesystem::path parent = probe.has_relative_path() ? probe.parent_path() : std::filesystem::path();
    if (parent.empty() || parent == probe) {
      probe = ".";
      break;
    }
    probe = parent;
  }
  v.exists = probe == path && ::stat(path.c_str(), &st) == 0;
  struct statvfs vfs{};
  if (::statvfs(probe.c_str(), &vfs) == 0) {
    // statvfs counts blocks in units of f_frsize, not f_bsize.
    v.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    // f_bavail leaves out blocks reserved for root, so this is the space an ordinary user can
    // fill.
    v.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }
  v.fs_type = fs_type_of(probe, listing);
  // An unknown type compares unequal to both names, so it counts as not RAM-backed.
  v.ram_backed = v.fs_type == "tmpfs" || v.fs_type == "ramfs";
  return v;
}

}  // namespace

// Reads the mount table on each call; collect_facts reads it once and uses volume_in for its
// several paths.
Volume volume(const std::filesystem::path& path) { return volume_in(path, volumes::mount_listing()); }

json::Value volume_json(const Volume& v) {
  json::Value o = json::Value::object();
  o["exists"] = v.exists;
  o["free_bytes"] = opt_number(v.free_bytes);
  o["fs_type"] = v.fs_type ? json::Value(*v.fs_type) : json::Value(nullptr);
  // A lossy path in the report would name a different directory, so this throws instead.
  // HostReport::finish does not catch it.
  if (!utf8::is_valid(v.path.native())) throw Error("path is not valid UTF-8: " + utf8::lossy(v.path.native()));
  o["path"] = v.path.native();
  o["ram_backed"] = v.ram_backed;
  o["total_bytes"] = opt_number(v.total_bytes);
  return o;
}

std::vector<UsbCamera> usb_cameras(const std::filesystem::path& sysfs_usb, const std::filesystem::path& dev_root) {
  std::vector<UsbCamera> out;
  std::error_code ec;
  std::vector<std::filesystem::path> devices;
  // With the error code, a missing or unreadable directory yields no entries instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(sysfs_usb, ec)) devices.push_back(e.path());
  // Directory order is unspecified; sorting keeps the list the same from run to run.
  std::sort(devices.begin(), devices.end());
  for (const auto& dev : devices) {
    auto busnum = read_number(dev / "busnum");
    auto devnum = read_number(dev / "devnum");
    // Interface entries such as "1-2:1.0" sit beside the devices and lack these files, so they are
    // skipped here.
    if (!busnum || !devnum) continue;
    bool vision = false;
    for (const auto& e : std::filesystem::directory_iterator(dev, ec)) {
      auto cls = read_small(e.path() / "bInterfaceClass");
      auto sub = read_small(e.path() / "bInterfaceSubClass");
      auto proto = read_small(e.path() / "bInterfaceProtocol");
      // sysfs prints these codes as hexadecimal text, hence the string comparison. One matching
      // interface is enough for the whole device.
      if (cls && sub && proto && trimmed(*cls) == "ef" && trimmed(*sub) == "05" && trimmed(*proto) == "00") vision = true;
    }
    if (!vision) continue;
    std::string name = trimmed(read_small(dev / "product").value_or(""));
    std::string maker = trimmed(read_small(dev / "manufacturer").value_or(""));
    // Maker and product are joined with a space, or the one present is used alone; with neither,
    // the sysfs name such as "2-1" serves.
    if (!maker.empty()) name = name.empty() ? maker : maker + " " + name;
    if (name.empty()) name = dev.filename().string();
    char node[16];
    // Bus 3, device 12 gives "003/012", the layout under /dev/bus/usb. The remainder by 1000
    // limits each part to three digits, so the text always fits the buffer.
    std::snprintf(node, sizeof node, "%03llu/%03llu", static_cast<unsigned long long>(*busnum % 1000),
                  static_cast<unsigned long long>(*devnum % 1000));
    std::filesystem::path device = dev_root / node;
    // Both read and write access are required; a node that does not exist counts as not
    // accessible.
    out.push_back({utf8::lossy(name), device, ::access(device.c_str(), R_OK | W_OK) == 0});
  }
  return out;
}

// Light mode leaves `wired` and `ffmpeg` empty, which means not looked at. `graphics` stays empty
// in both modes; HostReport::finish fills it from its probe.
HostFacts collect_facts(Mode mode, const efficiency::Decision& decided, media::Programs& programs) {
  HostFacts f;
  const std::filesystem::path runtime = statefile::runtime_dir();
  const std::filesystem::path state = statefile::state_dir();
  // 1. The storage budget, from the storage state directory.
  struct stat st{};
  const std::filesystem::path storage_dir = storage::state_dir();
  // No storage directory means nothing is stored, so the usage is a known 0. A failed or invalid
  // count below leaves storage_used empty, which means unknown.
  if (::stat(storage_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    f.storage_used = 0;
  } else {
    // Policy and usage are tried separately, so failing to read one does not lose the other.
    // Without a policy the default of 10 GiB stays.
    try {
      f.storage_max = storage::configured_policy().max_bytes;
    } catch (const std::exception&) {
    }
    try {
      storage::Usage u = storage::usage();
      if (u.valid) f.storage_used = u.allocated_bytes;
    } catch (const std::exception&) {
    }
  }
  // 2. Private directories, the runtime directory first.
  const std::filesystem::path* dirs[] = {&runtime, &state};
  for (const std::filesystem::path* d : dirs) {
    const std::filesystem::path& dir = *d;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link is still checked; only a path with
    // nothing there is skipped.
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) continue;
    if (d == &state && state == runtime) continue;  // one directory serves both
    try {
      sys::check_private_dir(dir);
    } catch (const std::exception& e) {
      f.private_dir_problems.emplace_back(dir, error_text(e));
    }
  }
  // 3. The slow facts, in full mode only.
  f.ffmpeg_env = std::getenv("RUDIVEDAVA_FFMPEG") != nullptr;
  if (mode == Mode::full) {
    try {
      f.wired = network::interfaces_with(network::link_metadata());
    } catch (const std::exception&) {
      // An empty list, not nullopt: the interfaces were asked for, unlike in light mode.
      f.wired = std::vector<network::NetworkInterface>{};
    }
    f.ffmpeg = run_ffmpeg(f.ffmpeg_env, programs);
  }
  // 4. Settings.
  f.session_dir_env = statefile::session_dir_override().has_value();
  f.efficiency = decided;
  f.desktop_efficiency = desktop_setting();
  // 5. Volumes and locations.
  const std::string listing = volumes::mount_listing();
  f.runtime = volume_in(runtime, listing);
  f.state = volume_in(state, listing);
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // The current directory may have been deleted, in which case its path cannot be read and "."
  // stands in.
  f.working_directory = volume_in(ec ? std::filesystem::path(".") : cwd, listing);
  const std::filesystem::path root = storage::capture_root();
  f.capture_disk = volume_in(root, listing);
  // Replaces the statvfs figure with the one the storage code gives for the capture root.
  f.capture_disk.free_bytes = storage::free_bytes(root);
  if (auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) {
    switch (volumes::install_location(exe)) {
      case volumes::InstallLocation::DiskImage: f.install_location = InstallProblem::disk_image; break;
      case volumes::InstallLocation::Translocated: f.install_location = InstallProblem::temporary_copy; break;
      case volumes::InstallLocation::Elsewhere: break;
    }
  }
  // Sessions of services started without XDG_RUNTIME_DIR are kept where this
  // login looks too, so there is no separate service directory to report.
  f.service_dir = std::nullopt;
  // 6. Linux facts.
  f.rmem_max = read_number("/proc/sys/net/core/rmem_max");
  f.usbfs_memory_mb = read_number("/sys/module/usbcore/parameters/usbfs_memory_mb");
  f.unset_runtime = unset_runtime_facts();
  f.usb_cameras = usb_cameras("/sys/bus/usb/devices", "/dev/bus/usb");
  return f;
}

// Light mode keeps a camera command from waiting for an FFmpeg run.
void print_warnings(const efficiency::Decision& decided, media::Programs& programs) {
  try {
    auto line = warning_line(checks(collect_facts(Mode::light, decided, programs)));
    if (!line) return;
    sys::try_write_all(STDERR_FILENO, line->data(), line->size());
  } catch (...) {
    // A warning line is advice; nothing stops the command for it.
  }
}

HostReport HostReport::start() {
  HostReport r;
  r.result_ = std::make_shared<std::optional<json::Value>>();
  // The thread holds its own share of the result and never refers to the HostReport, so the object
  // can be moved while the probe runs.
  r.thread_ = std::thread([result = r.result_] {
    try {
      *result = graphics();
    } catch (...) {
      // Left empty: finish reports the probe as failed.
    }
  });
  return r;
}

// Destroying a joinable std::thread ends the process, so a report dropped without finish waits for
// the probe here.
HostReport::~HostReport() {
  if (thread_.joinable()) thread_.join();
}

Findings HostReport::finish(json::Value& report, const efficiency::Decision& decided, media::Programs& programs) && {
  // The facts are gathered before the join, so this work overlaps with the probe still running.
  HostFacts f = collect_facts(Mode::full, decided, programs);
  // The join is the only synchronisation with the probe thread; *result_ must not be read before
  // it.
  if (thread_.joinable()) thread_.join();
  json::Value graphics_value;
  if (result_ && *result_) {
    graphics_value = **result_;
  } else {
    graphics_value = json::Value::object();
    graphics_value["available"] = false;
    graphics_value["reason"] = "the GPU probe failed";
  }
  f.graphics = graphics_value;

  const efficiency::HostFacts host = efficiency::probe_host_facts("/", ::sysconf(_SC_NPROCESSORS_ONLN));
  json::Value h = json::Value::object();
  h["cpu_cores"] = host.cpu_cores;
  h["low_power"] = host.low_power;
  h["memory_available"] = opt_number(host.memory_available);
  h["memory_total"] = opt_number(host.memory_total);
  h["on_battery"] = host.on_battery;
  report["host"] = std::move(h);

  json::Value e = json::Value::object();
  e["efficient"] = f.efficiency.efficient;
  e["reasons"] = f.efficiency.reasons;
  e["setting"] = std::string(efficiency::mode_text(f.efficiency.mode));
  report["efficiency"] = std::move(e);

  json::Value paths = json::Value::object();
  auto cache = statefile::cache_dir();
  paths["cache"] = cache ? volume_json(volume(*cache)) : json::Value(nullptr);
  paths["runtime"] = volume_json(f.runtime);
  paths["state"] = volume_json(f.state);
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  // temp_directory_path fails when the environment names something that is not a directory.
  paths["temp"] = volume_json(volume(ec ? std::filesystem::path("/tmp") : temp));
  paths["working_directory"] = volume_json(f.working_directory);
  report["paths"] = std::move(paths);

  json::Value limits = json::Value::object();
  limits["rmem_max"] = opt_number(f.rmem_max);
  limits["usbfs_memory_mb"] = opt_number(f.usbfs_memory_mb);
  report["limits"] = std::move(limits);
  report["graphics"] = graphics_value;

  // Runs after f.graphics is set, since checks sees only what the facts hold. Update notes are
  // appended behind its findings, each as a warning.
  std::vector<Check> list = checks(f);
  for (const auto& note : updates::doctor_notes()) list.push_back({note.message, note.hint, "updates", true});
  report["checks"] = checks_json(list);
  return {host, std::move(list)};
}

}  // namespace rudivedava::doctor
