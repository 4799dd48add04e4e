#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "error/error.hpp"
#include "json/fields.hpp"
#include "fixtures/scoped_env.hpp"
#include "media/error_of.hpp"
#include "media/backend.hpp"
#include "media/decoder.hpp"
#include "media/diagnostics.hpp"
#include "media/encoder.hpp"
#include "media/native.hpp"
#include "media/open.hpp"
#include "media/probes.hpp"
#include "media/program.hpp"

using namespace rudivedava;
using namespace rudivedava::media;
using Args = std::vector<std::string>;

namespace {

// The settings of a backend whose decoders run programs of their own.
MediaSettings settings_with_own_programs() { return MediaSettings{.work = Work(std::make_shared<Programs>())}; }

}  // namespace


TEST(MediaEncoder, CodecsFamiliesAndNames) {
  EXPECT_EQ(parse_codec("avc"), "h264");
  EXPECT_EQ(error_of([] { parse_codec("H264"); }), "unsupported forwarding codec H264; use h264, hevc or av1");
  EXPECT_EQ(encoder_family("h264"), "h264");
  EXPECT_FALSE(encoder_family("h264x"));
  EXPECT_EQ(encoder_family("av1_qsv"), "av1");
  EXPECT_EQ(error_of([] { validate_encoder("h265", "hevc_videotoolbox"); }), "");
  EXPECT_EQ(error_of([] { validate_encoder("h265", "libx264rgb"); }),
            "forwarding encoder libx264rgb encodes h264, but the selected codec is hevc");
  const char* invalid = "invalid forwarding encoder name; use auto or an FFmpeg video encoder such as libx264";
  for (auto name : {std::string(65, 'a'), std::string("-x"), std::string("a.b"), std::string()})
    EXPECT_EQ(error_of([&] { validate_encoder("h264", name); }), invalid) << name;
  EXPECT_EQ(error_of([] { validate_encoder("h264", "auto"); }), "");
  EXPECT_EQ(error_of([] { validate_encoder("h264", "mpeg4"); }), "");
  EXPECT_EQ(encoder_candidates("av1"), (Args{"libsvtav1", "libaom-av1"}));
}

TEST(MediaEncoder, DeviceAndFilterArguments) {
  rdv_fixtures::ScopedEnv no_device("RUDIVEDAVA_VAAPI_DEVICE", std::nullopt);
  EXPECT_EQ(device_arguments("h264_vaapi"), (Args{"-vaapi_device", "/dev/dri/renderD128"}));
  EXPECT_EQ(device_arguments("libx264"), Args{});
  const std::string pad = "pad=ceil(iw/2)*2:ceil(ih/2)*2";
  EXPECT_EQ(filter_arguments("h264_videotoolbox", false), (Args{"-vf", pad, "-pix_fmt", "nv12", "-allow_sw", "0"}));
  EXPECT_EQ(filter_arguments("h264_nvenc", true), (Args{"-vf", pad, "-pix_fmt", "bgr0"}));
  EXPECT_EQ(filter_arguments("libx264", false), (Args{"-vf", pad, "-pix_fmt", "yuv420p"}));
  EXPECT_EQ(filter_arguments("h264_vaapi", false), (Args{"-vf", pad + ",format=nv12,hwupload", "-pix_fmt", "vaapi"}));
  EXPECT_EQ(filter_arguments("h264_mf", false), (Args{"-vf", pad, "-pix_fmt", "nv12", "-hw_encoding", "1"}));
}

TEST(MediaEncoder, HardwareDecodeMethodIsSetOnce) {
  rdv_fixtures::ScopedEnv no_hwaccel("RUDIVEDAVA_HWACCEL", std::nullopt);
  EXPECT_EQ(error_of([] { validate_hwaccel("off"); }), "");
  const std::string_view use =
      "; use auto, none, videotoolbox, cuda, qsv, vaapi, d3d11va, dxva2, vulkan, drm or opencl";
  EXPECT_EQ(error_of([] { validate_hwaccel("Auto"); }),
            "unsupported hardware acceleration method Auto" + std::string(use));
  EXPECT_EQ(error_of([] { validate_hwaccel("none "); }),
            "unsupported hardware acceleration method none " + std::string(use));
  Programs programs;
  EXPECT_EQ(programs.hwaccel(), "auto");
  rdv_fixtures::ScopedEnv cuda("RUDIVEDAVA_HWACCEL", "cuda");
  EXPECT_EQ(programs.hwaccel(), "cuda");
  programs.configure_hwaccel("none");
  programs.configure_hwaccel("none");
  EXPECT_EQ(programs.hwaccel(), "none");
  EXPECT_EQ(error_of([&] { programs.configure_hwaccel("vaapi"); }),
            "hardware acceleration is already configured for none; restart the process to select vaapi");
  EXPECT_EQ(programs.hwaccel(), "none");
  // Another owner's choice is its own.
  Programs other;
  EXPECT_EQ(other.hwaccel(), "cuda");
  other.configure_hwaccel("vaapi");
  EXPECT_EQ(programs.hwaccel(), "none");
}

