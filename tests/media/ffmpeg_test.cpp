// Real ffmpeg and ffprobe: programs, probes, decoding and opening media sources.
#include "media/ffmpeg_fixture.hpp"

#include <algorithm>

#include "fixtures/huge_pages.hpp"
#include "frame/buffer.hpp"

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

  // The work made for the process's settings runs the process's programs,
  // and their copy stays in use while that work does.
  {
    runtime::Settings settings(efficiency::HostFacts{}, std::nullopt);
    auto owned = std::make_shared<Programs>();
    owned->configure_payload(payload);
    owned->ffmpeg_path();
    const Work work = work_of(settings, owned);
    EXPECT_EQ(work.programs, owned);
    owned.reset();
    EXPECT_FALSE(exclusive_free());
  }
  EXPECT_TRUE(exclusive_free()) << "the work did not release its programs";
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
  auto d = Decoder::spawn_with_output(clip.string(), 5s, {}, {}, own_work());
  int frames = 0;
  while (frames < 100) {
    auto f = d->next_frame(5s);
    if (!f) {
      EXPECT_EQ(f.error().kind, types::FrameMissKind::ended);
      EXPECT_TRUE(is_stream_ended(f.error().error));
      EXPECT_EQ(f.error().error.text(), "media stream ended");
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
  EXPECT_EQ(error_of([&] { Decoder::spawn_with_output(clip.string(), 0s, {}, {}, own_work()); }),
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
    auto d = Decoder::spawn_with_output(file.string(), 5s, {}, {}, own_work());
    try {
      (void)types::take(d->next_frame(5s));
      ADD_FAILURE() << file << " was followed";
    } catch (const Error& e) {
      EXPECT_NE(e.text().find(file.string() + " names other files or addresses (" + format + " list)"), std::string::npos)
          << e.text();
      EXPECT_EQ(e.text().find("whitelist"), std::string::npos) << e.text();
    }
    try {
      open_url_with(file.string(), std::nullopt, 5s, own_work());
      ADD_FAILURE() << file << " opened as a camera";
    } catch (const Error& e) {
      EXPECT_NE(e.text().find("open the files it names directly"), std::string::npos) << e.text();
    }
  }
  auto plain = Decoder::spawn_with_output(segment.string(), 5s, {}, {}, own_work());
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
    auto d = Decoder::spawn_with_output(clip.string(), 5s, {"-hwaccel", "none"}, {}, own_work());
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
  auto d = Decoder::spawn_with_output(clip.string(), 5s, {"-hwaccel", "none"}, {}, own_work());
  std::vector<types::Frame> held;
  for (int i = 0; i < 5; ++i) held.push_back(types::take(d->next_frame(5s)));
  EXPECT_EQ(error_of([&] { (void)types::take(d->next_frame(1s)); }), "media stream ended");
  for (int id = 1; id <= 5; ++id) {
    const auto& f = held[id - 1];
    EXPECT_EQ(f.frame_id, static_cast<std::uint64_t>(id));
    EXPECT_EQ(f.width, static_cast<std::uint32_t>(widths[id - 1]));
    EXPECT_EQ(f.data, std::vector<std::uint8_t>(widths[id - 1] * 3, id)) << "frame " << id;
  }
  unsetenv("RUDIVEDAVA_FFMPEG");
}

// An image of several MiB is read into storage that asked for huge pages
// before its first byte was written: fresh storage faulted in 4 KiB at a
// time cost the reader about as much as reading the image.
TEST_F(MediaFfmpeg, LargeImagesAreReadOntoHugePages) {
  constexpr int kWidth = 1500, kHeight = 1000;  // 4.5 MB of RGB
  auto fake = dir.path() / "fake";
  std::string script = "#!/bin/sh\n";
  for (int id = 1; id <= 3; ++id) {
    script += "printf 'P6 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\\n'\n";
    script += "head -c " + std::to_string(kWidth * kHeight * 3) + " /dev/zero | tr '\\000' '\\00" +
              std::to_string(id) + "'\n";
  }
  std::ofstream(fake) << script;
  fs::permissions(fake, fs::perms::owner_all);
  rdv_fixtures::ScopedEnv program("RUDIVEDAVA_FFMPEG", fake.string());
  auto clip = make_clip(dir.path(), "c.mp4", 1);
  auto d = Decoder::spawn_with_output(clip.string(), 5s, {"-hwaccel", "none"}, {}, own_work());
  std::vector<types::Frame> held;
  for (int i = 0; i < 3; ++i) held.push_back(types::take(d->next_frame(5s)));
  EXPECT_EQ(error_of([&] { (void)types::take(d->next_frame(1s)); }), "media stream ended");
  for (int id = 1; id <= 3; ++id) {
    const auto& f = held[id - 1];
    ASSERT_EQ(f.data.size(), std::size_t{kWidth} * kHeight * 3) << "frame " << id;
    EXPECT_TRUE(std::all_of(f.data.begin(), f.data.end(), [&](std::uint8_t v) { return v == id; })) << "frame " << id;
    if (!rdv_fixtures::kernel_has_huge_pages()) continue;
    const auto at = reinterpret_cast<std::uintptr_t>(f.data.data());
    const std::uint8_t* whole = f.data.data() + (frame::kHugePageBytes - at % frame::kHugePageBytes) % frame::kHugePageBytes;
    EXPECT_TRUE(rdv_fixtures::mapping_of(whole).marked) << "frame " << id;
  }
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
  auto d = Decoder::spawn_with_output("udp://127.0.0.1:9", 5s, {"-hwaccel", "none"}, {}, own_work());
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
  auto cam = open_url_with(clip.string(), std::nullopt, 5s, own_work());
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
  auto cam = open_url_with(url, std::nullopt, 10s, own_work());  // MPEG-TS probing takes about 5 s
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
  ASSERT_TRUE(wait_listening(port)) << "the publisher never listened again on port " << port;
  bool back = false;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 20 && !back; ++i) {
    auto f = cam->next_frame(std::chrono::milliseconds(3000));
    back = f && f->width == 160;
  }
  EXPECT_TRUE(back);
  // Within the backoff's first attempts (1, 2 and 4 s apart) and their
  // probes, however slowly a loaded machine starts the publisher again: a
  // reconnect that waited for the 30 s cap would miss this.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 28s);
}

