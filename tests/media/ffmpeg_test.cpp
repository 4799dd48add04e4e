// Real ffmpeg and ffprobe: clips made with lavfi, streams over loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "error/error.hpp"
#include "fixtures/ffmpeg.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "media/backend.hpp"
#include "media/decoder.hpp"
#include "media/error_of.hpp"
#include "media/forward/forwarder.hpp"
#include "media/open.hpp"
#include "media/probes.hpp"
#include "media/program.hpp"
#include "storage/writer.hpp"

using namespace rudivedava;
using namespace rudivedava::media;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The standard output of a shell pipeline.
std::string shell(const std::string& command) { return rdv_fixtures::run_shell(command).out; }

fs::path make_clip(const fs::path& dir, const std::string& name, int frames, const char* size = "160x120") {
  fs::path p = dir / name;
  auto made = rdv_fixtures::lavfi(p, "testsrc=size=" + std::string(size) + ":rate=25", frames, {"-pix_fmt", "yuv420p"});
  EXPECT_EQ(made.status, 0) << made.err;
  return p;
}

// A background ffmpeg, killed when the test ends.
struct Peer {
  Child child;
  explicit Peer(std::vector<std::string> args) {
    Command c = ffmpeg_command(ffmpeg_path(nullptr)->path.string());
    c.args = std::move(args);
    c.out = Stdio::null;
    c.err = Stdio::null;
    child = spawn(c);
  }
  void end() {
    child.kill();
    child.wait();
  }
};

int free_port() {
  static int next = 20000 + (getpid() % 20000);
  return next++;
}

// Waits until some process listens on the TCP port (read from /proc/net/tcp,
// so the listener's one accepted connection is not used up by the check).
bool wait_listening(int port, std::chrono::milliseconds patience = std::chrono::milliseconds(10000)) {
  char want[16];
  std::snprintf(want, sizeof want, ":%04X", port);
  return rdv_fixtures::wait_for(
      [&] {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        while (std::getline(tcp, line)) {
          std::istringstream fields(line);
          std::string slot, local, remote, state;
          fields >> slot >> local >> remote >> state;
          if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
        }
        return false;
      },
      patience);
}

std::string probe(const fs::path& file, const std::string& entries) {
  return shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
             " -of default=nw=1:nk=1 '" + file.string() + "'");
}

}  // namespace

// The tests below change these variables too; the fixture puts them back.
class MediaFfmpeg : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir dir{"rdv-media"};
  rdv_fixtures::ScopedEnv cache{"RUDIVEDAVA_CACHE_DIR", (dir / "cache").string()};
  rdv_fixtures::ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", (dir / "state").string()};
  rdv_fixtures::ScopedEnv ffmpeg{"RUDIVEDAVA_FFMPEG", std::nullopt};
  Programs programs;

  // A payload that runs the system's ffmpeg; the script is also left in
  // the file "p".
  static constexpr const char* wrapper_script = "#!/bin/sh\nexec ffmpeg \"$@\"\n";
  std::shared_ptr<Payload> wrapper_payload() {
    const std::string script = wrapper_script;
    auto payload = std::make_shared<Payload>();
    payload->bytes.assign(script.begin(), script.end());
    std::ofstream(dir.path() / "p") << script;
    payload->sha256 = shell("sha256sum '" + (dir.path() / "p").string() + "' | cut -c1-64").substr(0, 64);
    return payload;
  }
};

TEST_F(MediaFfmpeg, TimedOutputAndLogTail) {
  auto exe = programs.ffmpeg_path();
  auto v = timed_output(exe->path.string(), {"-version"}, {}, 5s);
  EXPECT_TRUE(v.success);
  EXPECT_NE(v.output.find("ffmpeg version"), std::string::npos);
  auto t0 = std::chrono::steady_clock::now();
  auto slow = timed_output("/bin/sleep", {"5"}, {}, 100ms);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_FALSE(slow.success);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  auto big = timed_output("/bin/sh", {"-c", "head -c 3145728 /dev/zero"}, {}, 5s);
  EXPECT_EQ(big.output.size(), 1048576u);
  Command c = ffmpeg_command("/bin/sh");
  c.args = {"-c", "head -c 20000 /dev/zero | tr '\\0' 'x' >&2"};
  c.err = Stdio::pipe;
  c.out = Stdio::null;
  auto child = spawn(c);
  auto log = std::make_shared<Log>();
  auto t = Log::collect(log, std::move(child.err));
  child.wait();
  t.join();
  EXPECT_EQ(log->bytes().size(), 16384u);
  rdv_fixtures::ScopedEnv token("RUDIVEDAVA_HUB_TOKEN", "secret");
  auto env = timed_output("/usr/bin/env", {}, {}, 5s);
  EXPECT_EQ(env.output.find("RUDIVEDAVA_HUB_TOKEN"), std::string::npos);
}

// A command that leaves a process of its own holding its output open does
// not keep the call (nor its reader threads) waiting for that process: the
// output written so far comes back after a bounded drain.
TEST_F(MediaFfmpeg, TimedOutputDoesNotWaitForAProcessHoldingItsPipes) {
  auto t0 = std::chrono::steady_clock::now();
  auto r = timed_output("/bin/sh", {"-c", "echo hi; sleep 600 & echo $! >&2"}, {}, 5s);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(r.success);
  ASSERT_TRUE(r.output.starts_with("hi\n")) << r.output;
  const pid_t holder = static_cast<pid_t>(std::stol(r.output.substr(3)));
  ASSERT_GT(holder, 0);
  ::kill(holder, SIGKILL);
  EXPECT_LT(took, 60s) << "waited for the process that held the pipes";
}

