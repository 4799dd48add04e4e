#include "gui/format/format.hpp"

#include <gtest/gtest.h>

#include "fixtures/owner.hpp"

#include <cmath>

namespace rudivedava::gui::format {
namespace {

using namespace std::chrono_literals;

TEST(Counts, ThousandsAndPlural) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (auto [n, text] : cases) EXPECT_EQ(thousands(n), text) << n;
  EXPECT_EQ(plural(1, "frame", "frames"), "1 frame");
  EXPECT_EQ(plural(0, "frame", "frames"), "0 frames");
  EXPECT_EQ(plural(1000, "frame", "frames"), "1,000 frames");
}

TEST(Numbers, WholeValuesHaveNoDecimalsOthersAtMostThree) {
  const std::pair<double, const char*> cases[] = {
      {2.0, "2"}, {2.5, "2.5"}, {0.1234, "0.123"}, {1.0004, "1"}, {-3.25, "-3.25"}, {1e15, "1000000000000000"}};
  for (auto [v, text] : cases) EXPECT_EQ(number(v), text) << v;
  EXPECT_EQ(number(std::nan("")), "nan");
}

TEST(Durations, NoNewFrameRoundsDownToTheLargestUnit) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0s, "No new frame for 1 s"},       {1s, "No new frame for 1 s"},
      {1999ms, "No new frame for 1 s"},   {59s, "No new frame for 59 s"},
      {60s, "No new frame for 1 min"},    {3599s, "No new frame for 59 min"},
      {7200s, "No new frame for 2 h"},    {-5s, "No new frame for 1 s"}};
  for (auto [d, text] : cases) EXPECT_EQ(no_new_frame(d), text) << d.count();
}

TEST(Transport, PacketStatsNameThePacketSizeOnlyWhenKnown) {
  rudivedava::types::TransportStats stats;
  stats.resend_requested = 4;
  stats.resend_recovered = 3;
  stats.incomplete_frames = 1;
  stats.lost_frames = 2;
  EXPECT_EQ(packet_stats(stats), "resend 3/4 \u00B7 3 lost");
  stats.packet_size = 8972;
  EXPECT_EQ(packet_stats(stats), "8972 B packets \u00B7 resend 3/4 \u00B7 3 lost");
}

TEST(Words, SplitWordsAtCaseAndDigitChanges) {
  const std::pair<const char*, const char*> cases[] = {
      {"ExposureTime", "Exposure Time"},
      {"GevSCPSPacketSize", "Gev SCPS Packet Size"},
      {"line2", "line 2"},
      {"RGB8", "RGB8"},
      {"__a", "  a"},
      {"", ""},
      {"frame_rate", "frame rate"},
      {"snake_Case", "snake Case"},       // no second space after the underscore
      {"\u00E9tatFinal", "\u00E9tat Final"},  // Unicode lower before upper
      {"\u00C9TATFinal", "\u00C9TAT Final"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(split_words(in), out) << in;
  EXPECT_EQ(split_words("a\xFF" "B"), "a\xFF" "B");  // a malformed byte passes through
}

TEST(Cameras, LabelsKeepHostAndPathOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"rtsp://admin:pw@10.0.0.5:554/stream/1/", "10.0.0.5:554/stream/1"},
      {"hub:home/porch?fps=5", "home/porch"},
      {"HUB:home#x", "home"},
      {"onvif:http://user@cam.local:8080/onvif/device_service?x=1", "cam.local:8080/onvif/device_service"},
      {"onvif://10.0.0.9/", "10.0.0.9"},
      {"ONVIF:x", "ONVIF:x"},
      {"usb:EX0042", "usb:EX0042"},
      {"gige:a@b/c", "b/c"},
  };
  const auto& families = rdv_fixtures::families();
  for (auto [in, out] : cases) EXPECT_EQ(camera_label(families, in), out) << in;
  EXPECT_EQ(camera_title(families, std::string("rtsp://u@h/p"), "123"), "h/p");
  EXPECT_EQ(camera_title(families, std::nullopt, "123"), "S/N 123");
}

TEST(Addresses, RedactedUrlHidesSignInAndQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"rtsp://10.0.0.5:554/stream", "rtsp://10.0.0.5:554/stream"},
      {"rtsp://admin:secret@10.0.0.5/live?token=abc#frag", "rtsp://[redacted]@10.0.0.5/live?[redacted]"},
      {"http://a@b@host/p", "http://[redacted]@host/p"},
      {"http://host/p?", "http://host/p?[redacted]"},
      {"not an address", "not an address"},
      // A query right after the host is hidden as well.
      {"http://u:p@host?token=abc", "http://[redacted]@host?[redacted]"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(redacted_url(in), out) << in;
}

TEST(Hints, CommandLineAdviceInTheWindowsWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"No camera; run `rudivedava network-scan` (--timeout-ms 500) or run `rudivedava network-scan`.",
       "No camera; use Scan network or use Scan network."},
      {"a (--timeout-ms 1) b (--timeout-ms 2)", "a b"},
      {"keep (--timeout-ms 5 without end", "keep (--timeout-ms 5 without end"},
      {"No reply from cam (rtsp://h/s). Check it is on this network and streaming, or retry with a longer timeout "
       "(--timeout-ms 10000).",
       "No reply from cam (rtsp://h/s). Check it is on this network and streaming, or try again."},
      {"Storage full: 2 MiB allocated and 15 retained files (limits: 1 GiB, 15 files); enable explicit --delete-oldest "
       "retention, remove old captures yourself, or raise --max-space/--max-files (storage configure keeps them)",
       "Storage full: 2 MiB allocated and 15 retained files (limits: 1 GiB, 15 files); choose Delete oldest for When "
       "full in Storage & retention, remove old captures yourself, or raise Use up to or Keep at most there"},
      {"Storage full: a 5 MiB save exceeds the 1 MiB budget; raise --max-space or the saved budget (storage configure "
       "--max-space)",
       "Storage full: a 5 MiB save exceeds the 1 MiB budget; raise Use up to in Storage & retention"},
      {"export needs more; export without them (--media none), raise --max-space or --max-files, or remove old captures",
       "export needs more; turn off Include captured images, raise Use up to or Keep at most in Storage & retention, or "
       "remove old captures"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(window_words(in), out) << in;
  // No trace of a command-line option is left in any of them.
  for (const auto& c : cases) {
    if (std::string_view(c.first).find("keep (") == std::string_view::npos) {
      EXPECT_EQ(window_words(c.first).find("--"), std::string::npos) << c.first;
    }
  }
}

TEST(Clock, NowIsAfterThisCodeWasWritten) { EXPECT_GT(now_ms(), 1'700'000'000'000ull); }

}  // namespace
}  // namespace rudivedava::gui::format
