// The helper side of the protocol, shared by both helper modes: request
// checks, the mapping of the shared file and the replies.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "accel/serve.hpp"
#include "support.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;

namespace {

// Logs the calls serve makes, with the sizes of the areas it hands over, and lets the request's
// width choose the outcome: 15 is unsupported, 13 is a driver failure, other widths succeed with
// one byte.
struct Recorder : accel::Encoder {
  std::vector<std::string> events;
  std::size_t encode(const accel::Request& r, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
    // Logged before the throws, so that failed encodes show up in the sequence too.
    events.push_back(fmt_event("encode", in.size(), out.size()));
    if (r.width == 15) throw accel::unsupported("15x1 outside the encoder's range");
    // The context is put in front of the message, which gives "vaEndPicture: driver failed" in the
    // reply.
    if (r.width == 13) throw Error("driver failed").context("vaEndPicture");
    out[0] = in[0];
    return 1;
  }
  void mapped(std::span<std::uint8_t> area) override { events.push_back(fmt_event("mapped", area.size(), 0)); }
  void unmapping(std::span<std::uint8_t> area) override { events.push_back(fmt_event("unmapping", area.size(), 0)); }
  // A zero second size is left out, so mapping events read "mapped 100".
  static std::string fmt_event(const char* what, std::size_t a, std::size_t b) {
    return std::string(what) + " " + std::to_string(a) + (b ? " " + std::to_string(b) : "");
  }
};

std::string make_file(const TempDir& dir, const std::string& name, std::size_t size) {
  std::string path = (dir.path() / name).string();
  // The temporary stream is closed at the end of this statement, so the file has its full size
  // before the path is returned.
  std::ofstream(path) << std::string(size, '\x07');
  return path;
}

struct Served {
  std::vector<accel::Reply> replies;
  std::string error;  // what ended the loop, "" at the end of input
};

// Runs a whole session on one thread: the requests are written and the pipe closed before serve
// starts, and the replies are read back after it ends. The joined lines must therefore fit into
// the pipe, or the write would block.
Served serve_lines(accel::Encoder& enc, const std::vector<std::string>& lines) {
  std::string input;
  for (auto& l : lines) input += l;
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  std::FILE* out = std::tmpfile();
  Served run;
  accel::LineReader in(fds[0]);
  try {
    // Returns when the input ends; a fatal request leaves by an exception, and the replies written
    // before it are still collected.
    accel::serve(enc, in, out);
  } catch (const Error& e) {
    run.error = e.text();
  }
  ::close(fds[0]);
  std::rewind(out);
  // Room for a line of 4096 bytes and the terminator; fgets would split a longer line and the
  // pieces would not parse.
  char line[4200];
  while (std::fgets(line, sizeof line, out)) run.replies.push_back(accel::Reply::deserialize(line));
  std::fclose(out);
  return run;
}

std::string request(std::uint32_t w, std::uint32_t h, std::uint64_t c, const std::string& path, std::uint64_t cap) {
  return accel::Request{w, h, c, path, cap}.serialize();
}

}  // namespace

TEST(JpegHelperServe, MapsEachFileOnceAndAnswersEveryRequest) {
  TempDir dir;
  std::string a = make_file(dir, "a.shm", 100), b = make_file(dir, "b.shm", 200);
  Recorder rec;
  // The image lies at the start of the file and the output gets the rest: 4 x 4 x 1 in 100 bytes
  // is 16 in and 84 out, 4 x 4 x 3 in 200 bytes is 48 in and 152 out.
  Served run = serve_lines(rec, {request(4, 4, 1, a, 100), request(2, 2, 3, a, 100), request(15, 1, 1, a, 100),
                              request(13, 1, 1, b, 200), request(4, 4, 3, b, 200)});
  EXPECT_EQ(run.error, "");
  ASSERT_EQ(run.replies.size(), 5u);
  EXPECT_EQ(run.replies[0], (accel::Reply{.ok = true, .bytes = 1}));
  EXPECT_TRUE(run.replies[1].ok);
  EXPECT_FALSE(run.replies[2].ok);
  EXPECT_TRUE(run.replies[2].unsupported);
  // The helper appends the elapsed time, which varies, so only the text up to "after" is compared.
  EXPECT_TRUE(run.replies[2].error->starts_with("15x1 outside the encoder's range after ")) << *run.replies[2].error;
  EXPECT_FALSE(run.replies[3].unsupported);
  EXPECT_TRUE(run.replies[3].error->starts_with("vaEndPicture: driver failed after ")) << *run.replies[3].error;
  EXPECT_TRUE(run.replies[4].ok);
  // Three requests for the first file map it once, even though one of them failed. Naming another
  // file releases the old mapping before the new one is made, and the end of input releases the
  // last.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"mapped 100", "encode 16 84", "encode 12 88", "encode 15 85",
                                                  "unmapping 100", "mapped 200", "encode 13 187", "encode 48 152",
                                                  "unmapping 200"}));
}

TEST(JpegHelperServe, FatalRequestsEndTheHelperWithoutAReply) {
  TempDir dir;
  std::string a = make_file(dir, "a.shm", 100);
  struct Case {
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {request(65536, 1, 1, a, 1 << 20), "invalid JPEG helper request"},
      {request(4, 4, 4, a, 100), "invalid JPEG helper request"},
      {request(10, 10, 1, a, 100), "invalid JPEG helper request"},  // image as large as the file
      {request(4, 4, 1, a, 101), "shared buffer size mismatch"},
      {"{\"width\":1}\n", "missing field `height` at line 1 column 11"},
      {std::string(5000, ' ') + "\n", "invalid JPEG helper message"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    // The bad line sits between two good ones: a single reply shows that the first was answered
    // and that the loop ended before the third.
    Served run = serve_lines(rec, {request(2, 2, 1, a, 100), c.line, request(2, 2, 1, a, 100)});
    EXPECT_EQ(run.replies.size(), 1u) << c.error;
    EXPECT_EQ(run.error, c.error);
    // The first request has mapped the file by now, so the event list is not empty and back() is
    // valid.
    EXPECT_EQ(rec.events.back(), "unmapping 100") << "the mapping is released on every path";
  }
  Recorder rec;
  Served missing = serve_lines(rec, {request(2, 2, 1, (dir.path() / "none.shm").string(), 100)});
  EXPECT_NE(missing.error.find("No such file or directory"), std::string::npos) << missing.error;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.shm")) << "the helper never creates the file";
}
