/*
 * Hands camera frames from a writer process to a reader through three fixed slots in shared
 * memory. The writer claims a slot by an atomic change of its state word, fills it and publishes
 * it; take_into claims the published slots, copies out the newest and frees them. A frame that is
 * not due, or finds no slot to claim, is deferred, and the writer may keep it with hold and retry
 * it with flush. Each frame moves the latest sequence on, which is also the futex word that
 * wait_sequence sleeps on. The memory is an unnamed POSIX segment or, when none can be made, a
 * locked file that sweep removes once its owner is gone.
 */
#include "shared_memory/ring.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "analytics/bytes.hpp"
#include "frame/convert.hpp"
#include "resources/buffers/buffers.hpp"
#include "statefile/statefile.hpp"
#include "storage/free_space/free_space.hpp"
#include "sys/fd.hpp"
#include "sys/random.hpp"
#include "sys/scope.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::shared_memory {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- layout ---------------------------------------------------------------------------

namespace {

// Written by create and compared by opened before any other field is trusted, so both processes
// must be built with the same mark and the same offsets.
constexpr char kMagic[8] = {'R', 'D', 'V', 'A', 'R', 'N', 'G', '4'};

// Ring header.
constexpr std::size_t kCapacityAt = 8;
// From here to kSleepersAt each entry is a 32-bit word that both processes reach through word(),
// so its offset must stay a multiple of four.
constexpr std::size_t kLatestSequenceAt = 16;
constexpr std::size_t kDroppedAt = 20;
constexpr std::size_t kClosedAt = 24;
// Raised by each live take. The writer looks only at whether it changed, so wrapping around does
// no harm.
constexpr std::size_t kLiveDemandAt = 28;
constexpr std::size_t kFreshRequestAt = 32;
// Counts every frame given to write, deferred ones included, so gaps between the counts of two
// taken frames show how many were passed over.
constexpr std::size_t kWriteCountAt = 36;
constexpr std::size_t kCaptureStopAt = 40;
// How many waiters are inside wait_sequence; at zero the writer saves itself the wake call.
constexpr std::size_t kSleepersAt = 44;

// Slot header, relative to the slot.
constexpr std::size_t kStateAt = 0;
// The slot fields from here on are plain memory. They may be touched only by the side that moved
// the state word to kWriting or kReading.
constexpr std::size_t kSequenceAt = 4;
constexpr std::size_t kFrameIdAt = 8;
constexpr std::size_t kWidthAt = 16;
constexpr std::size_t kHeightAt = 20;
constexpr std::size_t kPixelFormatAt = 24;
constexpr std::size_t kLengthAt = 28;
constexpr std::size_t kTimestampAt = 32;
constexpr std::size_t kIsPreviewAt = 40;
// The source fields keep the camera's own size and format, which differ from the fields above when
// the slot holds a preview.
constexpr std::size_t kSourceWidthAt = 44;
constexpr std::size_t kSourceHeightAt = 48;
constexpr std::size_t kSourceFormatAt = 52;
constexpr std::size_t kPublishedAt = 56;
constexpr std::size_t kSlotWriteCountAt = 64;

// A slot goes from free to writing, published, reading and back to free; the writer may also take
// a published slot straight back to writing. Free must stay 0, because new shared memory is all
// zeros and create sets no slot state.
enum SlotState : std::uint32_t { kFree = 0, kWriting = 1, kPublished = 2, kReading = 3 };

std::atomic_ref<std::uint32_t> word(std::byte* at) {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(at));
}

