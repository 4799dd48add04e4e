#include <gtest/gtest.h>

#include "error/error.hpp"
#include "media/error_of.hpp"
#include "media_forward/config.hpp"
#include "media_forward/forwarder.hpp"
#include "media_forward/layout.hpp"
#include "media_forward/records.hpp"
#include "media_forward/units.hpp"

using namespace rudivedava;
using namespace rudivedava::media;
using Args = std::vector<std::string>;


TEST(ForwardConfig, BitRates) {
  EXPECT_EQ(parse_bitrate("4M"), 4000000u);
  EXPECT_EQ(parse_bitrate("2500k"), 2500000u);
  EXPECT_EQ(parse_bitrate("2500K"), 2500000u);
  EXPECT_EQ(parse_bitrate("1.5k"), 1500u);
  EXPECT_EQ(parse_bitrate(".5M"), 500000u);
  EXPECT_EQ(parse_bitrate("1.50k"), 1500u);
  const char* invalid = "invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M)";
  EXPECT_EQ(error_of([] { parse_bitrate("4m"); }), invalid);
  EXPECT_EQ(error_of([] { parse_bitrate("k"); }), invalid);
  EXPECT_EQ(error_of([] { parse_bitrate("1.0001k"); }), "forwarding bitrate must resolve to a whole number of bits per second");
  EXPECT_EQ(error_of([] { parse_bitrate("0.5"); }), "forwarding bitrate must resolve to a whole number of bits per second");
  EXPECT_EQ(error_of([] { parse_bitrate("0"); }), "forwarding bitrate must be within 1..4294967295 bits per second");
  EXPECT_EQ(error_of([] { parse_bitrate("5G"); }), "forwarding bitrate must be within 1..4294967295 bits per second");
  EXPECT_EQ(error_of([] { parse_bitrate("99999999999999999999"); }), "forwarding bitrate is too large");
  EXPECT_EQ(error_of([] { parse_bitrate(std::string(33, '1')); }),
            "forwarding bitrate needs a positive bit rate, for example 4M or 2500k");
}

TEST(ForwardConfig, FrameRateFractions) {
  EXPECT_EQ(jetson_fps_fraction(30), (std::pair<std::uint32_t, std::uint32_t>{30, 1}));
  EXPECT_EQ(jetson_fps_fraction(29.97), (std::pair<std::uint32_t, std::uint32_t>{2997, 100}));
  EXPECT_EQ(jetson_fps_fraction(12.5), (std::pair<std::uint32_t, std::uint32_t>{25, 2}));
  EXPECT_NE(error_of([] { jetson_fps_fraction(0.1 + 1e-15); }).find("cannot be represented exactly"), std::string::npos);
  // Elsewhere the nearest fraction that fits serves.
  const auto near = fps_fraction(0.1 + 1e-15);
  EXPECT_NEAR(static_cast<double>(near.first) / near.second, 0.1, 1e-12);
  EXPECT_LE(std::max(near.first, near.second), 2147483647u);
}

TEST(ForwardConfig, OutputsAndContainers) {
  EXPECT_EQ(output_arguments("RTSP://cam:8554/x"), (Args{"-f", "rtsp", "-rtsp_transport", "tcp", "rtsp://cam:8554/x"}));
  EXPECT_EQ(output_arguments("-clip.mkv"), (Args{"file:-clip.mkv"}));
  EXPECT_EQ(output_arguments("srt://h:9000"), (Args{"-f", "mpegts", "srt://h:9000"}));
  EXPECT_EQ(error_of([] { output_arguments("clip.m3u8"); }),
            "unsupported local HLS output: use MediaMTX for HLS or record a bounded .mkv/.mp4 file");
  EXPECT_EQ(error_of([] { output_arguments("gopher://h/x"); }), "unsupported forwarding destination protocol gopher");
  EXPECT_EQ(recording_container("clip")->muxer, "matroska");
  EXPECT_EQ(recording_container("clip.MOV")->muxer, "mp4");
  EXPECT_EQ(recording_container(".hidden")->muxer, "matroska");
  EXPECT_FALSE(recording_container("rtsp://cam/x"));
  EXPECT_EQ(error_of([] { recording_container("clip."); }),
            "unsupported recording container: use .mkv, .mp4, .mov, .ts or .webm");
  EXPECT_EQ(error_of([] { recording_container("dir/"); }), "recording needs an output file");
}

