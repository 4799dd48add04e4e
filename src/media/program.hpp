#pragma once
// The FFmpeg program every child runs, the command builder of those
// children, short commands with a deadline, the tail of a child's
// diagnostics, and the slots and thread budget shared between children.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"
#include "media/process.hpp"
#include "runtime/settings.hpp"

namespace rudivedava::media {

struct ProbeMemory;  // see probes.hpp

struct Executable {
  std::filesystem::path path;
  std::optional<std::filesystem::path> temp_dir;    // a private temporary copy
  std::optional<std::filesystem::path> probe_file;  // probes.json beside a cached copy
  Fd in_use_lock;                                   // shared lock on in-use.lock
  bool bundled = false;                             // a copy of the program's own payload
  std::shared_ptr<ProbeMemory> probes;              // what its owner has learned of its programs

  Executable() = default;
  Executable(const Executable&) = delete;
  Executable& operator=(const Executable&) = delete;
  ~Executable();
};
using SharedExecutable = std::shared_ptr<const Executable>;

// A private copy of FFmpeg carried by the program. Without one, the
// system's ffmpeg from PATH (or RUDIVEDAVA_FFMPEG) is used.
struct Payload {
  std::vector<std::uint8_t> bytes;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string license_notice;
};

// The FFmpeg program of one owner: the payload it carries, the cached copy
// it has extracted (holding that copy's in-use lock while it is current), a
// private temporary copy when the cache cannot serve, the system's ffmpeg
// found on PATH, and what it has learned of those programs (probes.hpp).
// The process's owner keeps one and hands it to the code that runs FFmpeg;
// tests and tools without it make their own. Two owners share nothing but the files.
class Programs {
 public:
  Programs();
  ~Programs();
  Programs(const Programs&) = delete;
  Programs& operator=(const Programs&) = delete;

  // Installs a payload (or none) and forgets the earlier choice.
  void configure_payload(std::shared_ptr<const Payload> payload);
  std::shared_ptr<const Payload> payload() const;
  // RUDIVEDAVA_FFMPEG when set, else the payload's copy, else the system's.
  SharedExecutable ffmpeg_path();
  // The answers every program of this owner shares.
  const std::shared_ptr<ProbeMemory>& probes() const;

  // The hardware decode method this owner's decoders use: the one chosen,
  // else default_hwaccel(). It is chosen once; choosing another is refused.
  void configure_hwaccel(std::string_view name);
  std::string hwaccel() const;

  struct State;  // defined beside the roads that use it

 private:
  std::unique_ptr<State> state_;
  mutable std::mutex hwaccel_mutex_;
  std::optional<std::string> hwaccel_;
};

// The command of every FFmpeg child: standard input the null device, and
// no RUDIVEDAVA_HUB_* variables in its environment.
Command ffmpeg_command(const std::string& program);

struct TimedOutput {
  std::string output;  // stdout then stderr, each at most 1 MiB, lossy UTF-8
  bool success = false;
  bool timed_out = false;
};

TimedOutput timed_output(const std::string& program, const std::vector<std::string>& arguments,
                         std::string_view input, std::chrono::nanoseconds timeout);

// The last 16 KiB a child wrote to its standard error.
class Log {
 public:
  static constexpr std::size_t kCapacity = 16384;
  // Moves the stream into the log on a thread of its own until it ends;
  // the thread closes the stream.
  static std::thread collect(std::shared_ptr<Log> log, Fd stream);
  void append(const char* data, std::size_t size);
  // The text, with every name given to show_as replaced by its shown form.
  std::string bytes() const;
  // Where the child wrote `name` (a relay's one-time address, say), the
  // text shows `shown`.
  void show_as(std::string name, std::string shown);

 private:
  mutable std::mutex mutex_;
  std::string ring_;
  std::vector<std::pair<std::string, std::string>> shown_as_;
};

// The collected text with the source (and its lower-scheme form) redacted.
std::string redacted_log(const Log& log, std::string_view source);
// Replaces a source and its lower-scheme form by their redacted forms.
std::string redact_source_in(std::string text, std::string_view source);

// What the FFmpeg children of one caller may use, given from the process's
// settings (work_of) rather than read from process-wide state. It always
// names the owner's programs (none is refused) and keeps them while it
// lasts; a Work made from them alone is not efficient and has no thread
// limit.
struct Work {
  explicit Work(std::shared_ptr<Programs> owner);
  std::shared_ptr<Programs> programs;   // the program the children run
  bool efficient = false;               // fewer threads, faster presets
  std::optional<unsigned> cpu_threads;  // the user's limit, 1..64
  std::uint8_t pressure = 0;            // the host's: 0 normal, 1 busy, 2 critical
};
// The settings' efficiency decision, thread limit and host pressure now,
// with the process's programs.
Work work_of(runtime::Settings& settings, std::shared_ptr<Programs> programs);

// One of the host's activity slots of a kind, held by this process: an
// exclusive flock on its file in the cache's "active" folder. Giving it back
// (the value going) removes the file, so slots of ended processes do not
// pile up.
class ActivitySlot {
 public:
  ActivitySlot(Fd file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
  ActivitySlot(ActivitySlot&&) noexcept = default;
  ActivitySlot& operator=(ActivitySlot&& other) noexcept;
  ActivitySlot(const ActivitySlot&) = delete;
  ActivitySlot& operator=(const ActivitySlot&) = delete;
  ~ActivitySlot() { release(); }

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return file_.get(); }

 private:
  void release() noexcept;
  Fd file_;
  std::filesystem::path path_;
};

// (held slot or none, number of active users including the caller)
std::pair<std::optional<ActivitySlot>, unsigned> activity_slot(std::string_view kind);

// The thread budget of FFmpeg children. `cpu_thread_limit` and `pressure`
// are the user's limit and the host's pressure from the process's settings
// (runtime::Settings), given by the caller in its Work; no limit leaves the
// host's own count.
unsigned ffmpeg_threads(std::optional<unsigned> cpu_thread_limit = std::nullopt, std::uint8_t pressure = 0);
// The same from given host figures: online processors, hardware threads,
// and the memory pressure (0 normal, 1 busy: at most 2, 2 critical: 1).
unsigned ffmpeg_threads_with(unsigned online, unsigned hardware, std::optional<unsigned> cpu_thread_limit,
                             std::uint8_t pressure);

// The FFmpeg the process runs: its version text and listings as FFmpeg
// prints them, and whether it is the embedded copy.
struct FfmpegInfo {
  bool embedded = false;
  std::uint64_t embedded_bytes = 0;
  std::string encoders;  // -encoders
  std::string license_notice;
  std::string protocols;  // -protocols
  std::string version;    // -version
  bool operator==(const FfmpegInfo&) const = default;
};
const json::Record<FfmpegInfo>& record_of(const FfmpegInfo*);

FfmpegInfo ffmpeg_info(Programs& programs);

std::uint64_t wall_ms();

}  // namespace rudivedava::media