TEST(MediaProbes, RecordRoundTripAndFreshness) {
  Probes p;
  p.boot = "b";
  p.encoders["libx264 yuv 640x480"] = Found{true, 5};
  p.hwaccel = Found{false, 7};
  auto text = serialize_probes(p);
  EXPECT_EQ(text,
            "{\"boot\":\"b\",\"listing\":null,\"encoders\":{\"libx264 yuv 640x480\":{\"works\":true,\"at_ms\":5}},"
            "\"hwaccel\":{\"works\":false,\"at_ms\":7}}");
  EXPECT_EQ(parse_probes(text + "\n"), p);
  EXPECT_EQ(parse_probes(R"({"boot":"b","listing":"x","encoders":{"e":{"works":true,"at_ms":1,"extra":2}},"hwaccel":null})")
                .encoders.at("e"),
            (Found{true, 1}));
  EXPECT_EQ(error_of([] { parse_probes(R"({"boot":"b","encoders":{},"hwaccel":null})"); }),
            "missing field `listing` at line 1 column 41");
  EXPECT_TRUE(trusted({true, 999999999999}, 1000));
  EXPECT_TRUE(trusted({false, 1000}, 1000 + 299999));
  EXPECT_FALSE(trusted({false, 1000}, 1000 + 300000));
  EXPECT_FALSE(trusted({false, 5000}, 1000));
}

TEST(MediaProbes, EncoderNamesComeAfterTheLegend) {
  const char* listing =
      "Encoders:\n V..... = Video\n A..... = Audio\n ------\n V....D libx264   libx264 H.264 (codec h264)\n"
      " A....D aac  AAC\n V.D x short\n V....D bad.name x\n";
  EXPECT_EQ(parse_encoder_names(listing), (Args{"libx264", "aac"}));
  EXPECT_TRUE(listing_line(listing, "libx264"));
  EXPECT_FALSE(listing_line(listing, "libx265"));
}

// A local file may use every demuxer except those that read a list of other
// files or addresses; FFmpeg's refusal under that list becomes our message.
TEST(MediaProbes, LocalFilesCannotUseListFormats) {
  const char* listing =
      "File formats:\n D. = Demuxing supported\n .E = Muxing supported\n --\n D  concat          Virtual concatenation\n"
      " D  hls             Apple HTTP Live Streaming\n D  mov,mp4,m4a,3gp,3g2,mj2 QuickTime / MOV\n"
      " D  dash            Dynamic Adaptive Streaming over HTTP\n  E mp4            MP4 (MPEG-4 Part 14)\n"
      " D  mpegts          MPEG-TS\n D  imf             IMF\n";
  EXPECT_EQ(parse_local_file_formats(listing), "mov,mp4,m4a,3gp,3g2,mj2,mpegts");
  EXPECT_EQ(parse_local_file_formats("no legend\n D  mov x\n"), "");

  EXPECT_EQ(refused_list_format("[hls @ 0x55d0c0ffee00] Format not on whitelist 'mov,mp4'\nfile:a.mp4: Invalid argument"),
            "hls");
  EXPECT_EQ(refused_list_format("x] Format not on whitelist 'a'"), "playlist");
  EXPECT_EQ(refused_list_format("file:a.mp4: Invalid data found when processing input"), std::nullopt);
}

