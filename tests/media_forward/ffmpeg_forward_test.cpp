// Real ffmpeg: recordings and streams through the forwarder and storage.
#include <set>

#include "fixtures/http_ingest.hpp"
#include "fixtures/ledgers.hpp"
#include "fixtures/rtsp_sign_in.hpp"
#include "fixtures/tls_server.hpp"
#include "media/ffmpeg_fixture.hpp"
#include "media_forward/forwarder.hpp"
#include "media_forward/nut.hpp"
#include "storage/writer.hpp"

namespace {

types::Frame rgb_frame(std::uint32_t w, std::uint32_t h, std::uint64_t i) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.pixel_format = kRgb8;
  f.data.resize(std::size_t{w} * h * 3);
  for (std::size_t k = 0; k < f.data.size(); ++k) f.data[k] = static_cast<std::uint8_t>((k * 7 + i * 13) ^ (k >> 5));
  return f;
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

// Pushes frames as a camera of `fps` delivers them, one every interval;
// returns when each came, in seconds after the first.
std::vector<double> feed_paced(Forwarder& f, int frames, double fps) {
  using Clock = std::chrono::steady_clock;
  const auto first = Clock::now();
  std::vector<double> arrivals;
  for (int i = 0; i < frames; ++i) {
    std::this_thread::sleep_until(first + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / fps)));
    arrivals.push_back(std::chrono::duration<double>(Clock::now() - first).count());
    f.push(rgb_frame(160, 120, static_cast<std::uint64_t>(i)));
  }
  return arrivals;
}

// The times of a file's frames, in seconds, in order.
std::vector<double> frame_times(const fs::path& file) {
  std::istringstream lines(shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                                 file.string() + "' | sort -n"));
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);) times.push_back(std::stod(line));
  return times;
}

// Every frame that came is in the file, within half a frame interval of
// when it came.
void expect_timed_as_they_came(const fs::path& file, const std::vector<double>& arrivals, double fps) {
  const auto times = frame_times(file);
  ASSERT_EQ(times.size(), arrivals.size());
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(times[i], arrivals[i], 0.5 / fps + 0.002) << "frame " << i;
}

}  // namespace

TEST_F(MediaFfmpeg, RecordingIsKeptAndProbed) {
  warm_encoder("libx264", 160, 120);
  ForwardConfig c(own_work());
  c.output = (dir.path() / "rec.mkv").string();
  c.fps = 25;
  c.max_file_bytes = 64ull << 20;
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
  const auto arrivals = feed_paced(*f, 50, 25);
  f->stop();
  auto s = f->stats();
  ASSERT_TRUE(s.recording);
  EXPECT_EQ(s.recording->encoder, "libx264");
  EXPECT_EQ(s.accepted, 50u);
  EXPECT_EQ(s.written, 50u);
  EXPECT_EQ(s.dropped, 0u);
  EXPECT_EQ(probe(dir.path() / "rec.mkv", "stream=codec_name"), "h264\n");
  // A piped Matroska file has no header duration: the packets' times tell.
  expect_timed_as_they_came(dir.path() / "rec.mkv", arrivals, 25);
}

// An encoder that starts slowly (a loaded machine) misses none of the
// frames that came meanwhile, nor their times, also when the recording
// stops before it has started at all.
TEST_F(MediaFfmpeg, FramesWhileTheEncoderStartsAreKept) {
  auto slow = dir.path() / "ffmpeg";
  std::ofstream(slow) << "#!/bin/sh\ncase \"$*\" in *pipe:1*) sleep 0.7;; esac\nexec ffmpeg \"$@\"\n";
  fs::permissions(slow, fs::perms::owner_all);
  rdv_fixtures::ScopedEnv slow_ffmpeg("RUDIVEDAVA_FFMPEG", slow.string());
  // Its answers are the owner's alone: asked once, they do not hold up a
  // recording's first frame.
  auto owner = std::make_shared<Programs>();
  ASSERT_TRUE(encoder_works(*owner->ffmpeg_path(), "libx264", 160, 120));
  for (int frames : {30, 5}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const auto out = dir.path() / ("slow-" + std::to_string(frames) + ".mp4");
    ForwardConfig c(Work{owner});
    c.output = out.string();
    c.fps = 25;
    c.max_file_bytes = 16ull << 20;
    auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
    const auto arrivals = feed_paced(*f, frames, 25);
    f->stop();
    const auto s = f->stats();
    ASSERT_TRUE(s.recording) << s.error.value_or("");
    EXPECT_EQ(s.written, static_cast<std::uint64_t>(frames));
    expect_timed_as_they_came(out, arrivals, 25);
  }
}

