// A stand-in for the program's own executable in JPEG helper tests: the
// first argument picks a behaviour, or runs the real helper bodies for
// "__nvjpeg" and "__vajpeg" as the program entry does. FAKE_HELPER_VAAPI
// names a behaviour "__vajpeg" takes instead, so that the encoding chain's
// own VA-API step meets a stand-in; FAKE_HELPER_MARK puts its text into
// every JPEG served (an APP15 segment), so a test can tell them apart.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "accel/serve.hpp"
#include "jpeg/jpeg.hpp"
#include "nvjpeg/nvjpeg.hpp"
#include "vajpeg/helper.hpp"

using namespace rudivedava;

namespace {

void greet(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Waits until the parent closes our input or kills us.
void drain_input() {
  char buf[4096];
  while (::read(0, buf, sizeof buf) > 0) {
  }
}

// Software JPEG with the behaviour's faults on top.
class Software : public accel::Encoder {
 public:
  explicit Software(std::string mode) : mode_(std::move(mode)) {}
  std::size_t encode(const accel::Request& r, std::span<const std::uint8_t> in,
                     std::span<std::uint8_t> out) override {
    ++count_;
    if (const char* log = std::getenv("FAKE_HELPER_LOG")) {
      if (std::FILE* f = std::fopen(log, "a")) {
        std::string line = r.serialize();
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
      }
    }
    if (mode_ == "crash") ::_exit(3);
    if (mode_ == "crash-second" && count_ == 2) ::_exit(3);
    if (mode_ == "hang-reply") {
      drain_input();
      ::_exit(0);
    }
    if (mode_ == "fail") throw Error("GPU fell off the bus");
    if (mode_ == "long-error") throw Error(std::string(5000, 'e'));  // a reply line over the limit
    if (mode_ == "unsupported-once" && count_ == 1) throw accel::unsupported("too small for this engine");
    if (mode_ == "bad-jpeg") return 0;
    if (mode_ == "huge") return out.size() + 1;
    auto jpeg = jpeg::compress(in, r.width, r.height, r.channels == 1 ? jpeg::Layout::Gray : jpeg::Layout::Rgb, 90);
    if (const char* mark = std::getenv("FAKE_HELPER_MARK")) {
      const std::size_t n = std::strlen(mark);
      std::vector<std::uint8_t> segment = {0xFF, 0xEF, static_cast<std::uint8_t>((n + 2) >> 8),
                                           static_cast<std::uint8_t>((n + 2) & 0xFF)};
      segment.insert(segment.end(), mark, mark + n);
      jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());  // after SOI
    }
    if (jpeg.size() > out.size()) throw Error("JPEG exceeds the shared buffer");
    std::memcpy(out.data(), jpeg.data(), jpeg.size());
    return jpeg.size();
  }

 private:
  std::string mode_;
  int count_ = 0;
};

// One line per start with the mode, so a test can tell which helpers ran.
void log_start(const std::string& mode) {
  const char* log = std::getenv("FAKE_HELPER_STARTS");
  if (!log) return;
  if (std::FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s\n", mode.c_str());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string mode = argc > 1 ? argv[1] : "";
  log_start(mode);
  if (const char* stand_in = std::getenv("FAKE_HELPER_VAAPI"); stand_in && mode == "__vajpeg") mode = stand_in;
  try {
    if (mode == "__nvjpeg" && std::getenv("FAKE_HELPER_HIDE_CUDA")) {
      // On a host with an NVIDIA driver the real body would open the GPU;
      // answer as a host without the libraries does.
      return greet("{\"ok\":false,\"bytes\":0,\"error\":\"CUDA runtime and nvJPEG libraries not found (hidden)\"}\n"), 0;
    }
    if (mode == "__nvjpeg") {
      try {
        accel::run_nvjpeg_helper();
        return 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "rudivedava nvjpeg helper: %s\n", error_text(e).c_str());
        return 1;
      }
    }
    if (mode == "__vajpeg") {
      try {
        vajpeg::run_helper();
        return 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "rudivedava VA-API JPEG helper: %s\n", error_text(e).c_str());
        return 1;
      }
    }
    if (mode == "hang") {
      drain_input();
      return 0;
    }
    if (mode == "exit-early") return 0;
    if (mode == "greet-fail") return greet("{\"ok\":false,\"bytes\":0,\"error\":\"device busy\"}\n"), 0;
    if (mode == "greet-notfound")
      return greet("{\"ok\":false,\"bytes\":0,\"error\":\"fake libraries not found\"}\n"), 0;
    if (mode == "greet-fail-noerror") return greet("{\"ok\":false}\n"), 0;
    if (mode == "oversized") return greet("{\"ok\":true,\"pad\":\"" + std::string(4096, 'x') + "\"}\n"), 0;
    if (mode == "no-newline") return greet("{\"ok\":true}"), 0;

    if (mode == "exact-4096") {
      std::string line = "{\"ok\":true,\"pad\":\"\"}\n";
      line.insert(line.find("\"\"}") + 1, std::string(4096 - line.size(), 'x'));
      greet(line);
    } else if (mode == "greet-noversion") {
      greet("{\"ok\":true}\n");
    } else if (mode == "echo-env") {
      const char* v = std::getenv("FAKE_ENV_PROBE");
      greet(accel::Reply{.ok = true, .version = v ? v : "(unset)"}.serialize());
    } else {
      greet("{\"ok\":true,\"bytes\":0,\"version\":\"fake 1.0\",\"future\":[1,2]}\n");
    }
    Software encoder(mode);
    accel::LineReader in(0);
    accel::serve(encoder, in, stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake JPEG helper: %s\n", error_text(e).c_str());
    return 1;
  }
}