// The user's thread limit is the caller's to pass; the result stays within
// 1 and the limit (memory pressure may lower it further).
TEST(MediaThreads, TheLimitComesFromTheCaller) {
  for (unsigned limit : {1u, 2u, 3u}) {
    const unsigned n = ffmpeg_threads(limit);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, limit);
  }
  EXPECT_GE(ffmpeg_threads(), 1u);
}

TEST_F(MediaFfmpeg, TimedOutputFeedsInputWhileTheChildWrites) {
  // The child writes far more than a pipe holds before it reads its input,
  // which is itself more than a pipe holds: both sides must move at once.
  std::string input(1 << 20, 'i');
  auto r = timed_output("/bin/sh", {"-c", "head -c 524288 /dev/zero; wc -c"}, input, 20s);
  EXPECT_TRUE(r.success);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.output.size(), 524288u + 8u);
  EXPECT_TRUE(r.output.ends_with("1048576\n")) << r.output.substr(524288);
  // A child that never reads its input is still ended at the deadline.
  auto deaf = timed_output("/bin/sleep", {"30"}, input, 200ms);
  EXPECT_TRUE(deaf.timed_out);
}

TEST_F(MediaFfmpeg, PayloadIsExtractedVerifiedAndCleaned) {
  const std::string script = wrapper_script;
  auto payload = wrapper_payload();
  fs::create_directories(dir.path() / "cache" / "ffmpeg-00000000deadbeef");
  fs::create_directories(dir.path() / "cache" / "removed-1234");
  programs.configure_payload(payload);
  auto exe = programs.ffmpeg_path();
  fs::path expected = dir.path() / "cache" / ("ffmpeg-" + payload->sha256.substr(0, 16)) / "ffmpeg";
  EXPECT_EQ(exe->path, expected);
  ASSERT_TRUE(exe->probe_file);
  EXPECT_FALSE(fs::exists(dir.path() / "cache" / "ffmpeg-00000000deadbeef"));
  EXPECT_FALSE(fs::exists(dir.path() / "cache" / "removed-1234"));
  EXPECT_TRUE(timed_output(exe->path.string(), {"-version"}, {}, 5s).success);
  // Same size, one byte changed: the holder keeps it, a fresh start re-extracts.
  { std::ofstream(expected, std::ios::binary | std::ios::trunc) << std::string(script.size(), '#'); }
  EXPECT_EQ(programs.ffmpeg_path()->path, expected);
  programs.configure_payload(payload);
  auto again = programs.ffmpeg_path();
  std::ifstream in(again->path);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, script);
  // A cache that is not a directory sends the process to a temporary copy.
  programs.configure_payload(payload);
  setenv("RUDIVEDAVA_CACHE_DIR", (dir.path() / "p").c_str(), 1);
  fs::path temp;
  {
    auto t = programs.ffmpeg_path();
    EXPECT_TRUE(t->temp_dir);
    temp = *t->temp_dir;
    EXPECT_TRUE(fs::exists(t->path));
  }
  EXPECT_FALSE(fs::exists(temp));
  programs.configure_payload(nullptr);
  setenv("RUDIVEDAVA_FFMPEG", "", 1);
  EXPECT_EQ(error_of([&] { programs.ffmpeg_path(); }), "RUDIVEDAVA_FFMPEG must be an executable path");
  unsetenv("RUDIVEDAVA_FFMPEG");
}

