/*
 * Exercises a shared memory ring that hands camera frames from a writer to a reader through three
 * slots. Most tests play both ends in one process and pass explicit times to write and flush, so
 * the pacing rules are checked without sleeping. Others change header or slot fields through the
 * backing file to reach states that are hard to time, and the last two run a real worker process.
 * Frames come from fill(), whose bytes follow from the id, so whole() can detect a torn or mixed
 * frame.
 */
#include "shared_memory/ring.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "resources/buffers/buffers.hpp"
#include "shared_memory/pattern.hpp"
#include "sys/fd.hpp"

namespace rudivedava::shared_memory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rdv_fixtures::error_of;
using Clock = SharedRing::Clock;

// The smallest capacity a ring accepts, so a frame of 64 by 64 bytes exactly fills a slot.
constexpr std::uint64_t C = 4096;
constexpr std::uint32_t kMono8 = 0x01080001;

types::Frame mono(std::uint64_t id, std::uint32_t width, std::uint32_t height) {
  types::Frame f;
  rdv_ring_test::fill(f, id, width, height);
  return f;
}

// A file-backed ring whose bytes a test can change through the file.
struct FileRing {
  rdv_fixtures::TempDir dir;
  // Must come before the ring, because create() looks at this variable to choose a file as its
  // backing. Members are destroyed in reverse order, so the ring goes while its directory still
  // exists.
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_RING_FILE_TEST", "1"};
  SharedRing ring = SharedRing::create(dir.path(), C);
  sys::Fd raw{::open(ring.file()->c_str(), O_RDWR | O_CLOEXEC)};

  // Overwrites four bytes at an offset of the file. The ring maps the same file, so it sees the
  // new value as if another process had stored it.
  void poke(std::size_t offset, std::uint32_t value) { sys::pwrite_all(raw.get(), &value, 4, static_cast<off_t>(offset)); }
  // Offset of a slot: a 64-byte ring header, then slots of a 128-byte header plus C data bytes.
  // Slots 0, 1 and 2 start at 64, 4288 and 8512.
  static std::size_t slot(int i) { return 64 + static_cast<std::size_t>(i) * (128 + C); }
};

TEST(SharedRing, CapacityBounds) {
  rdv_fixtures::TempDir dir;
  // 4095, 4097 and 4100 are not multiples of 64. 268435520 is aligned but 64 over the maximum, and
  // 0 is aligned but below the minimum.
  for (std::uint64_t bad : {4095ull, 4097ull, 4100ull, 268435520ull, 0ull}) {
    EXPECT_EQ(error_of([&] { (void)SharedRing::create(dir.path(), bad); }),
              "ring capacity must be aligned to 64 bytes, 4096..268435456")
        << bad;
  }
  EXPECT_EQ(SharedRing::create(dir.path(), 4096).capacity(), 4096u);
  // A segment is sized, not filled: the largest ring costs nothing until written.
  EXPECT_EQ(SharedRing::create(dir.path(), 268435456).capacity(), 268435456u);
}