TEST(MediaDecoder, CommandLinesByScheme) {
  Args fixed = {"-map", "0:v:0", "-an", "-sn", "-dn", "-fps_mode", "passthrough", "-f", "image2pipe", "-c:v",
                "ppm", "-pix_fmt", "rgb24", "pipe:1"};
  auto with_fixed = [&](Args a) {
    a.insert(a.end(), fixed.begin(), fixed.end());
    return a;
  };
  auto rtsp = decoder_command_line("RTSP://cam/live", std::chrono::milliseconds(2500), {}, {}, std::nullopt, 2u);
  EXPECT_EQ(rtsp.args, with_fixed({"-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "2", "-rtsp_flags",
                                   "prefer_tcp", "-rtsp_transport", "tcp+udp", "-timeout", "2500000", "-i",
                                   "rtsp://cam/live"}));
  EXPECT_TRUE(rtsp.live);
  // A relay's one-time address carries RTP interleaved only.
  auto relayed = decoder_command_line("rtsp://127.0.0.1:40000/0123", std::chrono::seconds(3), {}, {}, std::nullopt, {},
                                      std::nullopt, true);
  EXPECT_EQ(relayed.args, with_fixed({"-nostdin", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp",
                                      "-timeout", "3000000", "-i", "rtsp://127.0.0.1:40000/0123"}));
  EXPECT_TRUE(relayed.live);
  auto udp = decoder_command_line("udp://@:5004", std::chrono::nanoseconds(500), {"-x"}, {"-y"}, "auto", {});
  EXPECT_EQ(udp.args, with_fixed({"-nostdin", "-hide_banner", "-loglevel", "error", "-hwaccel", "auto", "-x",
                                  "-rw_timeout", "1", "-i", "udp://@:5004", "-y"}));
  auto http = decoder_command_line("http://cam/x", std::chrono::nanoseconds(2999), {}, {}, std::nullopt, {});
  EXPECT_EQ(Args(http.args.begin() + 4, http.args.begin() + 6), (Args{"-rw_timeout", "2"}));
  auto file = decoder_command_line("file:///tmp/a%20b.mp4", std::chrono::seconds(1), {"-readrate", "1"}, {},
                                   std::nullopt, std::nullopt);
  EXPECT_EQ(file.args, with_fixed({"-nostdin", "-hide_banner", "-loglevel", "error", "-readrate", "1",
                                   "-protocol_whitelist", "file", "-i", "file:/tmp/a b.mp4"}));
  EXPECT_FALSE(file.live);
  auto listed = decoder_command_line("/tmp/a.mp4", std::chrono::seconds(1), {}, {}, std::nullopt, std::nullopt,
                                     "mov,mpegts");
  EXPECT_EQ(listed.args, with_fixed({"-nostdin", "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file",
                                     "-format_whitelist", "mov,mpegts", "-i", "/tmp/a.mp4"}));
  auto forced = decoder_command_line("/tmp/a.txt", std::chrono::seconds(1), {"-f", "concat"}, {}, std::nullopt,
                                     std::nullopt, "mov");
  EXPECT_EQ(std::find(forced.args.begin(), forced.args.end(), "-format_whitelist"), forced.args.end());
  auto remote = decoder_command_line("http://cam/x", std::chrono::seconds(1), {}, {}, std::nullopt, {}, "mov");
  EXPECT_EQ(std::find(remote.args.begin(), remote.args.end(), "-format_whitelist"), remote.args.end());
  // An address with a secret is read from a script on standard input;
  // the rest keep their command lines.
  auto keyed = decoder_command_line("RTMP://cam/app/key", std::chrono::seconds(2), {}, {}, std::nullopt, {});
  EXPECT_EQ(keyed.args, with_fixed({"-nostdin", "-hide_banner", "-loglevel", "error", "-protocol_whitelist",
                                    "pipe,http,https,httpproxy,tls,tcp,udp,rtp,srtp,rtmp,rtmps,rtmpt,rtmpts,ffrtmphttp,"
                                    "srt,crypto,data",
                                    "-f", "concat", "-safe", "0", "-i", "pipe:0"}));
  ASSERT_TRUE(keyed.script);
  EXPECT_EQ(keyed.script->view(), "ffconcat version 1.0\nfile 'rtmp://cam/app/key'\noption rw_timeout 2000000\n");
  EXPECT_TRUE(keyed.live);
  EXPECT_FALSE(http.script);
  EXPECT_FALSE(rtsp.script);
  EXPECT_FALSE(relayed.script);
  auto v4l2 = decoder_command_line("v4l2:/dev/video0", std::chrono::seconds(1), {}, {}, std::nullopt, std::nullopt);
  EXPECT_EQ(v4l2.args, with_fixed({"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "v4l2", "-i", "/dev/video0"}));
  EXPECT_EQ(error_of([] { decoder_command_line("avfoundation:0", std::chrono::seconds(1), {}, {}, {}, {}); }),
            "AVFoundation capture is available on macOS");
  EXPECT_EQ(decoder_threads(false, 8, 3), 2u);
  EXPECT_EQ(decoder_threads(false, 8, 9), 1u);
  EXPECT_EQ(decoder_threads(false, 16, 1), 4u);
  EXPECT_EQ(decoder_threads(true, 16, 1), 1u);
}

TEST(MediaDecoder, AddressesCarryingASecretAreReadFromAScript) {
  struct Case {
    const char* source;
    bool scripted;
  };
  for (const Case& c :
       {Case{"http://user:pw@cam/mjpeg", true}, Case{"https://cam/live.ts?token=abc", true},
        Case{"rtmp://cam/app/key", true}, Case{"RTMPS://cam/app/key", true},
        Case{"srt://cam:9000?passphrase=abcdefghij", true}, Case{"srt://cam:9000?streamid=x", true},
        Case{"srt://cam:9000?latency=20", false}, Case{"rtmp://cam/app", false}, Case{"http://cam/mjpeg", false},
        Case{"rtsp://user:pw@cam/live", false}, Case{"udp://@:5004", false}, Case{"file:///tmp/a.mp4", false},
        Case{"/tmp/a?token=1.mp4", false}, Case{"v4l2:/dev/video0", false}}) {
    EXPECT_EQ(reads_address_from_script(c.source), c.scripted) << c.source;
  }
  // A quote in the address ends the quoting, stands escaped, and quoting
  // goes on: FFmpeg reads the address as it was written.
  EXPECT_EQ(address_script("HTTP://cam/a'b.ts?token=x", std::chrono::milliseconds(1500)).view(),
            "ffconcat version 1.0\nfile 'http://cam/a'\\''b.ts?token=x'\noption rw_timeout 1500000\n");
}

TEST(MediaDecoder, PpmHeaderTokens) {
  auto tokens = [](std::string bytes, int n) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    PpmReader r(fds[0]);
    std::string out;
    try {
      for (int i = 0; i < n; ++i) out += read_ppm_token(r) + "|";
    } catch (const Error& e) {
      out += e.text();
    }
    close(fds[0]);
    return out;
  };
  EXPECT_EQ(tokens("P6\n4 2\n255\n# note\nX", 4), "P6|4|2|255|");
  EXPECT_EQ(tokens("P6 #a\n1", 2), "P6|media stream ended");
  EXPECT_EQ(tokens(std::string(33, 'a') + " ", 1), "PPM header token is too long");
  EXPECT_EQ(tokens("#" + std::string(4100, 'c') + "\nP6 ", 1), "PPM comment is too long");
  EXPECT_EQ(parse_ppm_number("+12"), 12u);
  EXPECT_EQ(error_of([] { parse_ppm_number("4294967296"); }), "invalid PPM dimensions");
}

TEST(MediaNative, V4l2ListingAndFormats) {
  auto listing = parse_v4l2_sources(
      "Auto-detected sources for video4linux2,v4l2:\n* /dev/video0 [Integrated Camera: Integrated C]\n  /dev/video2 [USB "
      "Camera]\n");
  const json::Value document = json::record_value(listing, record_of(&listing));
  EXPECT_EQ(json::dump(document["devices"]),
            R"([{"backend":"v4l2","id":"v4l2:/dev/video0","name":"Integrated Camera: Integrated C"},)"
            R"({"backend":"v4l2","id":"v4l2:/dev/video2","name":"USB Camera"}])");
  EXPECT_EQ(document["platform"], "linux");
  auto probed = parse_v4l2_formats(
      "[video4linux2,v4l2 @ 0x55] Raw       :     yuyv422 :           YUYV 4:2:2 : 640x480 1280x720\n"
      "[video4linux2,v4l2 @ 0x55] Compressed:       mjpeg :          Motion-JPEG : 1920x1080\n");
  EXPECT_EQ(probed.input_formats, (Args{"yuyv422", "mjpeg"}));
  ASSERT_EQ(probed.modes.size(), 3u);
  EXPECT_EQ(probed.modes[2].width, 1920u);
  EXPECT_EQ(probed.modes[2].input_format, 1u);
  EXPECT_TRUE(is_camera_access_denied("Camera Access Denied by the system\nx"));
  EXPECT_FALSE(is_camera_access_denied("first\ncamera access denied"));
}

TEST(MediaNative, ModeChoice) {
  auto mode = [](std::uint32_t w, std::uint32_t h, double fps) {
    Mode m;
    m.width = w;
    m.height = h;
    m.rate = RateRange{fps, fps};
    return m;
  };
  std::vector<Mode> modes = {mode(1280, 720, 30), mode(640, 480, 30)};
  auto c = choose_mode(modes, std::nullopt, std::nullopt, "v4l2:/dev/video0");
  EXPECT_EQ(c.index, 0u);
  EXPECT_EQ(error_of([&] { choose_mode(modes, std::nullopt, 15.0, "v4l2:/dev/video0"); }),
            "1280x720@15 is not supported by /dev/video0; supported: 1280x720@30, 640x480@30");
  EXPECT_EQ(choose_mode({mode(1920, 1080, 15), mode(640, 480, 30)}, std::nullopt, std::nullopt, "x:0").index, 1u);
  EXPECT_DOUBLE_EQ(choose_mode({mode(640, 480, 29.97)}, std::nullopt, 29.975, "x:0").fps, 29.97);
  auto none = choose_mode({}, Size{800, 600}, std::nullopt, "x:0");
  EXPECT_FALSE(none.index);
  EXPECT_EQ(none.fps, 30);
  EXPECT_EQ(source_label("v4l2:0"), "v4l2:0");
  EXPECT_EQ(source_label("dshow:video=Cam"), "Cam");
}

TEST(MediaDiagnostics, NetworkExplanations) {
  Error ended = stream_ended("media stream ended");
  Error quiet("media frame capture timed out: rtsp://cam/x");
  auto explain = [&](const char* source, std::chrono::nanoseconds t, const char* text, const Error& e) {
    auto x = explain_network(source, t, text, e);
    return x ? std::string(x->text()) + "|" + std::string(category_word(*x->category())) : std::string("none");
  };
  EXPECT_EQ(explain("rtsp://u:p@cam/live", std::chrono::seconds(5), "x\nConnection refused\n", ended),
            "Nothing accepted a connection at cam (rtsp://<redacted>@cam/live). Check the camera's stream port and "
            "that streaming is turned on. RTSP normally uses port 554. (FFmpeg: Connection refused)|unavailable");
  EXPECT_EQ(explain("rtsp://cam:8554/live", std::chrono::seconds(5), "Connection refused", ended).find("554."),
            std::string::npos);
  EXPECT_EQ(explain("rtsp://cam/live", std::chrono::seconds(5),
                    "[rtsp @ 0x1234] method DESCRIBE failed: 401 Unauthorized", ended),
            "cam rejected the username or password (rtsp://cam/live). Check them, or add them as "
            "rtsp://USER:PASS@cam/live if none were given. (FFmpeg: method DESCRIBE failed: 401 Unauthorized)|"
            "operation_failed");
  // The ONVIF address offered for a missing stream is one to paste: no
  // sign-in placeholder, and the port of an HTTP source, where its device
  // service answers.
  for (auto [source, onvif] : {std::pair{"rtsp://u:p@cam:8554/x", "onvif://cam/onvif/device_service"},
                               std::pair{"http://cam:8080/onvif/device_service", "onvif://cam:8080/onvif/device_service"},
                               std::pair{"https://cam:8443/a", "onvif:https://cam:8443/onvif/device_service"}}) {
    EXPECT_NE(explain(source, std::chrono::seconds(2), "Server returned 404 Not Found", ended)
                  .find(std::string("or use ") + onvif + " to look it up. (FFmpeg: Server returned 404 Not Found)|unavailable"),
              std::string::npos)
        << source;
  }
  EXPECT_NE(explain("rtsp://cam/x", std::chrono::seconds(2), "Connection timed out", ended)
                .find("retry with a longer timeout (--timeout-ms 10000)"),
            std::string::npos);
  EXPECT_NE(explain("rtsp://cam/x", std::chrono::seconds(40), "Connection timed out", ended).find("60000"),
            std::string::npos);
  EXPECT_EQ(explain("rtsp://cam/x", std::chrono::seconds(60), "Connection timed out", ended).find("--timeout-ms"),
            std::string::npos);
  EXPECT_EQ(explain("rtsp://cam/x", std::chrono::seconds(2), "", quiet),
            "No video arrived from cam within 2 s (rtsp://cam/x). It may be unreachable or slow to send its first "
            "frame; retry with a longer timeout (--timeout-ms 10000).|timeout");
  EXPECT_EQ(explain("rtsp://cam/x", std::chrono::seconds(2), "", ended), "none");
  EXPECT_EQ(explain("rtsp://cam/x", std::chrono::seconds(2), "something", quiet), "none");
  EXPECT_EQ(explain("rtsp://cam:99999/x", std::chrono::seconds(2), "Connection refused", ended).substr(0, 40),
            "Nothing accepted a connection at cam (rt");
  EXPECT_EQ(explain("rtsp://cam:000554/x", std::chrono::seconds(2), "Connection refused", ended).substr(0, 44),
            "Nothing accepted a connection at cam:554 (rt");
  // The host that was dialled, before a "#" that an "@" follows.
  const std::string dialled = "Nothing accepted a connection at 127.0.0.1:9 (rtsp://127.0.0.1:9#<redacted>/x).";
  EXPECT_EQ(explain("rtsp://127.0.0.1:9#a@b/x", std::chrono::seconds(2), "Connection refused", ended)
                .substr(0, dialled.size()),
            dialled);
  // Two such addresses that dial different hosts are two cameras.
  EXPECT_NE(info("rtsp://127.0.0.1:9#a@b/x").id, info("rtsp://127.0.0.2:9#a@b/x").id);
  auto native = explain_native("v4l2:/dev/video9", std::chrono::seconds(5), "", true);
  ASSERT_TRUE(native);
  EXPECT_EQ(native->text(),
            "no frames from /dev/video9 (timed out after 5 s): check camera permissions, whether another app is using "
            "it, and the selected video mode");
  EXPECT_EQ(explain_native("v4l2:/dev/video9", std::chrono::seconds(5), "/dev/video9: No such file or directory", false)
                ->text(),
            "camera device not found: /dev/video9; reconnect the device and run rudivedava native to obtain its "
            "current locator");
}

// The first three host-camera rules, each trigger in turn, and their order:
// access before busy before a node that cannot capture, whatever else the
// text says; "Cannot use " and "Cannot Use " differ only in case.
TEST(MediaDiagnostics, HostCameraAccessBusyAndNonCaptureNodes) {
  const std::string denied =
      "camera access denied: add your user to the video group (sudo usermod -aG video $USER), then sign in again";
  const std::string busy = "camera is in use by another application";
  const std::string not_capture =
      "video capture is not supported by /dev/video9, which may be a metadata, codec or ISP node; run rudivedava "
      "native to list capture nodes";
  struct Case {
    const char* text;
    const std::string& message;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"[video4linux2] Cannot use the camera", denied},
           {"/dev/video9: Permission denied", denied},
           {"ACCESS DENIED", denied},
           {"open: Operation not permitted", denied},
           {"HRESULT 0x80070005", denied},
           {"Permission denied; Device or resource busy", denied},
           {"[dshow] Cannot Use the device", busy},
           {"ioctl(VIDIOC_S_FMT): Device or resource busy", busy},
           {"the camera is Already in use", busy},
           {"Device or resource busy: Not a video capture device.", busy},
           {"/dev/video9: Not a video capture device.", not_capture},
           {"ioctl(VIDIOC_G_INPUT): Inappropriate ioctl for device", not_capture},
           {"ioctl(VIDIOC_G_INPUT): Not a tty", not_capture},
           {"Not a video capture device. No such file or directory", not_capture},
       }) {
    auto e = explain_native("v4l2:/dev/video9", std::chrono::seconds(5), c.text, true);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->text(), c.message) << c.text;
  }
  // A decoder that ended without any of these words leaves the failure as it is.
  EXPECT_FALSE(explain_native("v4l2:/dev/video9", std::chrono::seconds(5), "Invalid argument", false));
}