// Each owner keeps its own choice; the cached copy's in-use lock is held
// while an owner (or a caller) keeps the copy and is released when both go.
TEST_F(MediaFfmpeg, OwnersShareNothingAndReleaseTheInUseLock) {
  auto payload = wrapper_payload();
  const fs::path lock_path = dir.path() / "cache" / ("ffmpeg-" + payload->sha256.substr(0, 16)) / "in-use.lock";
  auto exclusive_free = [&] {
    Fd probe(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
    if (!probe) return false;
    return ::flock(probe.get(), LOCK_EX | LOCK_NB) == 0;
  };

  auto bundled = std::make_unique<Programs>();
  bundled->configure_payload(payload);
  Programs plain;
  SharedExecutable copy = bundled->ffmpeg_path();
  EXPECT_EQ(copy->path, lock_path.parent_path() / "ffmpeg");
  EXPECT_NE(plain.ffmpeg_path()->path, copy->path) << "an owner without a payload saw another's";
  EXPECT_EQ(plain.payload(), nullptr);
  EXPECT_FALSE(exclusive_free());

  copy.reset();
  EXPECT_FALSE(exclusive_free()) << "the owner keeps its current copy";
  bundled.reset();
  EXPECT_TRUE(exclusive_free()) << "the in-use lock outlived its owner";

  // The process's owner lives in its settings and goes with them.
  {
    runtime::Settings settings(efficiency::HostFacts{}, std::nullopt);
    auto owned = programs_of(settings);
    EXPECT_EQ(owned, programs_of(settings));
    EXPECT_EQ(work_of(settings).programs, owned);
    owned->configure_payload(payload);
    owned->ffmpeg_path();
    owned.reset();
    EXPECT_FALSE(exclusive_free());
  }
  EXPECT_TRUE(exclusive_free()) << "the settings did not release their programs";
}

TEST_F(MediaFfmpeg, ProbeCacheSurvivesInTheFile) {
  auto exe = programs.ffmpeg_path();
  ASSERT_TRUE(exe->probe_file);
  EXPECT_TRUE(encoder_works(*exe, "libx264", 640, 480));
  EXPECT_FALSE(encoder_works(*exe, "h264_videotoolbox", 640, 480));
  auto p = load_probes(*exe);
  EXPECT_TRUE(p.encoders.at("libx264 yuv 640x480").works);
  EXPECT_TRUE(p.listing);
  // Another owner learns them from the file.
  Programs fresh;
  std::optional<Found> read;
  with_probes(*fresh.ffmpeg_path(), [&](Probes& q) {
    if (auto it = q.encoders.find("libx264 yuv 640x480"); it != q.encoders.end()) read = it->second;
  });
  EXPECT_TRUE(read && read->works);
  // A file of another boot counts as absent.
  p.boot = "another-boot";
  std::ofstream(*exe->probe_file) << serialize_probes(p);
  EXPECT_TRUE(load_probes(*exe).encoders.empty());
}

TEST_F(MediaFfmpeg, DecoderDeliversEveryFrameThenEnds) {
  auto clip = make_clip(dir.path(), "clip.mp4", 12);
  auto d = Decoder::spawn_with_output(clip.string(), 5s, {}, {});
  int frames = 0;
  while (frames < 100) {
    auto f = d->next_frame(5s);
    if (!f) {
      EXPECT_EQ(f.error().kind, types::FrameMissKind::ended);
      EXPECT_TRUE(is_stream_ended(f.error().error));
      EXPECT_EQ(f.error().error.text().rfind("media stream ended", 0), 0u) << f.error().error.text();
      break;
    }
    EXPECT_EQ(f->width, 160u);
    EXPECT_EQ(f->pixel_format, kRgb8);
    EXPECT_EQ(f->data.size(), 160u * 120 * 3);
    EXPECT_EQ(f->frame_id, static_cast<std::uint64_t>(frames + 1));
    ++frames;
  }
  EXPECT_EQ(frames, 12);
  EXPECT_TRUE(d->exited_cleanly());
  EXPECT_EQ(error_of([&] { Decoder::spawn_with_output(clip.string(), 0s, {}, {}); }),
            "media timeout must be positive and fit in the monotonic clock");
}

// A playlist or concat list saved as a media file would make FFmpeg read
// other files; it is refused and says why, while the segment itself plays.
TEST_F(MediaFfmpeg, ListsOfOtherFilesAreNotFollowed) {
  auto segment = make_clip(dir.path(), "seg.ts", 3);
  fs::create_directories(dir / "other");
  auto playlist = dir / "other" / "list.mp4";
  std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" << segment.string()
                          << "\n#EXT-X-ENDLIST\n";
  auto concat = dir / "list.mkv";
  std::ofstream(concat) << "ffconcat version 1.0\nfile seg.ts\n";
  for (const auto& [file, format] : {std::pair{playlist, "hls"}, std::pair{concat, "concat"}}) {
    auto d = Decoder::spawn_with_output(file.string(), 5s, {}, {});
    try {
      (void)types::take(d->next_frame(5s));
      ADD_FAILURE() << file << " was followed";
    } catch (const Error& e) {
      EXPECT_NE(e.text().find(file.string() + " names other files or addresses (" + format + " list)"), std::string::npos)
          << e.text();
      EXPECT_EQ(e.text().find("whitelist"), std::string::npos) << e.text();
    }
    try {
      open_url_with(file.string(), std::nullopt, 5s);
      ADD_FAILURE() << file << " opened as a camera";
    } catch (const Error& e) {
      EXPECT_NE(e.text().find("open the files it names directly"), std::string::npos) << e.text();
    }
  }
  auto plain = Decoder::spawn_with_output(segment.string(), 5s, {}, {});
  EXPECT_EQ(types::take(plain->next_frame(5s)).width, 160u);
}

TEST_F(MediaFfmpeg, OversizedAndDeepFramesAreRefused) {
  auto fake = dir.path() / "fake";
  struct Case {
    const char* header;
    const char* error;
  } cases[] = {{"P6 20000 20000 255\\n", "media frame exceeds 256 MiB limit"},
               {"P6 4 4 65535\\n", "unsupported PPM sample depth"},
               {"P5 4 4 255\\n", "FFmpeg emitted an unsupported image format"},
               {"P6 4 4 255\\nabc", "truncated FFmpeg RGB frame: failed to fill whole buffer"}};
  auto clip = make_clip(dir.path(), "c.mp4", 1);
  for (const auto& c : cases) {
    std::ofstream(fake) << "#!/bin/sh\nprintf '" << c.header << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    setenv("RUDIVEDAVA_FFMPEG", fake.c_str(), 1);
    auto d = Decoder::spawn_with_output(clip.string(), 5s, {"-hwaccel", "none"}, {});
    try {
      (void)types::take(d->next_frame(5s));
      ADD_FAILURE() << c.header;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.error);
    }
  }
  unsetenv("RUDIVEDAVA_FFMPEG");
}