TEST(ForwardConfig, ValidationOrder) {
  ForwardSettings c;
  c.output = "/tmp/x.webm";
  c.codec = "hevc";
  EXPECT_EQ(error_of([&] { c.validate(); }), "WebM recordings require the av1 codec; use .mkv or .mp4 for h264 or hevc");
  c.codec = "av1";
  EXPECT_EQ(error_of([&] { c.validate(); }), "");
  c.fps = 0;
  EXPECT_EQ(error_of([&] { c.validate(); }), "forwarding FPS must be a finite number within 0.1..240");
  c.fps = 30;
  c.max_file_bytes = 0;
  EXPECT_EQ(error_of([&] { c.validate(); }), "recording reservation must be positive");
  c.max_file_bytes = c.storage.max_bytes + 1;
  EXPECT_EQ(error_of([&] { c.validate(); }), "recording reservation must be no greater than the storage byte budget");
  c.output = "rtsp://cam/x";
  EXPECT_EQ(error_of([&] { c.validate(); }), "");
  c.encoder = "nvv4l2h264enc";
  c.codec = "h264";
  c.fps = 0.1 + 1e-15;
  EXPECT_NE(error_of([&] { c.validate(); }).find("Jetson forwarding FPS"), std::string::npos);
}

// FFmpeg takes an RTMP or SRT output only on its command line: one that
// carries a secret is refused, naming it without the secret and the ways
// out, unless the person accepts the secret being shown.
TEST(ForwardConfig, AnRtmpOrSrtSecretIsRefusedUnlessAccepted) {
  struct Case {
    const char* output;
    const char* shown;  // as the refusal names it; none: accepted
  };
  for (const Case& c :
       {Case{"rtmp://live.example/app/Sk-9x%2Fkey", "rtmp://live.example/app/<redacted>"},
        Case{"RTMPS://live.example/app/a&b?c", "RTMPS://live.example/app/<redacted>?c"},
        Case{"rtmp://user:pw@live.example/app", "rtmp://<redacted>@live.example/app"},
        Case{"srt://ingest.example:9000?passphrase=pass%26phrase1", "srt://ingest.example:9000?passphrase=<redacted>"},
        Case{"srt://ingest.example:9000?streamid=publish:cam", "srt://ingest.example:9000?streamid=<redacted>"},
        Case{"rtmp://live.example/app", nullptr}, Case{"srt://ingest.example:9000?latency=200", nullptr},
        Case{"rtsp://user:pw@live.example/cam", nullptr}, Case{"https://live.example/ingest?token=t", nullptr}}) {
    ForwardSettings settings;
    settings.output = c.output;
    const std::string refused = error_of([&] { settings.validate(); });
    if (!c.shown) {
      EXPECT_EQ(refused, "") << c.output;
      continue;
    }
    EXPECT_EQ(refused, std::string(c.shown) +
                           " carries a stream key, passphrase or password, which FFmpeg takes for an RTMP or SRT "
                           "output only on its command line, where every user of this computer can read it; stream "
                           "to an RTSP or HTTP(S) address instead, or pass --allow-visible-secret to send it all the "
                           "same");
    settings.allow_visible_secret = true;
    EXPECT_EQ(error_of([&] { settings.validate(); }), "") << c.output;
  }
}