TEST(SharedRing, RegionChecks) {
  rdv_fixtures::TempDir dir;
  // Writes a file with a ring's magic and capacity in its first 16 bytes and zeros after them.
  // Each call overwrites the same path, so a region has to be opened before the next one is made.
  auto region = [&](std::size_t length, char last_magic = '4') {
    std::string bytes(length, '\0');
    std::string magic = "RDVARNG";
    magic += last_magic;
    // Copies no more than the region holds, so that very short lengths stay within the buffer.
    std::memcpy(bytes.data(), magic.data(), std::min<std::size_t>(8, length));
    std::uint64_t capacity = C;
    if (length >= 16) std::memcpy(bytes.data() + 8, &capacity, 8);
    fs::path p = dir / "region";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p;
  };
  EXPECT_EQ(SharedRing::open_path(region(ring_bytes(C))).capacity(), C);
  // Magic and capacity are right here; the single missing byte at the end is what breaks the
  // layout.
  EXPECT_EQ(error_of([&] { (void)SharedRing::open_path(region(ring_bytes(C) - 1)); }), "invalid shared ring layout");
  // One byte less than the 64-byte header.
  EXPECT_EQ(error_of([&] { (void)SharedRing::open_path(region(63)); }), "truncated shared ring");
  EXPECT_EQ(error_of([&] { (void)SharedRing::open_path(region(ring_bytes(C), '5')); }), "shared ring version mismatch");
  // The target is a valid ring, so the refusal is about the link itself.
  fs::create_symlink(region(ring_bytes(C)), dir / "link");
  EXPECT_EQ(error_of([&] { (void)SharedRing::open_path(dir / "link"); }), "ring must be a regular file");
  // Standard error is an open descriptor and is refused all the same; a ring is passed on
  // descriptor 3 or above.
  EXPECT_EQ(error_of([] { (void)SharedRing::open_fd(2); }), "invalid shared ring descriptor");
  EXPECT_EQ(error_of([] { (void)SharedRing::open_fd(1000); }), "invalid shared ring descriptor");
  // Text that is not a number, or does not fit, gets the parser's reason appended. -1 parses as a
  // number and fails afterwards as a descriptor, so its message has no reason.
  struct Arg {
    std::string_view text;
    std::string_view expected;
  } args[] = {
      {"fd:", "invalid shared ring descriptor: cannot parse integer from empty string"},
      {"fd:3x", "invalid shared ring descriptor: invalid digit found in string"},
      {"fd:99999999999", "invalid shared ring descriptor: number too large to fit in target type"},
      {"fd:-99999999999", "invalid shared ring descriptor: number too small to fit in target type"},
      {"fd:-1", "invalid shared ring descriptor"},
  };
  for (const auto& a : args) EXPECT_EQ(error_of([&] { (void)SharedRing::open_argument(a.text); }), a.expected);
}

TEST(SharedRing, WholeFramesAndPreviews) {
  rdv_fixtures::TempDir dir;
  SharedRing writer = SharedRing::create(dir.path(), C);
  SharedRing reader = writer.share();
  types::Frame out;
  EXPECT_FALSE(reader.take_into(out, Reader::occasional));  // empty ring

  EXPECT_EQ(writer.write(mono(1, 64, 64), types::Publish::now), WriteOutcome::written);  // exactly C bytes
  auto taken = reader.take_into(out, Reader::occasional);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(rdv_ring_test::whole(out));
  EXPECT_EQ(out.frame_id, 1u);
  EXPECT_EQ(taken->write_count, 1u);
  EXPECT_GT(taken->published_unix_ms, 0u);
  // A frame stored at full size leaves no preview source.
  EXPECT_FALSE(reader.last_preview_of());
  EXPECT_EQ(reader.last_sequence(), 1u);

  types::Frame big = mono(2, 241, 17);  // 4097 bytes: one more than a slot
  // The frame does not fit, so a smaller RGB picture is published in its place. Its bytes no
  // longer follow the test pattern, which is why the size and format are checked here and not
  // whole().
  EXPECT_EQ(writer.write(big, types::Publish::now), WriteOutcome::downscaled);
  ASSERT_TRUE(reader.take_into(out, Reader::occasional));
  EXPECT_EQ(out.pixel_format, kRgb8);
  EXPECT_EQ(out.data.size(), std::size_t{out.width} * out.height * 3);
  EXPECT_LE(out.data.size(), C);
  // The reader still learns the size and pixel format of the frame that the preview was made from.
  EXPECT_EQ(reader.last_preview_of(), (SourceFrame{241, 17, kMono8}));
  EXPECT_EQ(out.frame_id, 2u);
}