// The images of a media file may change size; each frame the caller holds
// keeps its own size and bytes while the reader reads the next ones into
// storage it made ready beforehand.
TEST_F(MediaFfmpeg, FileFramesKeepTheirOwnStorage) {
  const int widths[] = {2, 2, 1, 1, 3};
  auto fake = dir.path() / "fake";
  std::string script = "#!/bin/sh\n";
  for (int id = 1; id <= 5; ++id) {
    script += "printf 'P6 " + std::to_string(widths[id - 1]) + " 1 255\\n";
    char byte[8];
    std::snprintf(byte, sizeof byte, "\\%03o", id);
    for (int b = 0; b < widths[id - 1] * 3; ++b) script += byte;
    script += "'\n";
  }
  std::ofstream(fake) << script;
  fs::permissions(fake, fs::perms::owner_all);
  setenv("RUDIVEDAVA_FFMPEG", fake.c_str(), 1);
  auto clip = make_clip(dir.path(), "c.mp4", 1);
  auto d = Decoder::spawn_with_output(clip.string(), 5s, {"-hwaccel", "none"}, {});
  std::vector<types::Frame> held;
  for (int i = 0; i < 5; ++i) held.push_back(types::take(d->next_frame(5s)));
  EXPECT_THROW((void)types::take(d->next_frame(1s)), Error);
  for (int id = 1; id <= 5; ++id) {
    const auto& f = held[id - 1];
    EXPECT_EQ(f.frame_id, static_cast<std::uint64_t>(id));
    EXPECT_EQ(f.width, static_cast<std::uint32_t>(widths[id - 1]));
    EXPECT_EQ(f.data, std::vector<std::uint8_t>(widths[id - 1] * 3, id)) << "frame " << id;
  }
  unsetenv("RUDIVEDAVA_FFMPEG");
}

// A live source that outruns its caller leaves the two newest images, each
// with its own size and bytes, although the storage of dropped ones is reused.
TEST_F(MediaFfmpeg, LiveSourceKeepsTheNewestFramesIntact) {
  auto fake = dir.path() / "fake";
  std::string script = "#!/bin/sh\n";
  for (int id = 1; id <= 7; ++id) {
    const int width = id < 7 ? 2 : 1;  // the last image is smaller
    script += "printf 'P6 " + std::to_string(width) + " 1 255\\n";
    char byte[8];
    std::snprintf(byte, sizeof byte, "\\%03o", id);
    for (int b = 0; b < width * 3; ++b) script += byte;
    script += "'\n";
  }
  std::ofstream(fake) << script;
  fs::permissions(fake, fs::perms::owner_all);
  setenv("RUDIVEDAVA_FFMPEG", fake.c_str(), 1);
  auto d = Decoder::spawn_with_output("udp://127.0.0.1:9", 5s, {"-hwaccel", "none"}, {});
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return d->ended(); }));
  auto sixth = types::take(d->next_frame(1s));
  auto seventh = types::take(d->next_frame(1s));
  EXPECT_EQ(sixth.frame_id, 6u);
  EXPECT_EQ(sixth.data, std::vector<std::uint8_t>(6, 6));
  EXPECT_EQ(seventh.frame_id, 7u);
  EXPECT_EQ(seventh.width, 1u);
  EXPECT_EQ(seventh.data, std::vector<std::uint8_t>(3, 7));
  auto third = d->next_frame(1s);
  ASSERT_FALSE(third) << "a third frame";
  EXPECT_EQ(third.error().kind, types::FrameMissKind::ended) << third.error().error.text();
  unsetenv("RUDIVEDAVA_FFMPEG");
}

TEST_F(MediaFfmpeg, MediaFileOpensAsCameraAndFinishes) {
  auto clip = make_clip(dir.path(), "clip.mkv", 8);
  auto cam = open_url_with(clip.string(), std::nullopt, 5s);
  EXPECT_EQ(cam->read_memory(0, 4)[0], 160);
  cam->start(0);
  cam->request_frame();  // a capture: the file is read as fast as asked
  EXPECT_EQ(cam->pacing(), Pacing::on_request);
  int frames = 0;
  std::optional<types::FrameMiss> end;
  for (int i = 0; i < 50 && !end; ++i) {
    auto f = cam->next_frame(std::chrono::milliseconds(5000));
    if (f) ++frames;
    else end = f.error();
  }
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, types::FrameMissKind::finished);
  EXPECT_EQ(end->error.text(), "video file finished: " + clip.string());
  EXPECT_EQ(frames, 8);
  auto record = info(clip.string());
  EXPECT_EQ(record.model, "FILE input");
  EXPECT_EQ(record.vendor, "Media");
  EXPECT_EQ(info("rtsp://a:1@cam/x").id, info("rtsp://a:2@cam/x").id);
}

TEST_F(MediaFfmpeg, TcpStreamReconnectsAfterLoss) {
  int port = free_port();
  std::string url = "tcp://127.0.0.1:" + std::to_string(port);
  auto publish = [&] {
    return std::make_unique<Peer>(std::vector<std::string>{"-v", "error", "-re", "-f", "lavfi", "-i",
                                                           "testsrc=size=160x120:rate=25", "-t", "30", "-c:v",
                                                           "mpeg2video", "-f", "mpegts", url + "?listen=1"});
  };
  auto peer = publish();
  ASSERT_TRUE(wait_listening(port)) << "the publisher never listened on port " << port;
  auto cam = open_url_with(url, std::nullopt, 10s);  // MPEG-TS probing takes about 5 s
  cam->start(0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(types::take(cam->next_frame(std::chrono::milliseconds(3000))).width, 160u);
  peer->end();
  std::optional<types::FrameMiss> lost;
  // FFmpeg still holds the seconds it buffered while probing the stream.
  auto give_up = std::chrono::steady_clock::now() + 15s;
  for (int i = 0; i < 1000 && !lost && std::chrono::steady_clock::now() < give_up; ++i) {
    auto f = cam->next_frame(std::chrono::milliseconds(3000));
    if (!f) lost = f.error();
  }
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->kind, types::FrameMissKind::lost) << lost->error.text();
  EXPECT_NE(lost->error.text().find("(attempt 1): timed out after the stream ended"), std::string::npos);
  peer = publish();
  std::this_thread::sleep_for(300ms);
  bool back = false;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 20 && !back; ++i) {
    auto f = cam->next_frame(std::chrono::milliseconds(3000));
    back = f && f->width == 160;
  }
  EXPECT_TRUE(back);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 12s);
}