// Shared (not process-private) futex calls: the writer is another process.
void futex_wake_all(std::uint32_t* at) { syscall(SYS_futex, at, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }
// May return early, on a signal or because the word no longer holds the expected value, so the
// caller has to look at the word again. The time is relative: 1.5 s becomes 1 s and 500,000,000
// ns, and a negative one becomes zero.
void futex_wait(std::uint32_t* at, std::uint32_t expected, std::chrono::nanoseconds most) {
  const auto ns = std::max<std::int64_t>(0, most.count());
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  syscall(SYS_futex, at, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

// Copies bytes, so it needs no alignment, but it is not atomic: use it on a claimed slot or on a
// header no other process sees yet.
template <class T>
void put(std::byte* at, T v) {
  std::memcpy(at, &v, sizeof v);
}
template <class T>
T get(const std::byte* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// The multiple of 64 keeps the state words of the second and third slots aligned for word(). 4,100
// lies within the range but is refused.
bool valid_capacity(std::uint64_t c) { return c >= kMinCapacity && c <= kMaxCapacity && c % 64 == 0; }

std::uint64_t unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would turn into a huge unsigned number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Newer in 32-bit wrapping order (ties count as newer, so later slots win).
bool newer_or_same(std::uint32_t b, std::uint32_t a) { return static_cast<std::uint32_t>(b - a) <= 2147483646u; }

int resize(int fd, std::uint64_t bytes) {
  return sys::restart_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(bytes)); }) == 0 ? 0 : errno;
}

// The free space unprivileged users may take; errno on failure.
Result<std::uint64_t, int> free_bytes(const fs::path& dir) {
  struct statvfs s {};
  if (::statvfs(dir.c_str(), &s) != 0) return unexpected(errno);
  // Widened before multiplying, so the product is taken in 64 bits: 1,000 free fragments of 4,096
  // bytes are 4,096,000 bytes.
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

// A POSIX segment of `bytes`, anonymous from the start: created exclusively
// under a random name that is unlinked at once, kept at descriptor 3 or above.
Result<sys::Fd, Error> make_segment(std::uint64_t bytes) {
  // Failures come back as values and are not thrown, so that create can fall back to a file and
  // backing can simply ask.
  try {
    const std::string name = "/rudivedava-" + sys::random_hex(8);
    sys::Fd fd(::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    if (!fd) return unexpected(Error::os(errno));
    ::shm_unlink(name.c_str());
    if (::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0) return unexpected(Error::os(errno));
    // Numbers 0 to 2 belong to the standard streams, and open_fd refuses them.
    if (fd.get() < 3) {
      sys::Fd high(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
      if (!high) return unexpected(Error::os(errno));
      fd = std::move(high);
    }
    // Growing the empty segment fills it with zeros, which create relies on for the header words
    // and slot states.
    if (int err = resize(fd.get(), bytes)) return unexpected(Error::os(err));
    return fd;
  } catch (const Error& e) {
    return unexpected(e);
  }
}

void* map_shared(int fd, std::uint64_t bytes) {
  if (bytes > static_cast<std::uint64_t>(LLONG_MAX)) throw Error("memory map length overflows isize");
  // A mapping stays valid after its descriptor is closed, so the openers need not keep theirs.
  void* p = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) throw Error::os(errno);
  return p;
}

[[noreturn]] void bad_descriptor_number(std::string_view why) {
  throw Error(std::string(why)).context("invalid shared ring descriptor");
}

// A signed 32-bit decimal: an optional sign, then digits only.
int parse_descriptor_number(std::string_view text) {
  if (text.empty()) bad_descriptor_number("cannot parse integer from empty string");
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) bad_descriptor_number("invalid digit found in string");
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') bad_descriptor_number("invalid digit found in string");
    value = value * 10 + (c - '0');
    // Checked after each digit, so value cannot outgrow long long however long the text is.
    // "2147483648" is refused at its last digit, while "-2147483648" passes the check below.
    if (!negative && value > INT_MAX) bad_descriptor_number("number too large to fit in target type");
    if (negative && -value < INT_MIN) bad_descriptor_number("number too small to fit in target type");
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

// ---- the mapping ------------------------------------------------------------------------

class Mapping {
 public:
  Mapping(void* address, std::uint64_t length) : address_(address), length_(length) {}
  // A copy would unmap the same memory twice; rings share one Mapping through a shared_ptr
  // instead.
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    ::munmap(address_, static_cast<std::size_t>(length_));
    // Only create sets file_, so a process that merely opened the ring leaves the file in place.
    if (!file_.empty()) {
      held_.reset();  // drops the lock
      ::unlink(file_.c_str());
    }
  }

  std::byte* data() const { return static_cast<std::byte*>(address_); }
  std::uint64_t length() const { return length_; }

  // A file-backed ring's file and the descriptor holding its lock.
  fs::path file_;
  // The lock on this descriptor is what tells sweep that the ring is in use, so it must stay open
  // as long as the mapping.
  sys::Fd held_;
  // A POSIX segment's descriptor, kept for handing to the worker.
  sys::Fd segment_;
  // Kept here so that the reservation lasts until the last SharedRing on this memory is gone.
  std::shared_ptr<resources::buffers::Lease> lease_;

 private:
  void* address_;
  std::uint64_t length_;
};

Error headroom_error(const fs::path& dir, std::uint64_t free, std::uint64_t needed) {
  return Error(Category::storage_full,
               storage::free_space::refusal(storage::free_space::FrameRing{
                   .folder = dir.string(), .free = free, .needed = needed, .text = &analytics::human_bytes}));
}

// ---- creating and opening -----------------------------------------------------------------

SharedRing::SharedRing(std::shared_ptr<Mapping> mapping)
    : mapping_(std::move(mapping)), base_(mapping_->data()), capacity_(get<std::uint64_t>(base_ + kCapacityAt)) {}

SharedRing SharedRing::create(const fs::path& dir, std::uint64_t capacity) {
  if (!valid_capacity(capacity)) throw Error("ring capacity must be aligned to 64 bytes, 4096..268435456");
  const std::uint64_t length = ring_bytes(capacity);
  // The magic and the capacity suffice: new memory is zero, which already means no frame yet, not
  // closed and three free slots.
  auto fresh_header = [&](Mapping& m) {
    std::memcpy(m.data(), kMagic, sizeof kMagic);
    put<std::uint64_t>(m.data() + kCapacityAt, capacity);
  };

  // Any value of the variable, even an empty one, skips the segment and takes the file path.
  if (!std::getenv("RUDIVEDAVA_RING_FILE_TEST")) {
    auto segment = make_segment(length);
    if (segment) {
      // Just a failed make_segment leads to the file; an error while mapping a finished segment
      // goes to the caller.
      auto m = std::make_shared<Mapping>(map_shared(segment->get(), length), length);
      m->segment_ = std::move(*segment);
      fresh_header(*m);
      return SharedRing(std::move(m));
    }
    std::fprintf(stderr, "rudivedava: shared memory unavailable (%s); keeping frames in %s\n",
                 segment.error().text().c_str(), dir.c_str());
  }

  auto free = free_bytes(dir);
  if (!free) throw Error::os(free.error()).context("check disk headroom before allocating camera buffers");
  // The free space must cover more than the ring itself, as with_floor decides, while the error
  // names the ring's own length.
  if (*free < storage::free_space::with_floor(length)) throw headroom_error(dir, *free, length);
  std::string nonce;
  try {
    nonce = sys::random_hex(16);
  } catch (const Error& e) {
    throw e.context("random ring name");
  }
  // Made under a .new name, which sweep passes over. It gets its .shm name only once it is locked,
  // so sweep cannot find it in the moment between creation and locking.
  const fs::path fresh = dir / fmt::format("worker-{}.new", nonce);
  const fs::path final_path = dir / fmt::format("worker-{}.shm", nonce);
  sys::Fd fd(::open(fresh.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) throw Error::os(errno);
  fs::path made = fresh;
  // Holds made by reference, so it unlinks whichever name the file has when a later step throws;
  // it is dismissed once the Mapping has taken over the removal.
  sys::ScopeExit remove([&] { ::unlink(made.c_str()); });
  if (sys::restart_interrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) throw Error::os(errno);
  auto full_disk = [&] { return headroom_error(dir, free_bytes(dir).value_or(0), length); };
  // Preallocated in full, so that a full disk shows now and not as a fault
  // while frames are written; file systems without preallocation skip it.
  int err = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(length));
  // posix_fallocate returns the error number and does not set errno. Other errors than a full disk
  // are passed over, and the resize below sets the length in any case.
  if (err == ENOSPC) throw full_disk();
  if (int e = resize(fd.get(), length)) {
    if (e == ENOSPC) throw full_disk();
    throw Error::os(e);
  }
  auto m = std::make_shared<Mapping>(map_shared(fd.get(), length), length);
  if (::rename(fresh.c_str(), final_path.c_str()) != 0) throw Error::os(errno);
  made = final_path;
  m->file_ = final_path;
  // Moves the descriptor without closing it, so the lock taken above goes on without a gap.
  m->held_ = std::move(fd);
  fresh_header(*m);
  remove.dismiss();
  return SharedRing(std::move(m));
}

SharedRing SharedRing::open_fd(int fd) {
  // fcntl fails on a number that is not open, so ownership is taken only of a real descriptor
  // above the standard streams.
  if (fd < 3 || ::fcntl(fd, F_GETFD) < 0) throw Error("invalid shared ring descriptor");
  // Closes the descriptor on return, whether opening succeeds or throws; the caller must not use
  // the number again.
  sys::Fd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw Error::os(errno);
  const auto length = static_cast<std::uint64_t>(st.st_size);
  auto m = std::make_shared<Mapping>(map_shared(fd, length), length);
  return opened(std::move(m));
}

SharedRing SharedRing::open_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw Error::os(errno);
  if (!S_ISREG(st.st_mode)) throw Error("ring must be a regular file");
  sys::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) throw Error::os(errno);
  // The path may have been given to another file since lstat, so type and length are taken again
  // from the file actually opened.
  if (::fstat(fd.get(), &st) != 0) throw Error::os(errno);
  if (!S_ISREG(st.st_mode)) throw Error("ring must be a regular file");
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length < kHeaderBytes) throw Error("truncated shared ring");
  auto m = std::make_shared<Mapping>(map_shared(fd.get(), length), length);
  return opened(std::move(m));
}

