/*
 * Starts a camera worker, trades single lines with it over pipes and folds what it answers into
 * the session's record of that camera. A launch checks its settings, reserves memory, builds the
 * frame ring and only then spawns. Commands go from exchange or refresh through exchange_line,
 * which writes, waits in read_reply, then merges saved files before the snapshot. Except in the
 * capture flag methods, no lock is taken here: the caller holds the matching `mutex`. Whichever
 * step finds the worker gone calls note_end, which closes the record once; after that the known
 * exit status makes exchanges fail before anything is written.
 */
#include "session/process.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "error/error.hpp"
#include "json/codecs.hpp"
#include "json/record.hpp"
#include "resources/buffers/buffers.hpp"
#include "session/activity/store.hpp"
#include "session_protocol/settings.hpp"
#include "storage/state.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "types/types.hpp"

extern char** environ;

namespace rudivedava::session {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::atomic<std::uint64_t> next_serial{2};  // 0 is the session's own source
// Guards the directory sweep so that it runs on the first launch of this program only, with the
// directory that launch resolved; if the sweep throws, the next launch tries it again.
std::once_flag swept;

// The fallback is 32 MiB for a hub camera, 128 MiB for a scanner and 16 MiB for the rest. A value
// from the environment replaces it for whichever class is being launched.
std::uint64_t slot_bytes(FrameClass c) {
  const std::uint64_t fallback = c == FrameClass::hub ? 33'554'432 : c == FrameClass::scanner ? 134'217'728 : 16'777'216;
  const std::uint64_t size = positive_env("RUDIVEDAVA_FRAME_BYTES", fallback);
  // Both ends of the range are allowed. 5000 is in range but fails, as 5000 % 64 is 8; 4096 and
  // 268435456 pass.
  if (size < 4096 || size > 268'435'456 || size % 64 != 0)
    throw Error("RUDIVEDAVA_FRAME_BYTES must be 4096..268435456, aligned to 64 bytes");
  return size;
}

// An empty variable counts as unset. The permission check runs on an existing directory as well as
// on one just made, so each launch repeats it.
fs::path session_dir() {
  const char* value = std::getenv("RUDIVEDAVA_SESSION_DIR");
  fs::path dir = value && *value ? fs::path(value) : storage::default_state_dir();
  if (const int err = sys::make_private_levels(dir)) {
    throw Error::os(err, fmt::format("create session directory {}", dir.string()));
  }
  sys::check_private_dir(dir);
  return dir;
}

std::string own_executable() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error::os(ec.value(), "find the running executable");
  if (const char* over = std::getenv("RUDIVEDAVA_EXECUTABLE")) return over;
  return self.string();
}

}  // namespace

process::Command worker_command(const std::string& executable, std::string_view efficiency, std::string_view hwaccel) {
  process::Command cmd;
  cmd.program = executable;
  // A camera worker opens hub cameras itself: it keeps their secrets, never a provider's key.
  for (std::string& v : process::child_environment(process::HubSecrets::passed)) {
    // The inherited pair is dropped before the chosen pair is appended, so each name occurs once;
    // with duplicates, a getenv in the worker could find the inherited value first.
    if (!v.starts_with("RUDIVEDAVA_HWACCEL=") && !v.starts_with("RUDIVEDAVA_EFFICIENCY=")) cmd.env.push_back(std::move(v));
  }
  cmd.env.push_back("RUDIVEDAVA_HWACCEL=" + std::string(hwaccel));
  cmd.env.push_back("RUDIVEDAVA_EFFICIENCY=" + std::string(efficiency));
  cmd.arg("__worker");
  // Commands go in by stdin and replies come back by stdout, one line each, so stray output on
  // stdout would be read as a reply. The worker's stderr is the session's own.
  cmd.in = process::Stdio::pipe;
  cmd.out = process::Stdio::pipe;
  cmd.err = process::Stdio::inherit;
  // A terminal's Ctrl-C must not kill a worker mid-recording: the session
  // stops its workers itself when it shuts down.
  cmd.own_process_group = true;
  return cmd;
}