// Every layout a camera's frames reach the encoder in comes through the
// timed input as that layout.
TEST_F(MediaFfmpeg, TimedInputCarriesEveryLayout) {
  const std::pair<const char*, std::size_t> layouts[] = {
      {"gray", 1},           {"gray10le", 2},       {"gray12le", 2},       {"gray14le", 2},    {"gray16le", 2},
      {"bayer_bggr8", 1},    {"bayer_rggb8", 1},    {"bayer_gbrg8", 1},    {"bayer_grbg8", 1}, {"bayer_bggr16le", 2},
      {"bayer_rggb16le", 2}, {"bayer_gbrg16le", 2}, {"bayer_grbg16le", 2}, {"yuyv422", 2},     {"uyvy422", 2},
      {"rgb24", 3},          {"bgr24", 3},          {"rgba", 4},           {"bgra", 4},
  };
  for (const auto& [pix_fmt, bytes] : layouts) {
    const auto tag = nut::raw_tag(pix_fmt);
    ASSERT_TRUE(tag) << pix_fmt;
    auto stream = nut::stream_start(8, 2, *tag, 29.97);
    for (std::uint64_t tick : {0, 1, 3}) {
      const auto start = nut::frame_start(tick, 16 * bytes);
      stream.insert(stream.end(), start.begin(), start.end());
      stream.insert(stream.end(), 16 * bytes, static_cast<std::uint8_t>(tick * 40));
    }
    const auto file = dir.path() / (std::string(pix_fmt) + ".nut");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
    EXPECT_EQ(shell("ffprobe -v error -f nut -count_frames -show_entries stream=pix_fmt,nb_read_frames -show_entries "
                    "packet=pts_time -of csv=p=0 -i pipe:0 < '" + file.string() + "'"),
              std::string("0.000000\n0.033367\n0.100100\n") + pix_fmt + ",3\n")
        << pix_fmt;
  }
}

// Frames come faster than the recording's rate: one of each interval goes
// in, the others are counted as dropped.
TEST_F(MediaFfmpeg, AFasterCameraIsRecordedAtTheRecordingsRate) {
  warm_encoder("libx264", 160, 120);
  ForwardConfig c(own_work());
  c.output = (dir.path() / "fast.mkv").string();
  c.fps = 10;
  c.max_file_bytes = 16ull << 20;
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
  feed_paced(*f, 40, 40);
  f->stop();
  const auto s = f->stats();
  ASSERT_TRUE(s.recording);
  EXPECT_EQ(s.accepted, 40u);
  EXPECT_EQ(s.written + s.dropped, 40u);
  EXPECT_NEAR(static_cast<double>(s.written), 10, 1);
  EXPECT_EQ(probe(dir.path() / "fast.mkv", "stream=nb_read_frames"), std::to_string(s.written) + "\n");
}