SharedRing SharedRing::open_argument(std::string_view argument) {
  // "fd:7" opens descriptor 7, and "fd:" alone is an error. Anything else is a path, so a file
  // whose name begins with "fd:" needs a folder before it, as in "./fd:7".
  if (argument.size() >= 3 && argument.starts_with("fd:") && utf8::is_valid(argument)) {
    return open_fd(parse_descriptor_number(argument.substr(3)));
  }
  return open_path(fs::path(std::string(argument)));
}

SharedRing SharedRing::opened(std::shared_ptr<Mapping> region) {
  if (region->length() < kHeaderBytes) throw Error("truncated shared ring");
  if (std::memcmp(region->data(), kMagic, sizeof kMagic) != 0) throw Error("shared ring version mismatch");
  const auto capacity = get<std::uint64_t>(region->data() + kCapacityAt);
  // The capacity is checked first, so ring_bytes is worked out only for one in range. A region
  // longer than needed is accepted.
  if (!valid_capacity(capacity) || region->length() < ring_bytes(capacity)) {
    throw Error("invalid shared ring layout");
  }
  return SharedRing(std::move(region));
}

// The new object shares the memory but not the bookkeeping: a held frame, the last sequence and
// the demand seen stay with the old one.
SharedRing SharedRing::share() const { return SharedRing(mapping_); }