// FFmpeg's TCP and UDP outputs take no sign-in, key or token: one that an
// address carries would only stand on the command line, so it is refused
// the same way, with its own reason; the listening forms and plain options
// go as they are.
TEST(ForwardConfig, ATcpOrUdpSecretIsRefusedUnlessAccepted) {
  struct Case {
    const char* output;
    const char* shown;  // as the refusal names it; none: accepted
  };
  for (const Case& c : {
           Case{"tcp://v:Tk9-secret@127.0.0.1:9000", "tcp://<redacted>@127.0.0.1:9000"},
           Case{"tcp://127.0.0.1:9000?token=Tk9-secret", "tcp://127.0.0.1:9000?token=<redacted>"},
           Case{"udp://239.0.0.1:5004?pwd=Tk9-secret&pkt_size=1316", "udp://239.0.0.1:5004?pwd=<redacted>&pkt_size=1316"},
           Case{"udp://127.0.0.1:5004?next=rtsp%3A%2F%2Fv%3ATk9-secret%40cam%2Fx",
                "udp://127.0.0.1:5004?next=rtsp://<redacted>@cam/x"},
           Case{"TCP://127.0.0.1:9000?x=1#token=Tk9-secret", "TCP://127.0.0.1:9000?x=1#token=<redacted>"},
           Case{"udp://@:5004?pwd=Tk9-secret", "udp://<redacted>@:5004?pwd=<redacted>"},
           Case{"tcp://127.0.0.1:9000#x?pwd=Tk9-secret", "tcp://127.0.0.1:9000#x?pwd=<redacted>"},
           Case{"udp://127.0.0.1:5004?pkt_size=1316?token=Tk9-secret",
                "udp://127.0.0.1:5004?pkt_size=1316?token=<redacted>"},
           Case{"udp://@:5004", nullptr},
           Case{"udp://@239.0.0.1:5004?pkt_size=1316", nullptr},
           Case{"tcp://0.0.0.0:9000?listen=1&timeout=5000000", nullptr},
           Case{"udp://127.0.0.1:5004", nullptr},
       }) {
    ForwardSettings settings;
    settings.output = c.output;
    const std::string refused = error_of([&] { settings.validate(); });
    if (!c.shown) {
      EXPECT_EQ(refused, "") << c.output;
      EXPECT_EQ(visible_secret(c.output), VisibleSecret::none) << c.output;
      continue;
    }
    EXPECT_EQ(visible_secret(c.output), VisibleSecret::unused) << c.output;
    EXPECT_EQ(refused, std::string(c.shown) +
                           " carries a user name, password, key or token, which FFmpeg does not use for a TCP or UDP "
                           "output: it would only stand on FFmpeg's command line, where every user of this computer "
                           "can read it; take it out of the address, or pass --allow-visible-secret to send it all "
                           "the same");
    settings.allow_visible_secret = true;
    EXPECT_EQ(error_of([&] { settings.validate(); }), "") << c.output;
  }
}

TEST(ForwardLayout, ConversionsForTheEncoder) {
  auto frame = [](std::uint32_t pf, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> data) {
    types::Frame f;
    f.pixel_format = pf;
    f.width = w;
    f.height = h;
    f.data = std::move(data);
    return f;
  };
  auto rg12 = layout_for(0x01100011);
  EXPECT_EQ(rg12.pix_fmt, "bayer_rggb16le");
  auto out = convert_for_ffmpeg(frame(0x01100011, 2, 1, {0xFF, 0x0F, 0x88, 0x13}), rg12);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xF0, 0xFF, 0xF0, 0xFF}));
  auto mono12 = convert_for_ffmpeg(frame(0x01100005, 1, 1, {0xFF, 0x0F}), layout_for(0x01100005));
  EXPECT_EQ(mono12, (std::vector<std::uint8_t>{0xFF, 0x0F}));
  auto yuyv = convert_for_ffmpeg(frame(0x02100032, 641, 2, std::vector<std::uint8_t>(641 * 2 * 2, 7)),
                                 layout_for(0x02100032));
  ASSERT_EQ(yuyv.size(), 2u * 1284);
  EXPECT_EQ(yuyv[1282], 0x80);
  EXPECT_EQ(yuyv[1283], 0x80);
  EXPECT_EQ(yuyv[1284], 7);
  EXPECT_EQ(layout_for(0x0210001F).pix_fmt, "uyvy422");
  EXPECT_EQ(error_of([] { layout_for(0x01080002); }),
            "unsupported PFNC format 0x01080002; capture with --format raw to preserve bytes");
  EXPECT_EQ(error_of([&] { convert_for_ffmpeg(frame(0x01080001, 4, 4, std::vector<std::uint8_t>(15)), layout_for(0x01080001)); }),
            "truncated Mono8 frame");
  auto i420 = convert_for_gstreamer(frame(0x01080001, 5, 3, std::vector<std::uint8_t>(15, 9)), false, frame::Work{});
  ASSERT_EQ(i420.size(), 27u);
  EXPECT_EQ(i420[14], 9);
  EXPECT_EQ(i420[15], 128);
}