TEST_F(MediaFfmpeg, UdpStreamOpensAndSilenceIsExplained) {
  int port = free_port();
  Peer peer({"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-t", "20", "-c:v", "mpeg2video",
             "-f", "mpegts", "udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316"});
  auto cam = open_url_with("udp://127.0.0.1:" + std::to_string(port), std::nullopt, 10s);
  cam->start(0);
  EXPECT_EQ(types::take(cam->next_frame(std::chrono::milliseconds(3000))).width, 96u);
  try {
    open_url_with("udp://127.0.0.1:" + std::to_string(free_port()), std::nullopt, 1s);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::timeout) << e.text();
    EXPECT_NE(e.text().find("No video arrived from 127.0.0.1:"), std::string::npos) << e.text();
  }
}

namespace {

// A loopback RTSP peer that accepts OPTIONS and answers every other request
// with 401, as a camera that wants a sign-in does; it serves until the test
// ends (at most 20 s).
struct Unauthorized {
  int listener = -1;
  int port = 0;
  std::atomic<bool> done{false};
  std::thread thread;
  Unauthorized() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener, 8), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] { serve(std::chrono::steady_clock::now() + 20s); });
  }
  void serve(std::chrono::steady_clock::time_point until) {
    while (!done && std::chrono::steady_clock::now() < until) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string pending;
      char buf[2048];
      for (int i = 0; i < 100 && !done; ++i) {
        auto end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
          pollfd q{c, POLLIN, 0};
          if (::poll(&q, 1, 50) <= 0) continue;
          auto n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          pending.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        std::string request = pending.substr(0, end);
        pending.erase(0, end + 4);
        std::string cseq = "1";
        if (auto at = request.find("CSeq: "); at != std::string::npos)
          cseq = request.substr(at + 6, request.find("\r\n", at) - at - 6);
        std::string reply = request.rfind("OPTIONS", 0) == 0
                                ? "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n"
                                : "RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq +
                                      "\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n";
        (void)!::write(c, reply.data(), reply.size());
      }
      ::close(c);
    }
  }
  ~Unauthorized() {
    done = true;
    thread.join();
    ::close(listener);
  }
};

types::Frame rgb_frame(std::uint32_t w, std::uint32_t h, std::uint64_t i) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.pixel_format = kRgb8;
  f.data.resize(std::size_t{w} * h * 3);
  for (std::size_t k = 0; k < f.data.size(); ++k) f.data[k] = static_cast<std::uint8_t>((k * 7 + i * 13) ^ (k >> 5));
  return f;
}

// Frames at the camera's pace: FFmpeg drops frames fed faster than real time.
void feed(Forwarder& f, int frames, double fps, std::uint32_t w = 160, std::uint32_t h = 120) {
  auto period = std::chrono::duration<double>(1.0 / fps);
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    f.push(rgb_frame(w, h, static_cast<std::uint64_t>(i)));
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
}

// Pushes frames one at a time, each once the encoder has taken the one
// before (written it or let a newer one replace it), so an encoder that a
// loaded machine starts slowly loses no frame; the stream still spaces them
// by its frame rate.
void feed_taken(Forwarder& f, int frames) {
  for (int i = 0; i < frames; ++i) {
    f.push(rgb_frame(160, 120, static_cast<std::uint64_t>(i)));
    const auto taken = static_cast<std::uint64_t>(i) + 1;
    ASSERT_TRUE(rdv_fixtures::wait_for(
        [&] {
          auto s = f.stats();
          return s.written + s.dropped >= taken || s.error;
        },
        std::chrono::seconds(30)))
        << "the encoder did not take frame " << i;
  }
}

}  // namespace

TEST_F(MediaFfmpeg, RtspSignInFailuresNameTheFixAndNoPassword) {
  Unauthorized peer;
  std::string url = "rtsp://127.0.0.1:" + std::to_string(peer.port) + "/live";
  struct Case {
    std::string source;
    std::optional<SignIn> sign_in;
    Category category;
  } cases[] = {{url, std::nullopt, Category::auth_required},
               {"rtsp://admin:hunter2@127.0.0.1:" + std::to_string(peer.port) + "/live", std::nullopt,
                Category::auth_rejected}};
  for (auto& c : cases) {
    try {
      open_url_with(c.source, c.sign_in, 5s);
      ADD_FAILURE() << c.source;
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), c.category) << e.text();
      EXPECT_EQ(e.text().rfind(url, 0), 0u) << e.text();
      EXPECT_EQ(e.text().find("hunter2"), std::string::npos) << e.text();
    }
  }
  std::optional<SignIn> saved;
  saved.emplace();
  saved->user = "admin";
  saved->password = "hunter2";
  try {
    open_url_with(url, saved, 5s);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::auth_rejected) << e.text();
    EXPECT_EQ(e.text(), url + " refused the user name or password");
  }
}