TEST_F(MediaFfmpeg, EarlyStopsKeepOrDiscardByTheRules) {
  ForwardConfig c(own_work());
  c.output = (dir.path() / "none.mp4").string();
  c.max_file_bytes = 1 << 20;
  auto idle = Forwarder::create(rdv_fixtures::ledgers(), c);
  idle->stop();
  EXPECT_FALSE(fs::exists(dir.path() / "none.mp4"));
  EXPECT_FALSE(idle->stats().recording);
  EXPECT_EQ(idle->stats().accepted, 0u);
  // A frame-size change is refused and leaves the run going.
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
  f->push(rgb_frame(160, 120, 0));
  try {
    f->push(rgb_frame(320, 240, 1));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "the camera's resolution changed from 160x120 to 320x240; start a new recording to continue");
  }
  // The frame taken before the stop is in the file.
  f->stop();
  EXPECT_EQ(f->stats().written, 1u);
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
  ForwardConfig c(own_work());
  c.output = (dir.path() / "fallback.mkv").string();
  c.fps = 25;
  c.max_file_bytes = 16ull << 20;
  // The forwarder records what it learns with the owner of its programs.
  auto owner = std::make_shared<Programs>();
  c.work.programs = owner;
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
  // A frame after the first finds the encoder dead and starts the next
  // candidate; its probes can take seconds on a loaded machine, so frames go
  // on at the camera's pace until the new encoder has written some of them.
  std::uint64_t i = 0;
  auto push_until = [&](auto done) {
    return rdv_fixtures::wait_for(
        [&] {
          f->push(rgb_frame(160, 120, i++));
          std::this_thread::sleep_for(40ms);
          return done(f->stats());
        },
        30s);
  };
  ASSERT_TRUE(push_until([](const ForwardStats& s) { return s.encoder == "libx264"; })) << f->stats().encoder;
  ASSERT_TRUE(push_until([](const ForwardStats& s) { return s.written >= 10; }));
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

TEST_F(MediaFfmpeg, StorageBudgetStopsAGrowingRecordingOnAWholeUnit) {
  constexpr std::uint64_t kLimit = 600000;
  for (const char* name : {"big.ts", "big.mkv", "big.mp4"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir.path() / name;
    ForwardConfig c(own_work());
    c.output = file.string();
    c.fps = 25;
    c.bitrate = "2M";
    c.max_file_bytes = kLimit;
    auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
    std::optional<Error> failure;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 400 && !failure; ++i) {
      try {
        f->push(rgb_frame(320, 240, static_cast<std::uint64_t>(i * 31)));
      } catch (const Error& e) {
        failure = e;
      }
      next += 40ms;
      std::this_thread::sleep_until(next);
    }
    ASSERT_TRUE(failure);
    // The reason alone: FFmpeg finished cleanly and said nothing.
    const std::string reason = "write bounded recording: Storage full: " + file.string() +
                               " reached its maximum file size of 586 KiB; raise the maximum file size "
                               "(--max-file-size) or record shorter segments";
    EXPECT_EQ(failure->text(), reason);
    try {
      f->stop();
      ADD_FAILURE() << "stop after a storage failure must report it";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), reason);
    }
    // What it wrote up to the limit is kept, confirmed and decodes whole.
    auto s = f->stats();
    ASSERT_TRUE(s.recording);
    EXPECT_GT(s.recording->bytes, 4096u);
    EXPECT_LE(s.recording->bytes, kLimit);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), s.recording->bytes);
    EXPECT_EQ(probe(file, "stream=codec_name").substr(0, 5), "h264\n");
    EXPECT_EQ(shell("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1"), "");
    EXPECT_GE(std::stoi(probe(file, "stream=nb_read_frames")), 10);
  }
}

TEST_F(MediaFfmpeg, StreamsToAnRtspPeer) {
  int port = free_port();
  auto received = dir.path() / "peer.mkv";
  Peer peer({"-v", "error", "-rtsp_flags", "listen", "-timeout", "10", "-i",
             "rtsp://127.0.0.1:" + std::to_string(port) + "/live", "-c", "copy", "-y", received.string()});
  ASSERT_TRUE(wait_listening(port)) << "the RTSP peer never listened on port " << port;
  ForwardConfig c(own_work());
  c.output = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
  c.fps = 25;
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
  feed_taken(*f, 25);
  f->stop();
  // The peer ends when the stream's end reaches it and it has closed its file.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return peer.child.try_wait().has_value(); }, std::chrono::seconds(30)))
      << "the RTSP peer did not finish";
  EXPECT_EQ(probe(received, "stream=codec_name"), "h264\n");
  EXPECT_GT(f->stats().written, 0u);
}