TEST(ForwardLaunch, CommandLines) {
  EncoderPlan p;
  p.encoder = "libx264";
  p.pix_fmt = "yuyv422";
  p.width = 1920;
  p.height = 1080;
  p.fps = 29.97;
  p.bitrate = "4M";
  p.yuv422 = true;
  p.preset_threads = std::make_pair(x26x_preset(1920, 1080, 30, 8, false), 8u);
  p.recording = RecordingFile{"/tmp/a.mp4", "mp4"};
  EXPECT_EQ(encoder_command_line(p),
            (Args{"-hide_banner", "-loglevel", "error", "-n", "-f", "nut", "-color_range", "pc",
                  "-colorspace", "bt470bg", "-i", "pipe:0", "-an", "-c:v", "libx264", "-b:v", "4M", "-g", "60", "-vf",
                  "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p", "-fps_mode", "vfr", "-preset", "veryfast",
                  "-threads", "8", "-tune", "zerolatency", "-x264-params", "force-cfr=0", "-movflags",
                  "frag_keyframe+empty_moov", "-frag_duration", "500000", "-f", "mp4", "pipe:1"}));
  EXPECT_EQ(x26x_preset(1920, 1080, 30, 2, false), "ultrafast");
  EXPECT_EQ(x26x_preset(1920, 1080, 30, 4, false), "superfast");
  EXPECT_EQ(x26x_preset(1920, 1080, 30, 4, true), "ultrafast");
  EXPECT_EQ(gop_text(0.1), "1");
  EXPECT_EQ(gop_text(240), "480");
  p.recording.reset();
  p.network_output = output_arguments("rtsp://127.0.0.1:8554/live");
  auto net = encoder_command_line(p);
  // A stream's frames are timed as FFmpeg reads them.
  EXPECT_EQ(Args(net.begin() + 4, net.begin() + 16),
            (Args{"-f", "rawvideo", "-pix_fmt", "yuyv422", "-video_size", "1920x1080", "-framerate", "29.97",
                  "-use_wallclock_as_timestamps", "1", "-color_range", "pc"}));
  EXPECT_EQ(Args(net.end() - 5, net.end()), (Args{"-f", "rtsp", "-rtsp_transport", "tcp", "rtsp://127.0.0.1:8554/live"}));
  auto gst = gstreamer_arguments(1280, 720, false, 30, "4M", "nvv4l2h264enc");
  ASSERT_EQ(gst.size(), 27u);
  EXPECT_EQ(gst[5], "width=1280");
  EXPECT_EQ(gst[7], "format=i420");
  EXPECT_EQ(gst[8], "framerate=30/1");
  EXPECT_EQ(gst[15], "bitrate=4000000");
  EXPECT_EQ(gst[16], "iframeinterval=60");
  EXPECT_EQ(gst[20], "h264parse");
  EXPECT_EQ(gstreamer_arguments(64, 64, true, 30, "1M", "nvv4l2av1enc")[20], "av1parse");
  EXPECT_EQ(relay_arguments().size(), 11u);
}

TEST(ForwardRecords, ProgressRoundTrip) {
  ForwardingProgress p;
  p.id = std::string(32, 'a');
  p.accepted = 3;
  EXPECT_EQ(p.to_json(), R"({"id":")" + p.id + R"(","accepted":3,"written":0,"dropped":0,"late":0,"stalled":false})");
  EXPECT_EQ(ForwardingProgress::from_slice(p.to_json()), p);
  auto with_null = ForwardingProgress::from_slice(
      R"({"id":"x","accepted":1,"written":1,"dropped":0,"late":0,"stalled":true,"recording":null,"extra":5})");
  EXPECT_FALSE(with_null.recording);
  EXPECT_NE(error_of([] {
              ForwardingProgress::from_slice(
                  R"({"id":"x","accepted":1,"written":1,"dropped":0,"late":0,"stalled":true,"recording":{"path":"p","bytes":1,"started_ms":1,"ended_ms":2}})");
            }).find("missing field `encoder`"),
            std::string::npos);
}