void SharedRing::pass_to(process::Command& command) const {
  // Drops any earlier entry first, so the command carries this ring's reservation or none at all.
  std::erase_if(command.env, [](const std::string& e) { return e.starts_with("RUDIVEDAVA_BUFFER_LEASE="); });
  if (mapping_->lease_) command.env.push_back("RUDIVEDAVA_BUFFER_LEASE=" + mapping_->lease_->path().string());
  if (mapping_->segment_) {
    // The descriptor is close-on-exec, so it has to be listed for the child, which finds it again
    // through the "fd:" argument in open_argument. A ring that was opened and not created has
    // neither segment nor file, and adds no argument.
    command.inherit.push_back(mapping_->segment_.get());
    command.arg(fmt::format("fd:{}", mapping_->segment_.get()));
  } else if (!mapping_->file_.empty()) {
    command.arg(mapping_->file_.string());
  }
}

void SharedRing::attach_lease(std::shared_ptr<resources::buffers::Lease> lease) {
  if (!valid_capacity(capacity_)) throw Error("invalid camera buffer capacity");
  // The reservation must match the whole ring, headers and three slots, not the capacity of one
  // slot.
  if (!lease || lease->capacity_bytes() != ring_bytes(capacity_)) {
    throw Error("camera buffer reservation does not match its allocation");
  }
  // Must happen before share() or any other copy of the mapping is made.
  if (mapping_.use_count() > 1) throw Error("camera buffer was shared before reservation");
  if (mapping_->lease_) throw Error("camera buffer already has a reservation");
  mapping_->lease_ = std::move(lease);
}