TEST(SharedRing, PublishesOncePerSecondWithoutALiveReader) {
  rdv_fixtures::TempDir dir;
  SharedRing writer = SharedRing::create(dir.path(), C);
  SharedRing reader = writer.share();
  const auto t0 = Clock::now();
  int published = 0;
  // The times are passed in, so 25 offers at 100 ms steps take no real waiting. Those with i = 0,
  // 10 and 20 are published and the others deferred.
  for (int i = 0; i < 25; ++i) {  // 2.4 s of frames at 10 per second
    if (writer.write(mono(i + 1, 16, 16), types::Publish::when_due, t0 + i * 100ms) != WriteOutcome::deferred)
      ++published;
  }
  EXPECT_EQ(published, 3);  // at 0, 1.0 and 2.0 s
  // The last offer, at 2.4 s, was deferred, so something newer than the published frame is
  // outstanding.
  EXPECT_TRUE(writer.pending());
  // Deferred frames advance the sequence and the write count too, which lets a reader notice an
  // offer that was not published.
  EXPECT_EQ(writer.latest_sequence(), 25u);
  EXPECT_EQ(writer.write_count(), 25u);
  EXPECT_EQ(writer.dropped_frames(), 0u);  // unread frames overwritten, but nobody was watching

  // A live read makes every frame due for two seconds, and overwriting an
  // untaken frame now counts as dropped.
  types::Frame out;
  ASSERT_TRUE(reader.take_into(out, Reader::live));
  // The times jump ahead of the real clock, and the two seconds of live reading are seen to run
  // from the writes: offers from t1 to t1 + 1.8 s go through.
  const auto t1 = t0 + 3s;
  for (int i = 0; i < 19; ++i) {
    EXPECT_NE(writer.write(mono(100 + i, 16, 16), types::Publish::when_due, t1 + i * 100ms), WriteOutcome::deferred)
        << i;
  }
  EXPECT_EQ(writer.dropped_frames(), 16u);  // three free slots, then every write overwrote one
  // At t1 + 2.1 s the live period is over, and the last publication was 300 ms ago, so the limit
  // of one per second applies again.
  EXPECT_EQ(writer.write(mono(200, 16, 16), types::Publish::when_due, t1 + 2100ms), WriteOutcome::deferred);

  // A fresh request is answered by the next frame.
  reader.request_fresh();
  // Only 400 ms after the last publication, so the request alone makes this frame due. It is used
  // up at once: the next offer is deferred.
  EXPECT_EQ(writer.write(mono(201, 16, 16), types::Publish::when_due, t1 + 2200ms), WriteOutcome::written);
  EXPECT_EQ(writer.write(mono(202, 16, 16), types::Publish::when_due, t1 + 2300ms), WriteOutcome::deferred);
}

TEST(SharedRing, TakesTheNewestAcrossTheSequenceWrap) {
  FileRing f;
  SharedRing reader = f.ring.share();
  // Sets the counter two steps before zero, so the two writes below fall on either side of the
  // wrap.
  f.poke(16, 0xFFFFFFFEu);  // latest_sequence
  EXPECT_EQ(f.ring.write(mono(1, 16, 16), types::Publish::now), WriteOutcome::written);  // sequence 4294967295
  EXPECT_EQ(f.ring.write(mono(2, 16, 16), types::Publish::now), WriteOutcome::written);  // sequence 0
  types::Frame out;
  ASSERT_TRUE(reader.take_into(out, Reader::occasional));
  // Frame 2 has sequence 0 and frame 1 the largest possible value. A plain greater-than comparison
  // would deliver the older frame.
  EXPECT_EQ(out.frame_id, 2u);
  EXPECT_EQ(reader.last_sequence(), 0u);
  EXPECT_FALSE(reader.take_into(out, Reader::occasional));  // the older one was freed, not delivered later
}

// A reader sleeps on the sequence word until a frame is offered: through a
// second mapping of the same file, as a session maps a worker's ring, so the
// wake must reach another process's mapping, not only this one's address.
TEST(SharedRing, AReaderSleepsUntilAFrameIsOffered) {
  FileRing f;
  SharedRing reader = SharedRing::open_path(*f.ring.file());
  const auto elapsed = [](auto&& body) {
    const auto start = Clock::now();
    body();
    return Clock::now() - start;
  };
  f.ring.write(mono(1, 16, 16), types::Publish::now);
  const std::uint32_t seen = reader.latest_sequence();

  // Already moved on: no sleep.
  EXPECT_LT(elapsed([&] { EXPECT_EQ(reader.wait_sequence(seen - 1, 10s, {}), seen); }), 1s);
  // Nothing offered: back after the span with what it saw.
  EXPECT_GE(elapsed([&] { EXPECT_EQ(reader.wait_sequence(seen, 30ms, {}), seen); }), 30ms);

  // Offered (published or deferred alike) while it sleeps: woken at once.
  for (types::Publish when : {types::Publish::now, types::Publish::when_due}) {
    // Taken before the writer thread starts, so the expected value is exactly one higher. The
    // thread is joined at the end of each pass, which keeps its write out of the next one.
    const std::uint32_t before = reader.latest_sequence();
    std::jthread writer([&] {
      std::this_thread::sleep_for(50ms);
      f.ring.write(mono(2, 16, 16), when);
    });
    // The limit of 10 s is half the wait of 20 s, so passing it shows a wake-up and not a timeout,
    // with room for a slow machine.
    EXPECT_LT(elapsed([&] { EXPECT_EQ(reader.wait_sequence(before, 20s, {}), before + 1); }), 10s);
  }

  // A stop ends the sleep.
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const std::uint32_t now = reader.latest_sequence();
  // After a stop the sequence comes back unchanged; a caller tells the stop from a new frame by
  // the value.
  EXPECT_LT(elapsed([&] { EXPECT_EQ(reader.wait_sequence(now, 20s, stop.get_token()), now); }), 10s);
}

