// Capture files as FFmpeg's own decoders read them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "frame/convert.hpp"
#include "frame/file/capture_file.hpp"
#include "frame/frames.hpp"

// Handed to the spawn call so the child gets this process's environment.
extern char** environ;

using namespace rudivedava;
using namespace rudivedava::frame;
using test::make_frame;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

// A status of -1 stands for a program that never started or did not exit by itself, so it cannot
// be mistaken for an exit code.
struct Output {
  int status = -1;
  std::string out, err;
};

// Runs a program with a deadline; the child is always reaped.
Output run(std::vector<std::string> args) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe descriptors out of the new program; the copies made on 1 and 2 do
  // not inherit the flag and stay open.
  EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Standard input is empty, so a tool that reads it meets end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The pointers refer to the strings in args, which outlive the spawn call; the list must end in
  // a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends, or the reads below would never see end of file and each
  // run would last until the deadline.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Output o;
  // posix_spawnp returns the error number itself. No child exists here, so there is nothing to
  // wait for.
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    o.err = std::string("spawn failed: ") + strerror(rc);
    return o;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Both pipes are watched together, because a child blocked on a full error pipe would never
  // finish its output.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open_fds = 2;
  while (open_fds > 0) {
    // Recomputed on each pass, so steady output cannot stretch the total beyond thirty seconds.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      o.err += "\n(timed out)";
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to a read, which collects what is left in the pipe and then returns
      // 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Closes what an early exit from the loop left open.
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class Ffprobe : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/rdv-ffprobe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // "codec,width,height,pix_fmt" of the only stream.
  std::string probe(const std::string& path) {
    Output o = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,width,height,pix_fmt", "-of", "csv=p=0", path});
    EXPECT_EQ(o.status, 0) << o.err;
    // At this log level any text on the error stream is a complaint about the file, even when the
    // exit code is 0.
    EXPECT_EQ(o.err, "");
    while (!o.out.empty() && (o.out.back() == '\n' || o.out.back() == '\r')) o.out.pop_back();
    return o.out;
  }
  std::string decode(const std::string& path, const char* pix_fmt) {
    // The raw pixels go to standard output without a header, so they can be compared byte for
    // byte.
    Output o = run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }
  fs::path dir;
};

const json::Value kMeta = json::parse(R"({"camera":"sim:0","context":{"operator":"ann","site":"lab"},"frame_id":7})");

}  // namespace

TEST_F(Ffprobe, PngFilesDecodeToTheConvertedPixels) {
  auto bayer = make_frame(pfnc::BayerRG8, 97, 33, test::noise(97 * 33));
  const std::string colour = write("bayer.png", encode_with_meta(bayer, "png", kMeta));
  EXPECT_EQ(probe(colour), "png,97,33,rgb24");
  // The expected pixels come from the converter itself, so this checks that the PNG file stores
  // them without loss.
  const Bytes expected = rgb(bayer);
  EXPECT_EQ(decode(colour, "rgb24"), std::string(expected.begin(), expected.end()));

  // Five 12-bit samples take 60 bits, so 8 bytes hold a row.
  auto mono = make_frame(pfnc::Mono12p, 5, 3, test::noise(8 * 3));
  const std::string gray = write("mono.png", encode_with_meta(mono, "png", kMeta));
  EXPECT_EQ(probe(gray), "png,5,3,gray");
  const Bytes shifted = *gray8(mono);
  EXPECT_EQ(decode(gray, "gray"), std::string(shifted.begin(), shifted.end()));
}

TEST_F(Ffprobe, JpegFilesWithCommentsDecode) {
  // JPEG is lossy, so only the codec, size and pixel layout are checked, not the pixels.
  auto rgb8 = make_frame(pfnc::RGB8, 640, 480, Bytes(640 * 480 * 3, 90));
  EXPECT_EQ(probe(write("rgb.jpeg", encode_with_meta(rgb8, "jpeg", kMeta))), "mjpeg,640,480,yuvj420p");
  auto mono = make_frame(pfnc::Mono16, 31, 17, Bytes(31 * 17 * 2, 0x40));
  EXPECT_EQ(probe(write("mono.jpeg", encode_with_meta(mono, "jpeg", kMeta))), "mjpeg,31,17,gray");
}

TEST_F(Ffprobe, NetpbmFiles) {
  auto mono = make_frame(pfnc::Mono8, 3, 2, {1, 2, 3, 4, 5, 6});
  const std::string pgm = write("mono.pgm", encode_with_meta(mono, "pgm", std::nullopt));
  EXPECT_EQ(probe(pgm), "pgm,3,2,gray");
  // No sample is 0, since a zero byte would end the string literal early.
  EXPECT_EQ(decode(pgm, "gray"), std::string("\x01\x02\x03\x04\x05\x06"));
  // The same grey frame becomes three channels, because the requested format decides the layout.
  EXPECT_EQ(probe(write("mono.ppm", encode_with_meta(mono, "ppm", std::nullopt))), "ppm,3,2,rgb24");
}