namespace {

std::string box(std::string_view type, std::size_t body) {
  const std::size_t size = 8 + body;
  std::string b{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
  b += type;
  b += std::string(body, 'x');
  return b;
}

// An EBML element with a one-byte size (below 127 bytes of body).
std::string element(std::string id, std::size_t body) {
  return id + char(0x80 | body) + std::string(body, 'x');
}

std::string ts_packet(bool starts_payload) {
  std::string p(188, '\xff');
  p[0] = 0x47;
  p[1] = starts_payload ? 0x40 : 0x00;
  return p;
}

// Feeds the stream in small pieces and returns the offsets at which a
// recording could have stopped, then what was left at the end.
std::pair<std::vector<std::size_t>, std::size_t> cuts(std::string_view muxer, const std::string& stream) {
  ContainerUnits units(muxer);
  std::vector<std::size_t> at;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < stream.size(); i += 7) {
    units.append(stream.data() + i, std::min<std::size_t>(7, stream.size() - i));
    if (!units.ready().empty()) {
      taken += units.ready().size();
      at.push_back(taken);
    }
    units.take();
  }
  return {at, units.rest().size()};
}

}  // namespace

TEST(ForwardRecordingUnits, AFileEndsOnlyWhereItStaysPlayable) {
  using Cuts = std::pair<std::vector<std::size_t>, std::size_t>;
  // Fragmented MP4: never between a fragment's header and its data.
  const std::string mp4 = box("ftyp", 8) + box("moov", 12) + box("moof", 4) + box("mdat", 22) + box("moof", 4) +
                          box("mdat", 22) + box("mfra", 0);
  EXPECT_EQ(cuts("mp4", mp4), (Cuts{{16, 36, 78, 120, 128}, 0}));
  // A 64-bit box size.
  std::string large = std::string{0, 0, 0, 1} + "mdat" + std::string{0, 0, 0, 0, 0, 0, 0, 24} + std::string(8, 'x');
  EXPECT_EQ(cuts("mp4", box("ftyp", 8) + large), (Cuts{{16, 40}, 0}));

  // Matroska and WebM: the header, the segment's start, each child whole;
  // the segment's size is unknown in a piped file.
  const std::string segment = std::string("\x18\x53\x80\x67") + "\x01\xff\xff\xff\xff\xff\xff\xff";
  const std::string mkv = element("\x1a\x45\xdf\xa3", 10) + segment + element("\x15\x49\xa9\x66", 20) +
                          element("\x1f\x43\xb6\x75", 40) + element("\x1f\x43\xb6\x75", 3);
  for (std::string_view muxer : {"matroska", "webm"}) EXPECT_EQ(cuts(muxer, mkv), (Cuts{{15, 27, 52, 97, 105}, 0})) << muxer;

  // MPEG-TS: before each packet that starts a payload; the last payload is
  // complete only once the stream ends.
  const std::string ts = ts_packet(true) + ts_packet(false) + ts_packet(true) + ts_packet(false) + ts_packet(false);
  EXPECT_EQ(cuts("mpegts", ts), (Cuts{{376}, 564}));
}

TEST(ForwardRecordingUnits, AStreamThatCannotBeSplitPassesThrough) {
  std::string lost_sync = ts_packet(true);
  lost_sync[0] = 'G' + 1;
  const std::string unknown_cluster =
      element("\x1a\x45\xdf\xa3", 2) + std::string("\x1f\x43\xb6\x75\xff") + std::string(9, 'x');
  const std::string endless_box = std::string{0, 0, 0, 0} + "mdat" + std::string(6, 'x');
  const std::vector<std::pair<std::string_view, std::string>> streams{
      {"mpegts", lost_sync}, {"matroska", unknown_cluster}, {"mp4", endless_box}, {"avi", std::string(20, 'x')}};
  for (const auto& [muxer, stream] : streams) {
    const auto [at, left] = cuts(muxer, stream);
    EXPECT_EQ(left, 0u) << muxer;
    ASSERT_FALSE(at.empty()) << muxer;
    EXPECT_EQ(at.back(), stream.size()) << muxer;
  }
}