TEST_F(MediaFfmpeg, RecordingIsKeptAndProbed) {
  ForwardConfig c;
  c.output = (dir.path() / "rec.mkv").string();
  c.fps = 25;
  c.max_file_bytes = 64ull << 20;
  auto f = Forwarder::create(c);
  feed_taken(*f, 50);
  f->stop();
  auto s = f->stats();
  ASSERT_TRUE(s.recording);
  EXPECT_EQ(s.recording->encoder, "libx264");
  EXPECT_EQ(s.accepted, 50u);
  // Frames that arrive while the encoder starts replace each other.
  EXPECT_EQ(s.written + s.dropped, 50u);
  EXPECT_GE(s.written, 35u);
  EXPECT_EQ(probe(dir.path() / "rec.mkv", "stream=codec_name"), "h264\n");
  int frames = std::stoi(probe(dir.path() / "rec.mkv", "stream=nb_read_frames"));
  EXPECT_GE(frames, static_cast<int>(s.written) - 3);
  EXPECT_LE(frames, static_cast<int>(s.written));
  // A piped Matroska file has no header duration: the last timestamp tells.
  auto times = shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                   (dir.path() / "rec.mkv").string() + "' | sort -n | tail -1");
  EXPECT_GT(std::stod(times), 1.2);
  EXPECT_LT(std::stod(times), 2.3);
}

TEST_F(MediaFfmpeg, EarlyStopsKeepOrDiscardByTheRules) {
  ForwardConfig c;
  c.output = (dir.path() / "none.mp4").string();
  c.max_file_bytes = 1 << 20;
  auto idle = Forwarder::create(c);
  idle->stop();
  EXPECT_FALSE(fs::exists(dir.path() / "none.mp4"));
  EXPECT_FALSE(idle->stats().recording);
  EXPECT_EQ(idle->stats().accepted, 0u);
  // A frame-size change is refused and leaves the run going.
  auto f = Forwarder::create(c);
  f->push(rgb_frame(160, 120, 0));
  try {
    f->push(rgb_frame(320, 240, 1));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "the camera's resolution changed from 160x120 to 320x240; start a new recording to continue");
  }
  f->stop();
  EXPECT_TRUE(f->stats().recording);
  EXPECT_EQ(probe(dir.path() / "none.mp4", "stream=codec_name"), "h264\n");
}

// An automatically chosen encoder that dies at once is marked as failing
// and replaced by the next candidate; its short file is abandoned.
TEST_F(MediaFfmpeg, DeadAutomaticEncoderFallsBackToTheNextCandidate) {
  auto fake = dir.path() / "ffmpeg";
  std::ofstream(fake) << "#!/bin/sh\n"
                         "case \"$*\" in\n"
                         "  *-encoders*) ffmpeg \"$@\"; echo ' V....D h264_videotoolbox  VideoToolbox H.264 (codec h264)'; exit 0;;\n"
                         "  *'-c:v h264_videotoolbox'*'-f null -'*) exit 0;;\n"
                         "  *'-c:v h264_videotoolbox'*) head -c 1000 /dev/zero; exit 1;;\n"
                         "esac\n"
                         "exec ffmpeg \"$@\"\n";
  fs::permissions(fake, fs::perms::owner_all);
  rdv_fixtures::ScopedEnv fake_ffmpeg("RUDIVEDAVA_FFMPEG", fake.string());
  ForwardConfig c;
  c.output = (dir.path() / "fallback.mkv").string();
  c.fps = 25;
  c.max_file_bytes = 16ull << 20;
  // The forwarder records what it learns with the owner of its programs.
  auto owner = std::make_shared<Programs>();
  c.work.programs = owner;
  auto f = Forwarder::create(c);
  feed(*f, 40, 25);
  EXPECT_EQ(f->stats().encoder, "libx264");
  f->stop();
  auto s = f->stats();
  ASSERT_TRUE(s.recording);
  EXPECT_EQ(s.recording->encoder, "libx264");
  EXPECT_EQ(probe(dir.path() / "fallback.mkv", "stream=codec_name"), "h264\n");
  std::optional<Found> marked;
  with_probes(*owner->ffmpeg_path(), [&](Probes& p) {
    if (auto it = p.encoders.find("h264_videotoolbox yuv 160x120"); it != p.encoders.end()) marked = it->second;
  });
  ASSERT_TRUE(marked);
  EXPECT_FALSE(marked->works);
}

TEST_F(MediaFfmpeg, StorageBudgetStopsAGrowingRecording) {
  ForwardConfig c;
  c.output = (dir.path() / "big.ts").string();
  c.fps = 25;
  c.bitrate = "20M";
  c.max_file_bytes = 60000;
  auto f = Forwarder::create(c);
  std::optional<Error> failure;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < 150 && !failure; ++i) {
    try {
      f->push(rgb_frame(320, 240, static_cast<std::uint64_t>(i * 31)));
    } catch (const Error& e) {
      failure = e;
    }
    next += 40ms;
    std::this_thread::sleep_until(next);
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text().rfind("write bounded recording: Storage full: ", 0), 0u) << failure->text();
  try {
    f->stop();
    ADD_FAILURE() << "stop after a storage failure must report it";
  } catch (const Error& e) {
    EXPECT_EQ(e.text().rfind("write bounded recording: Storage full: ", 0), 0u) << e.text();
  }
  // The recording never outgrows its reservation, and what it wrote up to
  // the limit is kept, confirmed and playable.
  auto s = f->stats();
  ASSERT_TRUE(s.recording);
  EXPECT_GT(s.recording->bytes, 4096u);
  EXPECT_LE(s.recording->bytes, 60000u);
  ASSERT_TRUE(fs::exists(dir.path() / "big.ts"));
  EXPECT_EQ(fs::file_size(dir.path() / "big.ts"), s.recording->bytes);
  EXPECT_EQ(probe(dir.path() / "big.ts", "stream=codec_name").substr(0, 5), "h264\n");
}