std::optional<int> SharedRing::descriptor() const {
  if (mapping_->segment_) return mapping_->segment_.get();
  return std::nullopt;
}

std::optional<fs::path> SharedRing::file() const {
  if (mapping_->file_.empty()) return std::nullopt;
  return mapping_->file_;
}

// ---- header words -----------------------------------------------------------------------

std::uint32_t SharedRing::latest_sequence() const { return word(base_ + kLatestSequenceAt).load(std::memory_order_acquire); }
// Returns the sequence as it stands at the end; after a timeout it may still equal seen, so the
// caller has to compare.
std::uint32_t SharedRing::wait_sequence(std::uint32_t seen, std::chrono::nanoseconds most, std::stop_token stop) const {
  auto* at = reinterpret_cast<std::uint32_t*>(base_ + kLatestSequenceAt);
  auto sequence = word(base_ + kLatestSequenceAt);
  auto sleepers = word(base_ + kSleepersAt);
  const Clock::time_point deadline = Clock::now() + most;
  // Counted before the sequence is looked at again, so a writer that stores
  // after that look sees the sleeper and wakes it; one that stored before
  // makes the futex return at once.
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  {
    std::stop_callback wake(stop, [at] { futex_wake_all(at); });
    while (!stop.stop_requested()) {
      if (sequence.load(std::memory_order_seq_cst) != seen) break;
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      // Sleeps for what is left of the time, so early returns do not stretch the wait: after a
      // wake at 40 ms of 100, at most 60 ms follow.
      futex_wait(at, seen, deadline - now);
    }
  }
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
  return sequence.load(std::memory_order_acquire);
}

void SharedRing::offer(std::uint32_t sequence) {
  // This store and the load below pair with the count and the load in wait_sequence. All four are
  // sequentially consistent; with weaker orders the writer could miss the sleeper while the
  // sleeper misses the new sequence.
  word(base_ + kLatestSequenceAt).store(sequence, std::memory_order_seq_cst);
  if (word(base_ + kSleepersAt).load(std::memory_order_seq_cst) != 0)
    futex_wake_all(reinterpret_cast<std::uint32_t*>(base_ + kLatestSequenceAt));
}

std::uint32_t SharedRing::dropped_frames() const { return word(base_ + kDroppedAt).load(std::memory_order_acquire); }
std::uint32_t SharedRing::write_count() const { return word(base_ + kWriteCountAt).load(std::memory_order_acquire); }
// A flag and not a count: several requests made before the next published frame are met by that
// one frame.
void SharedRing::request_fresh() { word(base_ + kFreshRequestAt).store(1, std::memory_order_release); }
// Nothing here sets this word back, so closing is final for the ring, whereas a capture stop can
// be cleared.
void SharedRing::close() { word(base_ + kClosedAt).store(1, std::memory_order_release); }
bool SharedRing::stop_requested() const { return word(base_ + kClosedAt).load(std::memory_order_acquire) != 0; }
void SharedRing::stop_capture() { word(base_ + kCaptureStopAt).store(1, std::memory_order_release); }
void SharedRing::clear_capture_stop() { word(base_ + kCaptureStopAt).store(0, std::memory_order_release); }
bool SharedRing::capture_stop_requested() const {
  return word(base_ + kCaptureStopAt).load(std::memory_order_acquire) != 0;
}