// A record that cannot be reopened is refused before FFmpeg is started: its
// own address would lead FFmpeg somewhere else, or nowhere.
TEST(MediaOpen, RecordsThatAreNoOpenableMediaInputAreRefused) {
  const auto record = [](types::Transport transport, std::optional<std::string> address) {
    types::CameraInfo r;
    r.id = "cam";
    r.transport = transport;
    r.address = std::move(address);
    return r;
  };
  const struct {
    types::CameraInfo record;
    const char* error;
  } cases[] = {
      {record(types::Transport::of("gig_e"), "rtsp://127.0.0.1:1/live"), "camera is not a media input"},
      {record(types::Transport::of("hub"), std::nullopt), "camera is not a media input"},
      {record(types::Transport::of("media"), std::nullopt), "media camera has no source address"},
      {record(types::Transport::of("media"), "rtsp://<redacted>@127.0.0.1:1/live"),
       "credential-bearing media sources must be opened through open_url"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { (void)open(c.record, std::chrono::seconds(1), Work(std::make_shared<Programs>())); }),
              c.error)
        << c.record.transport.word();
  }
}

TEST(MediaBackendRegisters, UrlSourcesAreReadOnly) {
  MediaSettings s = settings_with_own_programs();
  s.source = "rtsp://cam/live";
  s.current = Size{640, 480};
  MediaBackend b(s);
  auto w = b.read_memory(0, 4);
  EXPECT_EQ(w, (std::vector<std::uint8_t>{0x80, 0x02, 0, 0}));
  EXPECT_EQ(b.read_memory(28, 4), (std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(error_of([&] { b.read_memory(34, 4); }), "unknown media register");
  EXPECT_EQ(error_of([&] { b.read_memory(~0ull, 4); }), "media register range overflow");
  EXPECT_EQ(error_of([&] { b.write_memory(0, {1, 0, 0, 0}); }),
            "media format features are read-only; configure the source camera through ONVIF or its administration "
            "interface");
  auto xml = b.xml();
  EXPECT_EQ(xml.find("VideoMode"), std::string::npos);
  EXPECT_EQ(xml.find("PlaybackSpeed"), std::string::npos);
  EXPECT_EQ(xml.find("<AccessMode>RW</AccessMode>"), std::string::npos);
}

TEST(MediaBackendRegisters, NativeModeWrites) {
  auto mode = [](std::uint32_t w, std::uint32_t h, double lo, double hi) {
    Mode m;
    m.width = w;
    m.height = h;
    m.rate = RateRange{lo, hi};
    return m;
  };
  MediaSettings s = settings_with_own_programs();
  s.source = "v4l2:/dev/video0";
  s.native = true;
  s.modes = {mode(1920, 1080, 30, 30), mode(1280, 720, 1, 60), mode(640, 480, 30, 30)};
  s.current = Size{1920, 1080};
  s.frame_rate = 30;
  MediaBackend b(s);
  auto u32 = [](std::uint32_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  auto f64 = [](double v) {
    std::vector<std::uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
  };
  b.write_memory(4, u32(720));
  EXPECT_EQ(b.settings().selected, 1u);
  EXPECT_EQ(b.settings().current, (Size{1280, 720}));
  b.write_memory(20, f64(15));
  EXPECT_EQ(b.settings().selected, 1u);
  EXPECT_EQ(b.settings().frame_rate, 15);
  EXPECT_EQ(error_of([&] { b.write_memory(0, u32(8193)); }), "native dimensions must be 16..8192");
  EXPECT_EQ(error_of([&] { b.write_memory(20, f64(100)); }),
            "1280x720@100 is not supported by /dev/video0; supported: 1280x720@60, 1920x1080@30, 640x480@30");
  EXPECT_EQ(error_of([&] { b.write_memory(28, u32(3)); }), "unknown native video mode");
  EXPECT_EQ(error_of([&] { b.write_memory(40, u32(3)); }), "unsupported native camera register");
  EXPECT_NE(b.xml().find("<EnumEntry Name='1280x720@60'><Value>1</Value></EnumEntry>"), std::string::npos);
  MediaSettings bare = settings_with_own_programs();
  bare.source = "v4l2:/dev/video0";
  bare.native = true;
  bare.current = Size{8192, 16};
  MediaBackend nb(bare);
  // 8192 x 8192 x 3 bytes stays inside the 256 MiB frame bound.
  EXPECT_EQ(error_of([&] { nb.write_memory(4, u32(8192)); }), "");
  EXPECT_EQ(nb.settings().current, (Size{8192, 8192}));
}

TEST(MediaBackendRegisters, FilePlaybackAndStreamEnd) {
  MediaSettings s = settings_with_own_programs();
  s.source = "/tmp/clip.mp4";
  MediaBackend b(s);
  EXPECT_EQ(b.decoder_arguments(), (Args{"-readrate", "1"}));
  b.write_memory(32, {0, 0, 0, 0});
  EXPECT_FALSE(b.real_time());
  EXPECT_EQ(b.decoder_arguments(), Args{});
  EXPECT_NE(b.xml().find("PlaybackSpeed"), std::string::npos);
  EXPECT_EQ(error_of([&] { (void)b.next_frame(std::chrono::milliseconds(1)); }), "media acquisition has not started");
  EXPECT_TRUE(is_auth_failure_line("HTTP 403 Forbidden"));
}

TEST(MediaBackendRegisters, ReconnectionBackOff) {
  MediaSettings s = settings_with_own_programs();
  s.source = "rtsp://u:p@cam/live";
  MediaBackend b(s);
  using types::FrameMissKind;
  auto e1 = b.schedule_reconnect("gone");
  EXPECT_EQ(e1.kind, FrameMissKind::lost);
  EXPECT_EQ(e1.error.text(),
            "reconnecting to rtsp://<redacted>@cam/live (attempt 1): timed out after the stream ended (gone)");
  auto e2 = b.schedule_reconnect("refused");
  EXPECT_EQ(e2.kind, FrameMissKind::timed_out);
  EXPECT_EQ(e2.error.text(), "reconnecting to rtsp://<redacted>@cam/live (attempt 2): timed out");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.schedule_reconnect("401 Unauthorized").kind, FrameMissKind::timed_out);
  auto last = b.schedule_reconnect("401 Unauthorized");
  EXPECT_EQ(last.kind, FrameMissKind::abandoned);
  EXPECT_EQ(last.error.text(), "stopped reconnecting to rtsp://<redacted>@cam/live after 6 attempts (401 Unauthorized)");
}

// A reconnected stream that ends again within 10 s of frames waits twice as
// long as before; one that delivered frames for 10 s is healthy, and its next
// loss is attempt 1 again, 1 s later.
TEST(MediaBackendRegisters, TenSecondsOfFramesAfterAReconnectionStartTheCycleAgain) {
  MediaSettings s = settings_with_own_programs();
  s.source = "rtsp://cam/live";
  MediaBackend b(s);
  using std::chrono::seconds;
  using types::FrameMissKind;
  const auto waits = [&](seconds wait) {
    const auto before = Clock::now();
    const auto miss = b.schedule_reconnect("stream ended");
    const auto after = Clock::now();
    EXPECT_EQ(miss.kind, FrameMissKind::lost) << "a stream that delivered frames was lost again";
    ASSERT_TRUE(b.reconnect_at());
    EXPECT_GE(*b.reconnect_at() - before, wait) << "attempt " << b.attempts();
    EXPECT_LE(*b.reconnect_at() - after, wait) << "attempt " << b.attempts();
  };

  waits(seconds(1));
  EXPECT_EQ(b.attempts(), 1u);
  const auto t0 = Clock::now();
  b.note_frame(t0);
  b.note_frame(t0 + seconds(9));
  ASSERT_TRUE(b.reconnect_at()) << "9 s of frames are not yet healthy";
  waits(seconds(2));
  EXPECT_EQ(b.attempts(), 2u) << "a loss within 10 s continues the cycle";

  b.note_frame(t0 + seconds(20));
  b.note_frame(t0 + seconds(25));
  waits(seconds(4));
  EXPECT_EQ(b.attempts(), 3u) << "the delay doubled again";

  b.note_frame(t0 + seconds(40));
  b.note_frame(t0 + seconds(50));
  EXPECT_FALSE(b.reconnect_at()) << "10 s of frames: healthy";
  waits(seconds(1));
  EXPECT_EQ(b.attempts(), 1u) << "the next loss starts over";
}

// Each failed attempt waits twice as long as the one before, from 1 s after
// the loss up to 30 s; only five sign-in refusals in a row stop the cycle,
// and a successful write of the native format starts it afresh.
TEST(MediaBackendRegisters, ReconnectionsWaitLongerEachTimeUpToThirtySeconds) {
  MediaSettings s = settings_with_own_programs();
  s.source = "rtsp://cam/live";
  MediaBackend b(s);
  using std::chrono::seconds;
  for (const seconds wait : {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30), seconds(30)}) {
    const auto before = Clock::now();
    b.schedule_reconnect("connection refused");
    const auto after = Clock::now();
    ASSERT_TRUE(b.reconnect_at());
    EXPECT_GE(*b.reconnect_at() - before, wait) << "attempt " << b.attempts();
    EXPECT_LE(*b.reconnect_at() - after, wait) << "attempt " << b.attempts();
  }
  using types::FrameMissKind;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.schedule_reconnect("401 Unauthorized").kind, FrameMissKind::timed_out);
  EXPECT_EQ(b.schedule_reconnect("connection refused").kind, FrameMissKind::timed_out) << "the run of refusals ends";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.schedule_reconnect("401 Unauthorized").kind, FrameMissKind::timed_out);
  EXPECT_EQ(b.schedule_reconnect("401 Unauthorized").kind, FrameMissKind::abandoned);
  EXPECT_FALSE(b.reconnect_at()) << "given up";

  MediaSettings native = settings_with_own_programs();
  native.source = "v4l2:/dev/video0";
  native.native = true;
  native.current = Size{640, 480};
  MediaBackend n(native);
  const auto f64 = [](double v) {
    std::vector<std::uint8_t> bytes(8);
    std::memcpy(bytes.data(), &v, 8);
    return bytes;
  };
  n.schedule_reconnect("device gone");
  ASSERT_TRUE(n.reconnect_at());
  EXPECT_NE(error_of([&] { n.write_memory(20, f64(500)); }), "") << "a refused write keeps the wait";
  EXPECT_TRUE(n.reconnect_at());
  n.write_memory(20, f64(15));
  EXPECT_FALSE(n.reconnect_at()) << "the next start opens with the new rate at once";
  EXPECT_EQ(n.schedule_reconnect("device gone").kind, FrameMissKind::lost) << "a loss afresh: attempt 1";
  EXPECT_EQ(n.attempts(), 1u);
}
