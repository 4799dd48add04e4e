// Captures and recordings that end before their time, as a person at a
// terminal meets them: Ctrl-C, a size bound, a stop from another terminal.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "fixtures/run.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::uintmax_t size_of(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// Every frame of a video decoded: FFmpeg's complaints, empty when it plays whole.
std::string decode_errors(const fs::path& video) {
  return rdv_fixtures::run_shell("ffmpeg -nostdin -v error -i '" + video.string() + "' -f null - 2>&1").out;
}

int decoded_frames(const fs::path& video) {
  const auto out = rdv_fixtures::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video.string()});
  return out.out.empty() ? 0 : std::stoi(out.out);
}

class Interrupts : public Executable {
};

TEST_F(Interrupts, ARecordingStoppedByItsSizeBoundEndsPlayableWithinIt) {
  const fs::path video = fs::path(dir_) / "bounded.mp4";
  const Outcome r =
      run({"--direct", "-c", "sim:0", "record", "-o", video.string(), "--duration", "20s", "--max-file-size", "500KiB"});
  EXPECT_EQ(r.status, 6) << r.err;
  // The waiting line, then the reason in one line; nothing of FFmpeg's.
  EXPECT_EQ(r.err, "Recording 20s to " + video.string() + " (Ctrl-C stops early)…\n"
                   "rudivedava: Forwarding stopped: write bounded recording: Storage full: " + video.string() +
                   " reached its maximum file size of 500 KiB; raise the maximum file size (--max-file-size) or record "
                   "shorter segments\n");
  EXPECT_GT(size_of(video), 100'000u);
  EXPECT_LE(size_of(video), 500u * 1024);
  EXPECT_EQ(decode_errors(video), "");
  EXPECT_GE(decoded_frames(video), 1);
}

}  // namespace
}  // namespace rudivedava