// ---- the writer ---------------------------------------------------------------------------

bool SharedRing::live_present(Clock::time_point now) {
  const std::uint32_t demand = word(base_ + kLiveDemandAt).load(std::memory_order_acquire);
  // A change is timed by the writer's own clock, so the two processes need not agree on one. If
  // the last change is noticed at 10.0 s, a reader counts as present until just before 12.0 s.
  if (demand != demand_seen_) {
    demand_seen_ = demand;
    demand_changed_at_ = now;
  }
  return demand_changed_at_ && (now < *demand_changed_at_ || now - *demand_changed_at_ < 2s);
}

// Without a live reader a frame is due on request, as the first one, or a second after the last
// one published. A camera at 30 frames a second then costs about one copy a second.
bool SharedRing::due(Clock::time_point now) {
  if (live_present(now)) return true;
  return word(base_ + kFreshRequestAt).load(std::memory_order_acquire) != 0 || !published_at_ ||
         now - *published_at_ >= 1s;
}

WriteOutcome SharedRing::write(const types::Frame& frame, types::Publish when, Clock::time_point now) {
  // The new frame replaces a held one, which would be out of date by now.
  held_.reset();
  const std::uint32_t sequence = latest_sequence() + 1;
  const std::uint32_t count = word(base_ + kWriteCountAt).fetch_add(1, std::memory_order_acq_rel) + 1;
  if (when == types::Publish::when_due && !due(now)) {
    // The sequence moves on although no slot was filled, so waiters learn that the camera is
    // delivering.
    offer(sequence);
    // Tells hold to keep the frame, so that flush can publish it as soon as it is due.
    pending_ = true;
    return WriteOutcome::deferred;
  }
  WriteOutcome outcome = publish(frame, sequence, count, now);
  pending_ = outcome == WriteOutcome::deferred;
  return outcome;
}

WriteOutcome SharedRing::flush(Clock::time_point now) {
  if (!held_ || !due(now)) return WriteOutcome::deferred;
  types::SharedFrame frame = std::move(held_);
  // Emptied before publishing, so held_ is already clear if publish throws.
  held_.reset();
  // An error drops the frame: it would fail the same way again.
  WriteOutcome outcome = publish(*frame, latest_sequence() + 1, write_count(), now);
  if (outcome == WriteOutcome::deferred) {
    held_ = std::move(frame);
  } else {
    pending_ = false;
  }
  return outcome;
}

void SharedRing::hold(types::SharedFrame frame) {
  // After a frame that was written there is nothing to retry, and the one passed in is let go.
  if (pending_) held_ = std::move(frame);
}