TEST_F(MediaFfmpeg, StreamsToAnRtspPeer) {
  int port = free_port();
  auto received = dir.path() / "peer.mkv";
  Peer peer({"-v", "error", "-rtsp_flags", "listen", "-timeout", "10", "-i",
             "rtsp://127.0.0.1:" + std::to_string(port) + "/live", "-c", "copy", "-y", received.string()});
  ASSERT_TRUE(wait_listening(port)) << "the RTSP peer never listened on port " << port;
  ForwardConfig c;
  c.output = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
  c.fps = 25;
  auto f = Forwarder::create(c);
  feed_taken(*f, 25);
  f->stop();
  // The peer ends when the stream's end reaches it and it has closed its file.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return peer.child.try_wait().has_value(); }, std::chrono::seconds(30)))
      << "the RTSP peer did not finish";
  EXPECT_EQ(probe(received, "stream=codec_name"), "h264\n");
  EXPECT_GT(f->stats().written, 0u);
}

namespace {

// Pushes each frame the camera delivers as it delivers it (so at the
// camera's own pace) until the camera finishes or `limit` frames have gone;
// returns how many were pushed.
int record_camera(types::Backend& cam, Forwarder& f, int limit) {
  int pushed = 0;
  while (pushed < limit) {
    auto frame = cam.next_frame(std::chrono::milliseconds(3000));
    if (!frame && frame.error().kind == types::FrameMissKind::finished) break;
    f.push(types::take(std::move(frame)));
    ++pushed;
  }
  return pushed;
}

// A kept recording holds what the camera sent: the counters add up, the
// file is the one the budgeted writer hashed, and ffprobe reads back the
// codec, the camera's frame size and about as many frames as were written.
void expect_recorded(const ForwardStats& s, const fs::path& file, const std::string& codec, int pushed,
                     const std::string& size) {
  ASSERT_TRUE(s.recording) << (s.error ? *s.error : "no error");
  EXPECT_EQ(s.accepted, static_cast<std::uint64_t>(pushed));
  // The frame pushed last may still wait in the queue when it closes; the
  // frames a source sends in a burst (FFmpeg plays the first half second of
  // a file at once) and those that arrive while the encoder starts replace
  // each other; on a loaded machine the encoder's start can take most of
  // the clip, so only some frames are promised.
  EXPECT_GE(s.written + s.dropped + 1, static_cast<std::uint64_t>(pushed));
  EXPECT_LE(s.written + s.dropped, static_cast<std::uint64_t>(pushed));
  EXPECT_GE(s.written, 1u);
  EXPECT_EQ(s.recording->path, file.string());
  EXPECT_EQ(s.recording->codec, codec);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), s.recording->bytes);
  EXPECT_EQ(storage::file_sha256(file), s.recording->sha256);
  EXPECT_EQ(probe(file, "stream=codec_name"), codec + "\n");
  EXPECT_EQ(probe(file, "stream=width,height"), size);
  int frames = std::stoi(probe(file, "stream=nb_read_frames"));
  EXPECT_GE(frames, static_cast<int>(s.written) - 3);
  EXPECT_LE(frames, static_cast<int>(s.written));
}

}  // namespace

TEST_F(MediaFfmpeg, MediaFileCameraRecordsThroughStorage) {
  auto clip = make_clip(dir.path(), "source.mkv", 40, "176x144");
  auto cam = open_url_with(clip.string(), std::nullopt, 5s);
  cam->start(0);  // live: the file plays at its own rate
  ForwardConfig c;
  c.output = (dir.path() / "from-file.mp4").string();
  c.codec = "hevc";
  c.fps = 25;
  c.max_file_bytes = 16ull << 20;
  auto f = Forwarder::create(c);
  int pushed = record_camera(*cam, *f, 100);
  EXPECT_EQ(pushed, 40);
  f->stop();
  expect_recorded(f->stats(), dir.path() / "from-file.mp4", "hevc", pushed, "176\n144\n");
}

TEST_F(MediaFfmpeg, LoopbackStreamCameraRecordsThroughStorage) {
  int port = free_port();
  std::string url = "tcp://127.0.0.1:" + std::to_string(port);
  Peer peer({"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "30", "-c:v",
             "mpeg2video", "-f", "mpegts", url + "?listen=1"});
  ASSERT_TRUE(wait_listening(port)) << "the publisher never listened on port " << port;
  auto cam = open_url_with(url, std::nullopt, 10s);
  cam->start(0);
  ForwardConfig c;
  c.output = (dir.path() / "from-stream.mkv").string();
  c.fps = 25;
  c.max_file_bytes = 16ull << 20;
  auto f = Forwarder::create(c);
  int pushed = record_camera(*cam, *f, 50);
  EXPECT_EQ(pushed, 50);
  f->stop();
  peer.end();
  expect_recorded(f->stats(), dir.path() / "from-stream.mkv", "h264", pushed, "160\n120\n");
}