// The sequence runs as follows: the write of frame 1 takes 1, the deferred write 2, the flush that
// finds no free slot 3 and the successful flush 4. The flush at 200 ms is not due, so it makes no
// attempt and takes no number.
TEST(SharedRing, HeldFramesAndBusySlots) {
  FileRing f;
  EXPECT_EQ(f.ring.flush(), WriteOutcome::deferred);  // nothing held
  const auto t0 = Clock::now();
  ASSERT_EQ(f.ring.write(mono(1, 16, 16), types::Publish::when_due, t0), WriteOutcome::written);
  ASSERT_EQ(f.ring.write(mono(2, 16, 16), types::Publish::when_due, t0 + 100ms), WriteOutcome::deferred);
  // Keeps the deferred frame with the ring, so that a later flush can publish it without a new
  // offer from the camera.
  f.ring.hold(types::share(mono(2, 16, 16)));
  EXPECT_EQ(f.ring.flush(t0 + 200ms), WriteOutcome::deferred);  // not due yet
  EXPECT_TRUE(f.ring.holds_frame());
  // Every slot being written or read: the frame stays held.
  for (int i = 0; i < 3; ++i) f.poke(FileRing::slot(i), 3);
  // The frame is due now, more than a second after the first one, so the busy slots alone hold it
  // back.
  EXPECT_EQ(f.ring.flush(t0 + 1100ms), WriteOutcome::deferred);
  EXPECT_TRUE(f.ring.holds_frame());
  // Marks the slots free again. This also discards frame 1, which had not been read, so frame 2 is
  // the one left to take.
  for (int i = 0; i < 3; ++i) f.poke(FileRing::slot(i), 0);
  EXPECT_EQ(f.ring.flush(t0 + 1200ms), WriteOutcome::written);
  EXPECT_FALSE(f.ring.holds_frame());
  EXPECT_FALSE(f.ring.pending());
  types::Frame out;
  SharedRing reader = f.ring.share();
  ASSERT_TRUE(reader.take_into(out, Reader::occasional));
  EXPECT_EQ(out.frame_id, 2u);
  EXPECT_EQ(reader.last_sequence(), 4u);  // each attempt to publish takes the next sequence
}

TEST(SharedRing, CorruptLengthFreesTheSlot) {
  FileRing f;
  SharedRing reader = f.ring.share();
  ASSERT_EQ(f.ring.write(mono(1, 16, 16), types::Publish::now), WriteOutcome::written);
  // The length field lies 28 bytes into the slot. The value is one more than a slot can hold, so a
  // reader that trusted it would run past the slot's data.
  f.poke(FileRing::slot(0) + 28, C + 1);
  types::Frame out;
  EXPECT_EQ(error_of([&] { (void)reader.take_into(out, Reader::occasional); }), "corrupt ring frame length");
  // The failed read has released the slot: the second attempt finds nothing instead of reporting
  // the same error again, and the slot can be written once more.
  EXPECT_FALSE(reader.take_into(out, Reader::occasional));
  ASSERT_EQ(f.ring.write(mono(2, 16, 16), types::Publish::now), WriteOutcome::written);
  ASSERT_TRUE(reader.take_into(out, Reader::occasional));
  EXPECT_TRUE(rdv_ring_test::whole(out));
}