// ---- launch and stop --------------------------------------------------------------------

Process::Process(process::Child child, shared_memory::SharedRing ring,
                 std::shared_ptr<std::atomic<std::uint64_t>> changes, storage::Ledgers& ledgers)
    : ledgers_(ledgers),
      child_(std::move(child)),
      abandoned_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      ring_(std::move(ring)),
      changes_(std::move(changes)) {
  if (!abandoned_) throw Error::os(errno, "launch camera capture process");
  log_.serial = next_serial.fetch_add(1);
  // The feed gets its own share of the ring and is itself shared, so a reader still holding it
  // does not depend on this Process staying alive.
  feed_ = std::make_shared<Feed>(ring_.share(), static_cast<std::uint32_t>(child_.pid()));
}

// Answers the last frame taken when the ring has nothing newer or the read throws, and null before
// the first. It does not lock: the caller holds the feed's `mutex`, which also keeps the use count
// tested below from rising meanwhile.
types::SharedFrame Feed::take_newest(shared_memory::Reader reader) {
  try {
    if (latest_ && latest_.use_count() == 1) {
      // Nobody else holds the frame: its buffer is reused.
      if (auto taken = ring_.take_into(*latest_, reader)) {
        latest_published_ms_ = taken->published_unix_ms;
        latest_arrival_ = taken->write_count;
      }
    } else {
      // Someone still holds the last frame, so the new one goes into a buffer of its own and their
      // pixels stay as they were. `latest_` is replaced only once a frame was really taken.
      types::Frame fresh;
      if (auto taken = ring_.take_into(fresh, reader)) {
        latest_ = std::make_shared<types::Frame>(std::move(fresh));
        latest_published_ms_ = taken->published_unix_ms;
        latest_arrival_ = taken->write_count;
      }
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "rudivedava: ignoring unreadable shared frame: %s\n", e.text().c_str());
  }
  return latest_;
}

// Settings and directory are checked first, so a bad value fails before memory is reserved or a
// ring exists.
std::unique_ptr<Process> Process::launch(FrameClass frame_class, std::shared_ptr<std::atomic<std::uint64_t>> changes,
                                         resources::Monitor& resources, storage::Ledgers& ledgers,
                                         std::string_view hwaccel, std::optional<efficiency::Mode> wanted) {
  const std::uint64_t size = slot_bytes(frame_class);
  const fs::path dir = session_dir();
  std::call_once(swept, [&] { shared_memory::sweep(dir); });
  // With 16 MiB slots this asks for 3 * 16777216 + 448 = 50332096 bytes. The lease is then shared
  // between the ring and, further down, `hold_`.
  auto lease = resources::buffers::reserve(resources, 3 * size + 448);
  auto ring = shared_memory::SharedRing::create(dir, size);
  ring.attach_lease(lease);
  const std::string executable = own_executable();
  efficiency::Mode mode = efficiency::Mode::Auto;
  // A mode given by the caller wins over the environment. Any word other than the two below leaves
  // Auto.
  if (wanted) {
    mode = *wanted;
  } else if (const char* env = std::getenv("RUDIVEDAVA_EFFICIENCY")) {
    const std::string_view word(env);
    if (word == "smooth") mode = efficiency::Mode::Smooth;
    if (word == "efficient") mode = efficiency::Mode::Efficient;
  }
  process::Command cmd = worker_command(executable, efficiency::mode_text(mode), hwaccel);
  // Must come before the spawn, since it alters the command the worker is started from.
  ring.pass_to(cmd);
  // Without this, writing to a worker that has ended would raise SIGPIPE and end the session; now
  // the write fails and exchange_line handles it.
  process::ignore_sigpipe();
  process::Child child;
  try {
    child = process::spawn(cmd);
  } catch (const Error& e) {
    throw e.context("launch camera capture process");
  }
  if (!child.in) throw Error("worker stdin");
  if (!child.out) throw Error("worker stdout");
  // The constructor is private, so std::make_unique could not call it.
  auto p = std::unique_ptr<Process>(new Process(std::move(child), std::move(ring), std::move(changes), ledgers));
  // The worker took its own lock on the reservation once it answers; until
  // then the session's hold keeps the record from being swept.
  p->hold_ = std::move(lease);
  p->mode_ = mode;
  return p;
}