namespace {

// An FFmpeg that lists the real encoders (so a named encoder is accepted)
// and runs `encode` instead of any encoding that writes a recording.
fs::path fake_encoder(const fs::path& dir, const std::string& name, const std::string& match,
                      const std::string& encode) {
  auto fake = dir / name;
  std::ofstream(fake) << "#!/bin/sh\n"
                         "case \"$*\" in\n"
                         "  *-encoders*) ffmpeg \"$@\"; echo ' V....D h264_videotoolbox  VideoToolbox H.264 (codec h264)'; exit 0;;\n"
                         "  *"
                      << match << "*'-f null -'*) exit 0;;\n"
                      << "  *" << match << "*'pipe:1'*) " << encode
                      << ";;\n"
                         "esac\n"
                         "exec ffmpeg \"$@\"\n";
  fs::permissions(fake, fs::perms::owner_all);
  return fake;
}

}  // namespace

// After the encoder has ended (badly or not), the recording is kept when it
// holds more than 4096 bytes, or when the encoder ended cleanly with at
// least one byte; a failed exit is still reported, with its log once.
TEST_F(MediaFfmpeg, RecordingAfterEncoderExitIsKeptOrDiscardedBySize) {
  const std::string failed = "FFmpeg forwarding failed (exit status: 1): x264 gave up";
  struct Case {
    int bytes;
    const char* end;  // how the fake encoder ends
    bool kept;
    std::optional<std::string> error;
  } cases[] = {
      {4096, "exit 1", false, failed},
      {4097, "exit 1", true, failed},
      {5000, "kill -KILL $$", true, "FFmpeg forwarding failed (signal: 9): x264 gave up"},
      {1, "exit 0", true, std::nullopt},
      {0, "exit 0", false, std::nullopt},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.bytes) + " bytes, " + k.end);
    // It takes all its input first, so it ends only when the forwarder stops.
    auto fake = fake_encoder(dir.path(), "ffmpeg-" + std::to_string(n), "'-c:v libx264'",
                             "cat >/dev/null; head -c " + std::to_string(k.bytes) +
                                 " /dev/zero; echo 'x264 gave up' >&2; " + k.end);
    rdv_fixtures::ScopedEnv fake_ffmpeg("RUDIVEDAVA_FFMPEG", fake.string());
    auto out = dir.path() / ("ended-" + std::to_string(n++) + ".mkv");
    ForwardConfig c;
    c.output = out.string();
    c.encoder = "libx264";
    c.fps = 25;
    c.max_file_bytes = 1 << 20;
    auto f = Forwarder::create(c);
    f->push(rgb_frame(160, 120, 0));
    std::optional<std::string> error;
    try {
      f->stop();
    } catch (const Error& e) {
      error = e.text();
    }
    EXPECT_EQ(error, k.error);
    auto s = f->stats();
    EXPECT_EQ(s.error, k.error);
    EXPECT_EQ(s.recording.has_value(), k.kept);
    EXPECT_EQ(fs::exists(out), k.kept);
    if (k.kept && s.recording) {
      EXPECT_EQ(s.recording->bytes, static_cast<std::uint64_t>(k.bytes));
      EXPECT_EQ(fs::file_size(out), static_cast<std::uint64_t>(k.bytes));
      EXPECT_EQ(storage::file_sha256(out), s.recording->sha256);
    }
  }
}

// An automatically chosen encoder that dies at once after more than 4096
// bytes is not replaced: its file is kept, the push reports the failure,
// and the encoder is not marked as failing.
TEST_F(MediaFfmpeg, DeadAutomaticEncoderWithOutputKeepsItsFile) {
  // A background reader keeps the encoder's input open, so no frame write
  // fails before the exit is seen.
  auto fake = fake_encoder(dir.path(), "ffmpeg", "'-c:v h264_videotoolbox'",
                           "exec 3<&0; cat <&3 >/dev/null 2>&1 & head -c 5000 /dev/zero; echo 'vt died' >&2; exit 1");
  rdv_fixtures::ScopedEnv fake_ffmpeg("RUDIVEDAVA_FFMPEG", fake.string());
  auto out = dir.path() / "kept.mkv";
  ForwardConfig c;
  c.output = out.string();
  c.fps = 25;
  c.max_file_bytes = 1 << 20;
  auto owner = std::make_shared<Programs>();
  c.work.programs = owner;
  auto f = Forwarder::create(c);
  std::optional<Error> failure;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < 100 && !failure; ++i) {
    try {
      f->push(rgb_frame(160, 120, static_cast<std::uint64_t>(i)));
    } catch (const Error& e) {
      failure = e;
    }
    next += 40ms;
    std::this_thread::sleep_until(next);
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text(), "FFmpeg forwarding failed (exit status: 1): vt died");
  auto s = f->stats();
  EXPECT_EQ(s.encoder, "h264_videotoolbox");
  ASSERT_TRUE(s.recording);
  EXPECT_EQ(s.recording->encoder, "h264_videotoolbox");
  EXPECT_EQ(s.recording->bytes, 5000u);
  EXPECT_EQ(fs::file_size(out), 5000u);
  f->stop();  // nothing left to end
  std::optional<Found> marked;
  with_probes(*owner->ffmpeg_path(), [&](Probes& p) {
    if (auto it = p.encoders.find("h264_videotoolbox yuv 160x120"); it != p.encoders.end()) marked = it->second;
  });
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->works);
}