namespace {

// Whether any process of this host shows `needle` in its arguments.
bool any_arguments_show(const std::string& needle) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// A server that asks for a sign-in gets it from the relay: FFmpeg publishes
// to a one-time loopback address, and the password is in no process's
// arguments while it does.
TEST_F(MediaFfmpeg, StreamsToAnRtspServerThatAsksForASignInThroughTheRelay) {
  const int port = free_port();
  auto received = dir.path() / "peer.mkv";
  Peer peer({"-v", "error", "-rtsp_flags", "listen", "-timeout", "10", "-i",
             "rtsp://127.0.0.1:" + std::to_string(port) + "/live", "-c", "copy", "-y", received.string()});
  ASSERT_TRUE(wait_listening(port)) << "the RTSP peer never listened on port " << port;
  rdv_fixtures::RtspSignIn front(static_cast<std::uint16_t>(port), "publisher", "Pw4-publish-Zk9");
  ForwardConfig c(own_work());
  c.output = "rtsp://publisher:Pw4-publish-Zk9@127.0.0.1:" + std::to_string(front.port()) + "/live";
  c.fps = 25;
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
  feed_taken(*f, 10);
  EXPECT_FALSE(any_arguments_show("Pw4-publish-Zk9"));
  feed_taken(*f, 15);
  f->stop();
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return peer.child.try_wait().has_value(); }, std::chrono::seconds(30)))
      << "the RTSP peer did not finish";
  EXPECT_EQ(probe(received, "stream=codec_name"), "h264\n");
  std::set<std::string> signed_methods;
  for (const auto& seen : front.seen()) {
    if (seen.accepted) signed_methods.insert(seen.method);
  }
  EXPECT_EQ(signed_methods, (std::set<std::string>{"ANNOUNCE", "OPTIONS", "RECORD", "SETUP", "TEARDOWN"}));
}

// An HTTP(S) output with a sign-in and a token: FFmpeg is handed the
// address by a redirect, signs in as it would and sends the stream, and
// neither secret is in any process's arguments.
TEST_F(MediaFfmpeg, StreamsToAnHttpIngestThatAsksForASignInThroughTheHandOver) {
  rdv_fixtures::TestCa ca;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    const fs::path received = dir.path() / (tls ? "https.ts" : "http.ts");
    const auto ingest = rdv_fixtures::http_ingest("Basic dXBsb2FkZXI6UHc0LWluZ2VzdC1aazk=", received);
    auto server = tls ? std::make_unique<rdv_fixtures::HttpServer>(
                            ingest, rdv_fixtures::tls_streams(ca.leaf(rdv_fixtures::TestCa::Leaf::local)))
                      : std::make_unique<rdv_fixtures::HttpServer>(ingest);
    ForwardConfig c(own_work());
    c.output = std::string(tls ? "https" : "http") +
               "://uploader:Pw4-ingest-Zk9@127.0.0.1:" + std::to_string(server->port()) +
               "/ingest?token=Tk5-ingest-Qw2";
    c.fps = 25;
    auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
    feed_taken(*f, 10);
    EXPECT_FALSE(any_arguments_show("Pw4-ingest-Zk9"));
    EXPECT_FALSE(any_arguments_show("Tk5-ingest-Qw2"));
    feed_taken(*f, 15);
    f->stop();
    server.reset();
    // The ingest keeps only what came signed in.
    EXPECT_EQ(probe(received, "stream=codec_name").substr(0, 5), "h264\n");
  }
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
// codec, the camera's frame size and every frame that was written.
void expect_recorded(const ForwardStats& s, const fs::path& file, const std::string& codec, int pushed,
                     const std::string& size) {
  ASSERT_TRUE(s.recording) << (s.error ? *s.error : "no error");
  EXPECT_EQ(s.accepted, static_cast<std::uint64_t>(pushed));
  // Frames a source sends in a burst (FFmpeg plays the first half second
  // of a file at once) fall within one frame interval and give way to the
  // newest; every other frame goes in, also those that came while the
  // encoder started.
  EXPECT_EQ(s.written + s.dropped, static_cast<std::uint64_t>(pushed));
  EXPECT_GE(s.written, 1u);
  EXPECT_EQ(s.recording->path, file.string());
  EXPECT_EQ(s.recording->codec, codec);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), s.recording->bytes);
  EXPECT_EQ(storage::file_sha256(file), s.recording->sha256);
  EXPECT_EQ(probe(file, "stream=codec_name"), codec + "\n");
  EXPECT_EQ(probe(file, "stream=width,height"), size);
  EXPECT_EQ(probe(file, "stream=nb_read_frames"), std::to_string(s.written) + "\n");
}

}  // namespace

