#pragma once
// Real ffmpeg and ffprobe for the media tests: clips made with lavfi,
// background peers, loopback ports and the fixture that isolates the
// cache, state and program variables.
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
#include "fixtures/closed_port.hpp"
#include "fixtures/ffmpeg.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "media/backend.hpp"
#include "media/decoder.hpp"
#include "media/error_of.hpp"
#include "media/open.hpp"
#include "media/probes.hpp"
#include "media/program.hpp"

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
    Command c = ffmpeg_command(Programs().ffmpeg_path()->path.string());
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

// A port the kernel just gave out and nothing holds: counting up from an
// offset of the process id gave nearby test processes the same ports.
int free_port() { return rdv_fixtures::closed_port(); }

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

[[maybe_unused]] std::string probe(const fs::path& file, const std::string& entries) {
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
  // The work of a caller whose decoders and encoders run programs of their
  // own, each call's apart from every other's.
  static Work own_work() { return Work(std::make_shared<Programs>()); }

  // A test encode must finish within about 3 s, which a loaded machine can
  // miss for a slow encoder such as libx265, and then the encoder counts as
  // missing for that request. A yes is kept for the boot, so a test that
  // needs one encoder asks a few times until it has that yes (for the size
  // the frames will have, so the first frame does not wait for the test).
  void warm_encoder(std::string_view encoder, std::uint32_t width = 640, std::uint32_t height = 480) {
    auto exe = programs.ffmpeg_path();
    for (int attempt = 0; attempt < 5; ++attempt)
      if (encoder_works(*exe, encoder, width, height)) return;
  }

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