// Does nothing for a worker whose exit is already recorded, so it may be called again. Waiting
// after the kill reaps the process and gives it the exit status that note_end looks for.
void Process::stop_now() {
  if (!child_.valid() || child_.status()) return;
  child_.kill();
  child_.wait();
}

// Touches only the eventfd, which is why it needs no lock. The counter is not read back anywhere
// here, so it stays readable and a later read_reply that has to wait ends as well.
void Process::abandon() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(abandoned_.get(), &one, sizeof one);
}

Process::~Process() {
  if (child_.valid() && !child_.status()) {
    // The line is 18 bytes with its line feed. The outcome is ignored: a worker that cannot take
    // it is either gone or killed at the deadline.
    sys::try_write_all(child_.in.get(), "{\"shutdown\":true}\n", 18);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    auto pause = 1ms;
    while (true) {
      if (std::chrono::steady_clock::now() >= deadline) {
        stop_now();
        break;
      }
      // A failed check counts as still running, so nothing escapes the destructor and the deadline
      // still decides.
      try {
        if (child_.try_wait()) break;
      } catch (const Error&) {
      }
      std::this_thread::sleep_for(pause);
      // The pauses run 1, 2, 4, 8, 16 and then 20 ms, so a quick exit is noticed quickly and a
      // slow one costs few wakeups.
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
}

// ---- the exchange -------------------------------------------------------------------------

std::string Process::read_reply(std::chrono::steady_clock::time_point deadline) {
  std::string line;
  line.reserve(last_line_.size());
  line.swap(pending_);
  // Bytes before this offset are known to hold no line feed, so a long reply arriving in 8 KiB
  // pieces is searched once, not from its start after each read.
  std::size_t scanned = 0;
  while (true) {
    auto lf = line.find('\n', scanned);
    if (lf != std::string::npos) {
      // The line feed counts towards the limit: a line of exactly 16777216 bytes with it is
      // accepted, one byte more is not.
      if (lf + 1 > kMaxReplyLine) break;
      pending_ = line.substr(lf + 1);
      line.resize(lf + 1);
      return line;
    }
    scanned = line.size();
    if (line.size() > kMaxReplyLine) break;
    // Rounded up, so 0.4 ms left becomes 1 and the wait goes on, while 0.4 ms past the deadline
    // becomes 0 and ends it.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Stopped before it is noted: note_end looks for unreported files only when the exit status
      // is known.
      stop_now();
      note_end("camera worker did not answer before the operation's deadline and was stopped; disconnect and reconnect");
      throw Error(Category::timeout, "camera worker did not answer before the operation's deadline; it was stopped");
    }
    pollfd p[2] = {{child_.out.get(), POLLIN, 0}, {abandoned_.get(), POLLIN, 0}};
    const int ready = sys::poll_until(p, 2, deadline);
    if (ready < 0) throw Error::os(errno, "read camera worker reply");
    // Nothing came in time; the test at the top of the loop then ends the exchange.
    if (ready == 0) continue;
    // Looked at before the worker's output, so a reply that arrives together with the shutdown is
    // not read.
    if (p[1].revents != 0) {
      stop_now();
      note_end("the session shut down before the camera worker answered");
      // The session is going away, as for every operation it stops.
      throw Error(Category::unavailable, "the session shut down before the camera worker answered");
    }
    char buf[8192];
    ssize_t n = sys::restart_interrupted([&] { return ::read(child_.out.get(), buf, sizeof buf); });
    if (n < 0) {
      if (errno == EAGAIN) continue;
      throw Error::os(errno, "read camera worker reply");
    }
    if (n == 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  // Framing is lost: a later reply could not be matched to its line.
  const bool closed = line.size() <= kMaxReplyLine;
  stop_now();
  if (closed)
    note_exit();
  else
    note_end("camera worker sent a reply line longer than 16 MiB and was stopped; disconnect and reconnect");
  throw Error("camera worker exited or sent an invalid response");
}

std::variant<json::Value, Unchanged> Process::exchange(const SessionCommand& op, std::chrono::milliseconds deadline) {
  std::string bytes;
  // A connect's facts and checked state travel beside its fields, which
  // callers write.
  const Connect* connect = op.is<Connect>() ? &op.as<Connect>() : nullptr;
  if (connect && connect->facts) {
    bytes = ConnectLine::text(op, *connect->facts, connect->checked);
  } else {
    op.write_value(bytes);
  }
  bytes += '\n';
  // An ended worker's files of this capture are found by its output.
  struct InFlight {
    // The guard empties the slot on return and on throw alike. An ending noted during the exchange
    // has read it by then, and a later one cannot mistake an answered capture for a pending one.
    std::optional<PendingOutput>& slot;
    ~InFlight() { slot.reset(); }
  } in_flight{capture_in_flight_};
  if (op.is<Capture>()) {
    const Capture& c = op.as<Capture>();
    // It has no job id, so files recovered for it join the saved files without raising any job's
    // count.
    capture_in_flight_ = PendingOutput{std::nullopt, c.output, c.count, activity::now_ms(), c.destination, c.context};
  }
  return exchange_line(std::move(bytes), {.status_like = op.is<Status>()}, deadline);
}

void Process::refresh(std::chrono::milliseconds deadline, std::optional<efficiency::Mode> wanted) {
  const bool change = wanted && *wanted != mode_;
  // The plain status line is the usual case, and the one whose reply can most simply match the
  // last.
  if (!change && !full_resend_) {
    exchange(SessionCommand(Status{}), deadline);
    return;
  }
  const bool full = full_resend_;
  // Cleared before the exchange because reading or merging the reply may set it again; clearing it
  // afterwards would lose that request.
  full_resend_ = false;
  std::string line = "{\"refresh\":{";
  if (change) line += fmt::format("\"efficiency\":\"{}\"", efficiency::mode_text(*wanted));
  // The comma is needed only after an efficiency field; a full request alone gives
  // {"refresh":{"full":true}}.
  if (full) line += change ? ",\"full\":true" : "\"full\":true";
  line += "}}\n";
  exchange_line(std::move(line), {.status_like = !full, .full = full}, deadline);
  if (change) mode_ = *wanted;
}

std::variant<json::Value, Unchanged> Process::exchange_line(std::string bytes, LineKind kind,
                                                            std::chrono::milliseconds deadline_in) {
  if (child_.status()) throw Error(std::string(kWorkerExited));
  // The first exchange to find the worker gone records the ending; those after it stop at the test
  // above.
  if (child_.try_wait()) {
    note_exit();
    throw Error(std::string(kWorkerExited));
  }
  const auto deadline = std::chrono::steady_clock::now() + deadline_in;
  try {
    sys::write_all(child_.in.get(), bytes);
  } catch (const Error&) {
    // A broken pipe: the worker has usually just ended.
    try {
      // The ending is noted before the write error goes on to the caller, so the record is already
      // closed when they see it. If the worker still runs, nothing is noted.
      if (child_.try_wait()) note_exit();
    } catch (const Error&) {
    }
    throw;
  }
  std::string line = read_reply(deadline);
  if (hold_) {
    hold_->release_hold();
    hold_.reset();
  }
  // Returns before any merging, so the record and the change counter stay as they are.
  if (kind.status_like && reusable_ && line == last_line_) return Unchanged{};
  std::string_view text(line.data(), line.size() - 1);
  ParentReply reply;
  try {
    reply = ParentReply::from_line(text);
  } catch (const Error& e) {
    std::fprintf(stderr, "rudivedava: ignoring unreadable worker snapshot: %s\n", e.text().c_str());
    full_resend_ = true;
    reply = ParentReply::from_line(text, ParentReply::BadSnapshot::skipped);
  }
  // Done before `ok` is looked at, so files reported beside a failed command are kept.
  if (reply.saved) merge_saved(*reply.saved);
  if (!reply.snapshot) {
    reusable_ = false;
  } else {
    // A reply with log entries must not be reused: the same bytes again would mean further
    // entries, and skipping them would lose them.
    reusable_ = reply.ok && reply.kept.features && reply.kept.history && reply.snapshot->logs.empty();
    merge_snapshot(std::move(*reply.snapshot), reply.kept, kind.full);
    changes_->fetch_add(1);
  }
  last_line_ = std::move(line);
  if (reply.ok) return std::move(reply.result);
  throw types::error_from_transport(reply.code ? std::optional<std::string_view>(*reply.code) : std::nullopt,
                                    reply.error ? *reply.error : "worker command failed", std::move(reply.codes));
}

json::Value Process::call(const SessionCommand& op, std::chrono::milliseconds deadline) {
  auto r = exchange(op, deadline);
  if (auto* v = std::get_if<json::Value>(&r)) return std::move(*v);
  return nullptr;
}

// ---- merging ------------------------------------------------------------------------------

void Process::remember_reported(const std::string& path) {
  // The set answers lookups and the queue remembers arrival order; both hold the same paths. A
  // repeated path keeps its old place, and the 100001st distinct one pushes out the oldest.
  if (!reported_.insert(path).second) return;
  reported_order_.push_back(path);
  if (reported_order_.size() > kMaxSavedRecords) {
    reported_.erase(reported_order_.front());
    reported_order_.pop_front();
  }
}

void Process::merge_saved(const dataset::SavedBatch& batch) {
  if (batch.camera) saved_camera_ = batch.camera;
  for (const auto& item : batch.items) {
    remember_reported(item.path);
    // A jump in the numbers means records that never arrived: with 4 seen last, a 7 adds 7 - 5 =
    // 2, for 5 and 6. A number already passed adds nothing, and the maximum below keeps the mark
    // from going back.
    if (item.seq > saved_seq_ + 1) lost_ += item.seq - (saved_seq_ + 1);
    saved_seq_ = std::max(saved_seq_, item.seq);
    if (saved_.size() < kMaxSavedRecords)
      saved_.push_back(item);
    else
      ++lost_;
  }
}

// `kept` says which parts the worker left out because the session has them; `kept.logs` is how
// many of the newest window entries remain valid.
void Process::merge_snapshot(SessionSnapshot snapshot, ReplyKept kept, bool full) {
  if (full) {
    features_ = std::make_shared<const std::vector<genicam::FeatureInfo>>();
    status_.history = CameraHistoryStatus{};
    // Finds the longest run that ends the window and starts the new logs, so those entries are not
    // logged twice. With window A B C and logs B C D, 3 fails and 2 matches: D is left as new,
    // `kept.logs` is 2, and below A is dropped, giving B C D.
    std::size_t i = std::min(snapshot.logs.size(), log_.window.size());
    for (; i > 0; --i)
      if (std::equal(snapshot.logs.begin(), snapshot.logs.begin() + static_cast<std::ptrdiff_t>(i),
                     log_.window.end() - static_cast<std::ptrdiff_t>(i)))
        break;
    snapshot.logs.erase_front(i);
    kept.logs = i;
  }
  if (!kept.features) features_ = snapshot.features;
  // Has to be taken from the old status before that is overwritten at the end.
  if (kept.history) snapshot.history = status_.history;
  // The worker counts on more entries than the session holds. The clamp keeps the subtraction
  // below from wrapping, and a complete reply is requested to close the gap.
  if (kept.logs > log_.window.size()) {
    full_resend_ = true;
    kept.logs = log_.window.size();
  }
  // Set before the entries are appended so they carry it. It is not cleared on a disconnect, so
  // later lines still name the last camera.
  if (snapshot.connected) log_.label = snapshot.connected->id;
  const std::size_t drop = log_.window.size() - kept.logs;
  log_.window.erase(log_.window.begin(), log_.window.begin() + static_cast<std::ptrdiff_t>(drop));
  log_.entries.erase(log_.entries.begin(),
                     log_.entries.begin() + static_cast<std::ptrdiff_t>(std::min(drop, log_.entries.size())));
  for (auto& entry : snapshot.logs) append_log(entry);
  snapshot.logs.clear();
  // Features live in `features_` and logs in `log_`; the stored status keeps neither.
  snapshot.features = std::make_shared<const std::vector<genicam::FeatureInfo>>();
  status_ = std::move(snapshot);
}

// The window keeps the entry as the worker sent it, since merging compares it with the worker's
// own entries. The session log gets the changed copy: with label cam1, "ready" becomes "[cam1]
// ready", and redaction runs over the whole text. Numbers keep rising even when old entries are
// dropped.
void Process::append_log(const log::LogEntry& entry) {
  log::LogEntry copy = entry;
  copy.message = activity::redact_text(log_.label ? fmt::format("[{}] {}", *log_.label, entry.message) : entry.message);
  log_.entries.emplace_back(log_.next_seq++, std::move(copy));
  log_.window.push_back(entry);
}

void Process::note_exit() {
  note_end(fmt::format("camera worker exited ({}); disconnect and reconnect",
                       child_.status() ? process::describe_status(*child_.status()) : "status unknown"));
}

// Relies on jobs still being marked active and the capture slot still being filled, so it has to
// run before either is cleared.
void Process::recover_unreported() {
  std::vector<PendingOutput> outputs;
  for (const auto& job : status_.jobs) {
    if (job.active()) outputs.push_back({job.id, job.output, job.count, job.first_at_ms, job.destination, job.context});
  }
  if (capture_in_flight_) outputs.push_back(*capture_in_flight_);
  if (outputs.empty()) return;
  std::optional<dataset::SavedCamera> camera = saved_camera_;
  if (!camera && status_.connected) camera = dataset::SavedCamera::from(*status_.connected);
  RecoveredSaves found;
  try {
    // Leaves out files the worker had already reported, which would otherwise be listed twice.
    const auto reported = [&](std::string_view p) { return reported_.contains(std::string(p)); };
    found = recover_saves(ledgers_, storage::state_dir(), outputs, reported, camera);
  } catch (const Error& e) {
    std::fprintf(stderr, "rudivedava: the files the ended camera worker saved could not be looked up: %s\n",
                 e.text().c_str());
    return;
  }
  saved_camera_ = camera;
  for (auto& file : found.files) {
    remember_reported(file.path);
    if (saved_.size() < kMaxSavedRecords)
      saved_.push_back(std::move(file));
    else
      ++lost_;
  }
  lost_ += found.uncatalogued;
  for (auto& job : status_.jobs) {
    auto tally = found.jobs.find(job.id);
    // The ledger can only raise a job's count. With 7 captured, 12 saved and a count of 10 the job
    // goes to 10, which note_end then takes as complete.
    if (!job.active() || tally == found.jobs.end() || tally->second.saved <= job.captured) continue;
    job.captured = std::min(tally->second.saved, job.count);
    job.last_file = tally->second.last_file;
  }
}

// The flag is set first, so only the first message is logged. `connected` is left alone: the
// camera keeps its record, now with the error in it.
void Process::note_end(std::string message) {
  if (end_noted_) return;
  end_noted_ = true;
  if (child_.status()) recover_unreported();
  status_.streaming = false;
  status_.fps = 0;
  status_.forwarding.reset();
  status_.forwarding_id.reset();
  status_.forwarding_progress.reset();
  status_.recording_path.reset();
  status_.forwarding_since_ms.reset();
  status_.forwarding_until_ms.reset();
  status_.auto_.reset();
  for (auto& job : status_.jobs) {
    if (!job.active()) continue;
    // Every frame of it saved: the schedule completed before the worker went.
    if (job.captured >= job.count) {
      job.status = scheduling::JobStatus::complete;
      continue;
    }
    job.status = scheduling::JobStatus::cancelled;
    job.error = "camera worker exited before schedule completed";
  }
  status_.last_error = std::string(kWorkerExited);
  append_log(log::stamp_local("error", std::move(message)));
  reusable_ = false;
  changes_->fetch_add(1);
}

dataset::SavedBatch Process::take_saved() {
  dataset::SavedBatch batch;
  if (saved_camera_) batch.camera = saved_camera_;
  else if (status_.connected) batch.camera = dataset::SavedCamera::from(*status_.connected);
  batch.items = std::move(saved_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly. `saved_seq_` is
  // kept, so a gap across two takes is still counted.
  saved_.clear();
  batch.lost = std::exchange(lost_, 0);
  return batch;
}

void Process::begin_capture() {
  std::lock_guard lock(capture_mutex_);
  capturing_ = true;
  // Drops a stop request left in the ring, under the same lock stop_capture takes, so a stop for
  // this capture cannot fall between the flag and the clearing.
  ring_.clear_capture_stop();
}

void Process::end_capture() {
  std::lock_guard lock(capture_mutex_);
  capturing_ = false;
  // A stop that came too late must not cut the next capture short.
  ring_.clear_capture_stop();
}

bool Process::stop_capture() {
  std::lock_guard lock(capture_mutex_);
  if (!capturing_) return false;
  ring_.stop_capture();
  return true;
}

void Process::drain_saved(StatusAfter status_after) {
  std::optional<SessionSnapshot> kept;
  // Only the status is put back at the end; saved files, log entries and features merged meanwhile
  // stay.
  if (status_after == StatusAfter::previous) kept = status_;
  const SessionCommand status(Status{});
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t before = saved_seq_;
    try {
      exchange(status, std::chrono::milliseconds(status.reply_deadline()));
    } catch (const Error&) {
      break;
    }
    // An unchanged reply or one without newer files leaves the number alone and ends the loop.
    if (saved_seq_ == before) break;
  }
  if (kept) {
    status_ = std::move(*kept);
    changes_->fetch_add(1);
  }
}

std::uint64_t Process::preview_skipped() const { return status_.connected ? ring_.dropped_frames() : 0; }

std::optional<CameraSnapshot> Process::camera_snapshot() const {
  if (!status_.connected) return std::nullopt;
  CameraSnapshot c;
  c.info = *status_.connected;
  c.streaming = status_.streaming;
  c.frames = status_.frames;
  c.received_bytes = status_.received_bytes;
  c.fps = status_.fps;
  c.last_error = status_.last_error;
  c.recording_path = status_.recording_path;
  c.forwarding = status_.forwarding;
  c.forwarding_id = status_.forwarding_id;
  c.forwarding_progress = status_.forwarding_progress;
  c.forwarding_since_ms = status_.forwarding_since_ms;
  c.forwarding_until_ms = status_.forwarding_until_ms;
  c.jobs = status_.jobs;
  c.auto_ = status_.auto_;
  c.transport = status_.transport;
  c.history = status_.history;
  c.features = features_;
  c.worker_pid = pid();
  const std::uint64_t skipped = preview_skipped();
  // Stops at the maximum instead of wrapping, where UINT64_MAX - 1 plus 5 would come out as 3.
  const auto sat = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  c.preview_skipped = skipped;
  // With 3 dropped by the worker, 5 skipped in the ring, 2 incomplete and 1 lost in transport,
  // `dropped` is 3 + 5 = 8 and `lost` is 3 + 2 + 1 = 6: preview skips do not count as lost.
  c.dropped = sat(status_.dropped, skipped);
  c.lost = status_.dropped;
  if (status_.transport)
    c.lost = sat(sat(status_.dropped, status_.transport->incomplete_frames), status_.transport->lost_frames);
  return c;
}

}  // namespace rudivedava::session