TEST(SharedRing, BackingsAndTheWorkerArgument) {
  rdv_fixtures::TempDir dir;
  {
    process::Command cmd;
    // A lease variable left over in the command's environment must not reach the child when this
    // ring has no lease. pass_to removes it and keeps the other entry.
    cmd.env = {"A=1", "RUDIVEDAVA_BUFFER_LEASE=/stale"};
    SharedRing ring = SharedRing::create(dir.path(), C);
    ring.pass_to(cmd);
    ASSERT_TRUE(ring.descriptor());
    EXPECT_GE(*ring.descriptor(), 3);
    EXPECT_EQ(cmd.args, std::vector<std::string>{"fd:" + std::to_string(*ring.descriptor())});
    EXPECT_EQ(cmd.env, std::vector<std::string>{"A=1"});
    EXPECT_EQ(backing(), "posix-shm");
    // The segment is handed over by descriptor, so no file appears in the directory.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_RING_FILE_TEST", "1");
  EXPECT_EQ(backing(), "file");
  fs::path file;
  {
    SharedRing ring = SharedRing::create(dir.path(), C);
    ASSERT_TRUE(ring.file());
    file = *ring.file();
    EXPECT_EQ(file.parent_path(), dir.path());
    EXPECT_TRUE(file.filename().string().starts_with("worker-"));
    EXPECT_EQ(file.extension(), ".shm");
    EXPECT_EQ(fs::file_size(file), ring_bytes(C));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    process::Command cmd;
    ring.pass_to(cmd);
    EXPECT_EQ(cmd.args, std::vector<std::string>{file.string()});
    // The worker's end maps the same bytes; dropping it removes nothing.
    {
      // Opened by path, this end does not own the file: its destruction leaves the file in place,
      // and the frame it wrote stays readable through the owner.
      SharedRing worker = SharedRing::open_argument(file.string());
      worker.write(mono(9, 8, 8), types::Publish::now);
    }
    EXPECT_TRUE(fs::exists(file));
    types::Frame out;
    ASSERT_TRUE(ring.take_into(out, Reader::occasional));
    EXPECT_EQ(out.frame_id, 9u);
  }
  EXPECT_FALSE(fs::exists(file));  // the owner's drop removes its file
}

TEST(SharedRing, LeaseRules) {
  rdv_fixtures::TempDir dir;
  // Makes a lease of the given size on a newly created file of its own, handing over the open
  // descriptor.
  auto lease = [&](std::uint64_t bytes) {
    fs::path p = dir / ("lease-" + std::to_string(bytes) + ".json");
    sys::Fd fd(::open(p.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
    return std::make_shared<resources::buffers::Lease>(p, bytes, std::move(fd), std::vector<std::string>{});
  };
  SharedRing ring = SharedRing::create(dir.path(), C);
  EXPECT_EQ(error_of([&] { ring.attach_lease(lease(ring_bytes(C) - 1)); }),
            "camera buffer reservation does not match its allocation");
  {
    SharedRing other = ring.share();
    // A second handle on the mapping is enough to refuse a lease. It is dropped at the end of the
    // block, so the attempt below can succeed.
    EXPECT_EQ(error_of([&] { ring.attach_lease(lease(ring_bytes(C))); }), "camera buffer was shared before reservation");
  }
  auto good = lease(ring_bytes(C));
  ring.attach_lease(good);
  EXPECT_EQ(error_of([&] { ring.attach_lease(lease(ring_bytes(C))); }), "camera buffer already has a reservation");
  process::Command cmd;
  ring.pass_to(cmd);
  // The lease's path is added to the child's environment next to the ring argument.
  EXPECT_EQ(cmd.env, std::vector<std::string>{"RUDIVEDAVA_BUFFER_LEASE=" + good->path().string()});
  // A weak pointer observes the lease without keeping it alive. After good is reset, the ring
  // holds the last reference, and destroying the ring has to release it.
  std::weak_ptr<resources::buffers::Lease> watch = good;
  good.reset();
  EXPECT_FALSE(watch.expired());  // the mapping keeps it
  { SharedRing gone = std::move(ring); }
  EXPECT_TRUE(watch.expired());
}

TEST(SharedRing, HeadroomMessage) {
  // Three slots of 16 MiB make 48 MiB, and the headers are too small to show in one decimal place.
  Error e = headroom_error("/runtime", 100u << 20, ring_bytes(16u << 20));
  EXPECT_EQ(e.text(),
            "storage full: /runtime has 100.0 MiB free; a camera frame ring needs 48.0 MiB plus 512.0 MiB kept as "
            "disk headroom. Free disk space or lower RUDIVEDAVA_FRAME_BYTES.");
  EXPECT_EQ(e.category(), Category::storage_full);
}

TEST(SharedRing, SweepRemovesOnlyRingsNobodyHolds) {
  rdv_fixtures::TempDir dir;
  sweep(dir / "missing");  // nothing to do, nothing thrown
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_RING_FILE_TEST", "1");
  SharedRing live = SharedRing::create(dir.path(), C);
  // Has the name of a ring file but no process holding it, so the sweep removes it whatever its
  // content.
  std::ofstream(dir / "worker-0123.shm") << "dead";
  std::ofstream(dir / "worker-4567.new") << "being made";
  std::ofstream(dir / "other.shm") << "not ours";

  // A ring whose owner was killed: its file stays behind, unlocked.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child makes a ring, sends its path through the pipe and sleeps until killed. SIGKILL runs
  // no destructors, so the file is left as it would be after a crash.
  if (child == 0) {
    ::close(report[0]);
    SharedRing orphan = SharedRing::create(dir.path(), C);
    std::string path = orphan.file()->string() + "\n";
    (void)::write(report[1], path.data(), path.size());
    for (;;) ::pause();
  }
  ::close(report[1]);
  std::string orphan;
  char c;
  while (::read(report[0], &c, 1) == 1 && c != '\n') orphan += c;
  ::close(report[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for by now, so the system has dropped its descriptors and the locks
  // that went with them.
  ASSERT_TRUE(fs::exists(orphan));

  sweep(dir.path());
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(dir / "worker-0123.shm"));
  EXPECT_TRUE(fs::exists(*live.file()));
  EXPECT_TRUE(fs::exists(dir / "worker-4567.new"));
  EXPECT_TRUE(fs::exists(dir / "other.shm"));
}

// The session's side of a real worker process: the ring goes to the child
// through pass_to, the child publishes checksummed frames as fast as it
// can while the reader takes them, and the stop word ends it.
void run_worker_exchange(bool file_backed) {
  rdv_fixtures::TempDir dir;
  // Optional, so that the variable is set for the file case only. It stands outside the if so that
  // it lasts to the end of the function.
  std::optional<rdv_fixtures::ScopedEnv> env;
  if (file_backed) env.emplace("RUDIVEDAVA_RING_FILE_TEST", "1");
  // Slots of 1 MiB take a frame of 640 by 480, which is 307200 bytes, without reducing it, so
  // whole() applies to each frame taken.
  SharedRing ring = SharedRing::create(dir.path(), 1 << 20);
  process::Command cmd;
  cmd.program = RDV_RING_WORKER;
  cmd.out = process::Stdio::pipe;
  ring.pass_to(cmd);
  // Added after pass_to, which puts the ring argument ahead of the width and height.
  cmd.arg("640").arg("480");
  process::Child child = process::spawn(cmd);

  types::Frame out;
  int taken = 0, torn = 0;
  std::uint64_t last_id = 0;
  bool ordered = true;
  const auto end = Clock::now() + 10s;
  // The deadline keeps a worker that publishes nothing from hanging the test; the count of 300 is
  // checked afterwards.
  while (taken < 300 && Clock::now() < end) {
    if (!ring.take_into(out, Reader::live)) {
      std::this_thread::yield();
      continue;
    }
    ++taken;
    if (!rdv_ring_test::whole(out)) ++torn;
    // Ids may skip, since unread frames are overwritten, but they must not repeat or go back.
    if (out.frame_id <= last_id) ordered = false;
    last_id = out.frame_id;
  }
  // Tells the worker to stop. It has to come before the read loop, which ends only when the
  // worker's end of the pipe is closed.
  ring.close();
  std::string text;
  char buf[256];
  // The output is drained before wait(), because a worker blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(child.out.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_EQ(taken, 300);
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(ordered);
  EXPECT_NE(text.find("offered="), std::string::npos) << text;
  // Each frame taken was written first, so the writes are at least as many; the reader may have
  // missed some.
  EXPECT_GE(ring.write_count(), static_cast<std::uint32_t>(taken));
}

// The same exchange runs over both backings, which differ in how the child finds the ring: by an
// inherited descriptor here and by a file path below.
TEST(SharedRingProcess, WorkerPublishesThroughASegment) { run_worker_exchange(false); }
TEST(SharedRingProcess, WorkerPublishesThroughAFile) { run_worker_exchange(true); }

}  // namespace
}  // namespace rudivedava::shared_memory