TEST_F(MediaFfmpeg, MediaFileCameraRecordsThroughStorage) {
  auto clip = make_clip(dir.path(), "source.mkv", 40, "176x144");
  auto cam = open_url_with(clip.string(), std::nullopt, 5s, own_work());
  cam->start(0);  // live: the file plays at its own rate
  ForwardConfig c(own_work());
  c.output = (dir.path() / "from-file.mp4").string();
  c.codec = "hevc";
  c.fps = 25;
  c.max_file_bytes = 16ull << 20;
  warm_encoder("libx265");
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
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
  auto cam = open_url_with(url, std::nullopt, 10s, own_work());
  cam->start(0);
  ForwardConfig c(own_work());
  c.output = (dir.path() / "from-stream.mkv").string();
  c.fps = 25;
  c.max_file_bytes = 16ull << 20;
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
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
    ForwardConfig c(own_work());
    c.output = out.string();
    c.encoder = "libx264";
    c.fps = 25;
    c.max_file_bytes = 1 << 20;
    auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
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
  ForwardConfig c(own_work());
  c.output = out.string();
  c.fps = 25;
  c.max_file_bytes = 1 << 20;
  auto owner = std::make_shared<Programs>();
  c.work.programs = owner;
  auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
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

// An FFmpeg that never ends, whether it read its input to the end or never
// read it at all, is killed at the shutdown deadline, and the stop says so:
// the broken pipe the kill leaves the input writer is not the cause.
TEST_F(MediaFfmpeg, AnFFmpegThatHangsAtTheEndIsKilledAndSaidToHaveTimedOut) {
  const struct {
    const char* what;
    const char* hang;
  } cases[] = {
      {"reads its input, then hangs", "cat >/dev/null; exec sleep 60"},
      {"never reads its input", "exec sleep 60"},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto fake = dir.path() / ("hang-" + std::to_string(n++));
    std::ofstream(fake) << "#!/bin/sh\ncase \"$*\" in *udp://*) trap '' TERM; " << k.hang
                        << ";; esac\nexec ffmpeg \"$@\"\n";
    fs::permissions(fake, fs::perms::owner_all);
    rdv_fixtures::ScopedEnv hanging("RUDIVEDAVA_FFMPEG", fake.string());
    ForwardConfig c(own_work());
    c.output = "udp://127.0.0.1:9";
    c.fps = 25;
    auto f = Forwarder::create(rdv_fixtures::ledgers(), c);
    for (int i = 0; i < 10; ++i) {
      f->push(rgb_frame(320, 240, static_cast<std::uint64_t>(i)));
      std::this_thread::sleep_for(40ms);
    }
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::string> error;
    try {
      f->stop();
    } catch (const Error& e) {
      error = e.text();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, 3s);
    EXPECT_EQ(error, "FFmpeg forwarding shutdown timed out; subprocess was terminated");
    EXPECT_EQ(f->stats().error, "FFmpeg forwarding shutdown timed out; subprocess was terminated");
  }
}