WriteOutcome SharedRing::publish(const types::Frame& frame, std::uint32_t sequence, std::uint32_t count,
                                 Clock::time_point now) {
  // A frame larger than a slot travels as an RGB8 preview that fits.
  std::vector<std::uint8_t> preview;
  std::uint32_t width = frame.width, height = frame.height, format = frame.pixel_format;
  const bool reduced = frame.data.size() > capacity_;
  if (reduced) {
    const double pixels = static_cast<double>(frame.width) * static_cast<double>(frame.height);
    // Shrinks both sides alike until three bytes a pixel fit. For 4000 x 3000 and a capacity of
    // 3,000,000 the scale is the root of 12, about 3.46, which gives 1154 x 866, or 2,998,092
    // bytes. The lower limit of 1 keeps a small frame with wide pixels from being enlarged.
    const double scale = std::max(1.0, std::sqrt(pixels * 3.0 / static_cast<double>(capacity_)));
    auto side = [&](std::uint32_t full) {
      double v = std::floor(static_cast<double>(full) / scale);
      return static_cast<std::uint32_t>(std::clamp(v, 1.0, 4294967295.0));
    };
    frame::Preview p = frame::preview_rgba(frame, side(frame.width), side(frame.height), reduce_with_);
    preview.resize(p.rgba.size() / 4 * 3);
    // Leaves out the alpha byte: four bytes in, three out.
    for (std::size_t i = 0, o = 0; i + 3 < p.rgba.size(); i += 4, o += 3) {
      preview[o] = p.rgba[i], preview[o + 1] = p.rgba[i + 1], preview[o + 2] = p.rgba[i + 2];
    }
    // Still possible for a very thin picture, whose short side is held at one pixel while the long
    // side shrinks too little.
    if (preview.size() > capacity_) {
      throw Error(fmt::format("frame preview exceeds shared-memory capacity ({} bytes)", capacity_));
    }
    width = p.width, height = p.height, format = kRgb8;
  }
  const std::uint8_t* data = reduced ? preview.data() : frame.data.data();
  const std::size_t length = reduced ? preview.size() : frame.data.size();

  const bool live = live_present(now);
  std::byte* slot = nullptr;
  // Free slots are tried first, so an unread frame is overwritten only when no free one was found.
  for (std::uint32_t from : {kFree, kPublished}) {
    for (int i = 0; i < 3 && !slot; ++i) {
      std::byte* s = base_ + kHeaderBytes + static_cast<std::size_t>(i) * (kSlotHeaderBytes + capacity_);
      // Set anew for each slot, because a failed exchange overwrites it with the state it found.
      std::uint32_t expected = from;
      // Acquire pairs with the reader's release to kFree, so the reader's copy is finished before
      // these bytes change.
      if (word(s + kStateAt).compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
        slot = s;
        // Overwriting a frame nobody took loses it for a watching reader.
        if (from == kPublished && live) word(base_ + kDroppedAt).fetch_add(1, std::memory_order_acq_rel);
      }
    }
    if (slot) break;
  }
  if (!slot) {
    if (live) word(base_ + kDroppedAt).fetch_add(1, std::memory_order_acq_rel);
    // Announced all the same; the frame itself waits for hold and flush.
    offer(sequence);
    return WriteOutcome::deferred;
  }
  // Cleared only once a slot is claimed, so a request outlives a deferred frame.
  word(base_ + kFreshRequestAt).store(0, std::memory_order_release);
  put<std::uint32_t>(slot + kSequenceAt, sequence);
  put<std::uint64_t>(slot + kFrameIdAt, frame.frame_id);
  put<std::uint32_t>(slot + kWidthAt, width);
  put<std::uint32_t>(slot + kHeightAt, height);
  put<std::uint32_t>(slot + kPixelFormatAt, format);
  // Fits 32 bits, because length is at most the capacity, which is at most 268,435,456.
  put<std::uint32_t>(slot + kLengthAt, static_cast<std::uint32_t>(length));
  put<std::uint64_t>(slot + kTimestampAt, frame.timestamp_ns);
  put<std::uint32_t>(slot + kIsPreviewAt, reduced ? 1 : 0);
  put<std::uint32_t>(slot + kSourceWidthAt, frame.width);
  put<std::uint32_t>(slot + kSourceHeightAt, frame.height);
  put<std::uint32_t>(slot + kSourceFormatAt, frame.pixel_format);
  put<std::uint64_t>(slot + kPublishedAt, unix_ms_now());
  put<std::uint32_t>(slot + kSlotWriteCountAt, count);
  if (length > 0) std::memcpy(slot + kSlotHeaderBytes, data, length);
  // Must be the last store to the slot: the release makes the fields and bytes above visible to
  // whoever acquires the published state.
  word(slot + kStateAt).store(kPublished, std::memory_order_release);
  // Comes after the state change, so a reader that wakes finds the frame already there.
  offer(sequence);
  published_at_ = now;
  return reduced ? WriteOutcome::downscaled : WriteOutcome::written;
}

// ---- the reader ---------------------------------------------------------------------------

