#pragma once
// Whether this computer is ready to capture: host facts (directories and
// their disks, the storage budget, the efficiency mode, wired adapters,
// FFmpeg, the GPU, USB3 Vision device access, kernel limits), the ordered
// findings with their one-line fixes, the doctor report's members, and the
// one-line warning after direct camera commands.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "efficiency/efficiency.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "network/network.hpp"

namespace rudivedava::media {
class Programs;
}

namespace rudivedava::doctor {

// The documentation page for services and device access (deployment setting).
inline constexpr std::string_view kDocsPage = "https://rudivedava.dev/docs/linux";

struct Check {
  std::string message;
  std::optional<std::string> fix;
  std::string id;
  bool warn = false;
};

struct Volume {
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> free_bytes;
  std::filesystem::path path;
  std::optional<std::string> fs_type;
  bool exists = false;
  bool ram_backed = false;
};

struct UsbCamera {
  std::string name;
  std::filesystem::path device;
  bool accessible = false;
};

// Why a user runtime directory does not serve a session started without XDG_RUNTIME_DIR.
enum class RuntimeDirState { missing, no_linger, not_private };

struct UnsetRuntime {
  std::filesystem::path user_runtime_dir;
  RuntimeDirState state = RuntimeDirState::missing;
};

struct ServiceDir {
  std::filesystem::path service_dir;
  std::filesystem::path user_runtime_dir;
  RuntimeDirState state = RuntimeDirState::missing;
  std::vector<std::string> sessions;
};

struct FfmpegRun {
  std::string path;
  std::string line;    // the first line of `-version`
  std::string source;  // "RUDIVEDAVA_FFMPEG", "bundled" or "PATH"
};

enum class InstallProblem { disk_image, temporary_copy };

struct HostFacts {
  Volume runtime;
  Volume state;
  std::optional<std::uint64_t> rmem_max;
  std::optional<std::uint64_t> usbfs_memory_mb;
  std::optional<std::uint64_t> storage_used;
  Volume working_directory;
  Volume capture_disk;
  efficiency::Decision efficiency;
  std::vector<UsbCamera> usb_cameras;
  std::vector<std::pair<std::filesystem::path, std::string>> private_dir_problems;
  std::optional<UnsetRuntime> unset_runtime;
  std::optional<ServiceDir> service_dir;
  std::optional<std::vector<network::NetworkInterface>> wired;
  std::optional<std::variant<FfmpegRun, std::string>> ffmpeg;  // the run, or its error text
  std::optional<json::Value> graphics;
  std::uint64_t storage_max = 10ull << 30;
  bool session_dir_env = false;
  bool ffmpeg_env = false;
  std::optional<InstallProblem> install_location;
  std::optional<efficiency::Mode> desktop_efficiency;  // Smooth or Efficient
};

enum class Mode { full, light };

// `decided` is the calling process's efficiency decision (its --efficiency
// included); `programs`, the process's, whose FFmpeg the full mode checks.
HostFacts collect_facts(Mode mode, const efficiency::Decision& decided, media::Programs& programs);
std::vector<Check> checks(const HostFacts& facts);

Volume volume(const std::filesystem::path& path);
json::Value volume_json(const Volume& v);
std::string volume_text(const Volume& v);
std::vector<std::string> wired_lines(const std::vector<network::NetworkInterface>& interfaces);
std::pair<std::string, std::string> linger_advice(const std::filesystem::path& path, RuntimeDirState state);
std::string size_text(std::uint64_t bytes);
std::string shell_quote(std::string_view text);
// The udev command that lets this user open USB3 Vision cameras.
std::string udev_fix();
// The same for the one device of these ids.
std::string udev_fix_for(std::uint16_t vendor, std::uint16_t product);

// The facts of the FFmpeg run from `-version` output and exit status.
std::variant<FfmpegRun, std::string> judge_ffmpeg(const std::string& path, const std::string& source, bool success,
                                                  std::string_view output);

// The fix carried by an error text: the rest of its first "Fix: " line.
std::optional<std::string> fix_line(std::string_view text);
// "No permission to open USB3 Vision camera ...", with the udev fix.
Error usb_access_error(std::string_view camera, const std::filesystem::path& device);

// USB3 Vision device nodes under a sysfs root and a device root.
std::vector<UsbCamera> usb_cameras(const std::filesystem::path& sysfs_usb, const std::filesystem::path& dev_root);

// The checks as the report's objects {fix, id, level, message}.
json::Value checks_json(const std::vector<Check>& list);

// The warning line for standard error after a direct camera command, or
// nothing on a healthy host.
std::optional<std::string> warning_line(const std::vector<Check>& list);
// Of the calling process, as for collect_facts.
void print_warnings(const efficiency::Decision& decided, media::Programs& programs);

// What the report's host and checks hold, as they were found.
struct Findings {
  efficiency::HostFacts host;
  std::vector<Check> checks;
};

class HostReport {
 public:
  // Starts the GPU probe on a background thread.
  static HostReport start();
  // Gathers the facts, waits for the probe, and writes host, efficiency,
  // paths, limits, graphics and checks into the report; `decided` as for
  // collect_facts, and `programs` too. Returns the host and the checks.
  Findings finish(json::Value& report, const efficiency::Decision& decided, media::Programs& programs) &&;

  HostReport(HostReport&&) = default;
  HostReport& operator=(HostReport&&) = default;
  ~HostReport();

 private:
  HostReport() = default;
  std::thread thread_;
  std::shared_ptr<std::optional<json::Value>> result_;
};

}  // namespace rudivedava::doctor