TEST_F(MediaFfmpeg, UdpStreamOpensAndSilenceIsExplained) {
  int port = free_port();
  Peer peer({"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-t", "20", "-c:v", "mpeg2video",
             "-f", "mpegts", "udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316"});
  auto cam = open_url_with("udp://127.0.0.1:" + std::to_string(port), std::nullopt, 10s, own_work());
  cam->start(0);
  EXPECT_EQ(types::take(cam->next_frame(std::chrono::milliseconds(3000))).width, 96u);
  try {
    open_url_with("udp://127.0.0.1:" + std::to_string(free_port()), std::nullopt, 1s, own_work());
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
      open_url_with(c.source, c.sign_in, 5s, own_work());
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
    open_url_with(url, saved, 5s, own_work());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::auth_rejected) << e.text();
    EXPECT_EQ(e.text(), url + " refused the user name or password");
  }
}

// A camera with a sign-in is reached through the relay; when nothing
// answers there, the diagnosis is the one FFmpeg's own attempt gave, with
// neither the password nor the relay's address in it.
TEST_F(MediaFfmpeg, ARelayedCameraThatIsNotThereIsExplainedAsBefore) {
  const std::uint16_t closed = rdv_fixtures::closed_port();
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(closed) + "/live";
  try {
    open_url_with("rtsp://admin:hunter2@127.0.0.1:" + std::to_string(closed) + "/live", std::nullopt, 5s, own_work());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::unavailable) << e.text();
    EXPECT_TRUE(e.text().starts_with("Nothing accepted a connection at 127.0.0.1:" + std::to_string(closed) +
                                     " (rtsp://<redacted>@127.0.0.1:" + std::to_string(closed) + "/live)."))
        << e.text();
    EXPECT_EQ(e.text().find("hunter2"), std::string::npos) << e.text();
    EXPECT_EQ(e.text().find("rtsp://127.0.0.1:"), std::string::npos) << e.text();
  }
}

// An address that carries a secret reaches FFmpeg in the script on its
// standard input, never in its arguments, and opens as it did; when
// nothing answers, the diagnosis names the redacted address, not the script.
TEST_F(MediaFfmpeg, AnAddressWithASecretIsReadFromTheScriptAndExplainedAsBefore) {
  const int port = free_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.ts";
  Peer server({"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "30", "-c:v",
               "mpeg2video", "-f", "mpegts", "-listen", "1", url});
  ASSERT_TRUE(wait_listening(port));
  auto decoder = Decoder::spawn_with_output(url + "?token=hunter2", 10s, {}, {}, own_work());
  for (const auto& a : decoder->arguments()) EXPECT_EQ(a.find("hunter2"), std::string::npos) << a;
  auto frame = decoder->next_frame(10s);
  ASSERT_TRUE(frame) << frame.error().error.text();
  EXPECT_EQ(frame->width, 160u);

  const std::string closed = "http://127.0.0.1:" + std::to_string(rdv_fixtures::closed_port()) + "/live.ts";
  auto failure = [&](const std::string& source) {
    try {
      open_url_with(source, std::nullopt, 5s, own_work());
    } catch (const Error& e) {
      return e.text();
    }
    return std::string("opened");
  };
  std::string direct = failure(closed + "?x=1");
  EXPECT_TRUE(direct.starts_with("Nothing accepted a connection at 127.0.0.1:")) << direct;
  for (std::size_t at; (at = direct.find("?x=1")) != std::string::npos;) direct.replace(at, 4, "?token=<redacted>");
  const std::string scripted = failure(closed + "?token=hunter2");
  EXPECT_EQ(scripted, direct);
  EXPECT_EQ(scripted.find("hunter2"), std::string::npos) << scripted;
  EXPECT_EQ(scripted.find("pipe:0"), std::string::npos) << scripted;
}