std::optional<Taken> SharedRing::take_into(types::Frame& frame, Reader reader) {
  // Counted even when no frame is found, so the writer learns of a watching reader before it
  // publishes for it.
  if (reader == Reader::live) word(base_ + kLiveDemandAt).fetch_add(1, std::memory_order_acq_rel);
  std::byte* kept = nullptr;
  for (int i = 0; i < 3; ++i) {
    std::byte* s = base_ + kHeaderBytes + static_cast<std::size_t>(i) * (kSlotHeaderBytes + capacity_);
    std::uint32_t expected = kPublished;
    if (!word(s + kStateAt).compare_exchange_strong(expected, kReading, std::memory_order_acquire)) continue;
    // The distance is taken modulo 2^32: sequence 2 against 4294967295 is 3 ahead and wins, while
    // 5 against 7 gives 4294967294 and loses.
    if (kept && !newer_or_same(get<std::uint32_t>(s + kSequenceAt), get<std::uint32_t>(kept + kSequenceAt))) {
      word(s + kStateAt).store(kFree, std::memory_order_release);  // an older frame is never delivered
      continue;
    }
    // The older slot goes back only when a newer one is in hand, so the reader does not lose both
    // to the writer.
    if (kept) word(kept + kStateAt).store(kFree, std::memory_order_release);
    kept = s;
  }
  if (!kept) return std::nullopt;
  const auto length = get<std::uint32_t>(kept + kLengthAt);
  // The length comes from shared memory, so it is checked before it sizes a buffer or a copy. The
  // slot is freed first, or the writer would lose it for good.
  if (length > capacity_) {
    word(kept + kStateAt).store(kFree, std::memory_order_release);
    throw Error("corrupt ring frame length");
  }
  // The caller's frame is changed only from here on; with no published slot or a bad length it
  // stays as it was.
  frame.frame_id = get<std::uint64_t>(kept + kFrameIdAt);
  frame.timestamp_ns = get<std::uint64_t>(kept + kTimestampAt);
  frame.width = get<std::uint32_t>(kept + kWidthAt);
  frame.height = get<std::uint32_t>(kept + kHeightAt);
  frame.pixel_format = get<std::uint32_t>(kept + kPixelFormatAt);
  // Only grows the buffer: the bytes are overwritten just below.
  frame.data.resize(length);
  if (length > 0) std::memcpy(frame.data.data(), kept + kSlotHeaderBytes, length);
  if (get<std::uint32_t>(kept + kIsPreviewAt) != 0) {
    last_preview_of_ = SourceFrame{get<std::uint32_t>(kept + kSourceWidthAt), get<std::uint32_t>(kept + kSourceHeightAt),
                                   get<std::uint32_t>(kept + kSourceFormatAt)};
  } else {
    last_preview_of_.reset();
  }
  last_sequence_ = get<std::uint32_t>(kept + kSequenceAt);
  // Copied out before the release below, after which the writer may overwrite the slot at once.
  Taken taken{get<std::uint64_t>(kept + kPublishedAt), get<std::uint32_t>(kept + kSlotWriteCountAt)};
  word(kept + kStateAt).store(kFree, std::memory_order_release);
  return taken;
}

// ---- housekeeping -------------------------------------------------------------------------

void sweep(const fs::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  // A folder that cannot be opened leaves nothing to sweep, and no error is raised.
  if (!handle) return;
  std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, ::closedir);
  while (dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (!utf8::is_valid(name) || !name.starts_with("worker-") || !name.ends_with(".shm")) continue;
    // A live ring's owner holds its lock; a dead one's file is free to take.
    (void)statefile::remove_unheld(dir / std::string(name));
  }
}

std::string_view backing() {
  if (std::getenv("RUDIVEDAVA_RING_FILE_TEST")) return "file";
  // Makes a small segment and lets it go again at once. create may still turn to a file when a
  // full-sized ring does not fit.
  return make_segment(4096) ? "posix-shm" : "file";
}

}  // namespace rudivedava::shared_memory
