/*
 * Pins down the line protocol spoken with a JPEG helper. Request and Reply are read from a JSON
 * object or a positional array and written as one compact line, LineReader cuts a descriptor's
 * bytes into such lines, and check_request judges the numbers of a parsed request. Error texts are
 * compared almost everywhere in full, so their wording and column numbers count as behaviour. The
 * last test covers the elapsed-time text and the sizes and extra time derived from an image.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "accel/accelerator.hpp"
#include "accel/protocol.hpp"
#include "support.hpp"

using namespace rudivedava;
using accel::Reply;
using accel::Request;
using testing_support::error_of;

namespace {

// A pipe whose write end is filled and closed up front.
struct Fed {
  int read_fd = -1;
  explicit Fed(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Nobody reads while the constructor writes, so the pipe must hold the whole input or the
    // write would block for good. 64 KiB is far above the longest case of 5000 bytes.
    EXPECT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 16) >= 0, true);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    read_fd = fds[0];
  }
  ~Fed() { ::close(read_fd); }
};

}  // namespace

TEST(JpegHelperMessages, RepliesReadWithDefaultsAndSkipUnknownMembers) {
  const Reply only_ok{.ok = true};
  EXPECT_EQ(Reply::deserialize("{\"ok\":true}\n"), only_ok);
  // In the array form members go by position, and those left off the end keep their defaults.
  EXPECT_EQ(Reply::deserialize(" [true] "), only_ok);
  // A null error reads the same as an absent one, and the nested value of the unknown member is
  // skipped whole.
  EXPECT_EQ(Reply::deserialize(R"({"bytes":12,"later":{"x":[1]},"ok":false,"unsupported":true,"error":null})"),
            (Reply{.ok = false, .bytes = 12, .unsupported = true}));
  EXPECT_EQ(Reply::deserialize(R"([true,5,false,"e","v"])"),
            (Reply{.ok = true, .bytes = 5, .error = "e", .version = "v"}));
}

TEST(JpegHelperMessages, MalformedMessagesAreRefusedByTheReader) {
  // The column is where the reader stopped: here the closing quote of the second key, the 15th
  // character. For a missing field it is the closing brace.
  EXPECT_EQ(error_of([] { Reply::deserialize(R"({"ok":true,"ok":false})"); }),
            "duplicate field `ok` at line 1 column 15");
  EXPECT_EQ(error_of([] { Reply::deserialize(R"({"bytes":1})"); }), "missing field `ok` at line 1 column 11");
  EXPECT_EQ(error_of([] { Reply::deserialize(R"({"ok":true} x)"); }).substr(0, 8), "trailing");
  EXPECT_EQ(error_of([] { Request::deserialize(R"({"width":1,"height":1,"channels":1,"buffer":"b"})"); }),
            "missing field `capacity` at line 1 column 48");
  EXPECT_EQ(error_of([] { Request::deserialize(R"([1,1,1,"b"])"); }),
            "invalid length 4, expected struct Request with 5 elements at line 1 column 11");
  EXPECT_EQ(error_of([] { Request::deserialize(R"({"width":-1,"height":1,"channels":1,"buffer":"b","capacity":9})"); }),
            "invalid value: integer `-1`, expected u32 at line 1 column 11");
}

TEST(JpegHelperMessages, WrittenCompactInDeclaredOrder) {
  Request r{640, 480, 1, "/run/user/1000/rudivedava/nvjpeg-00112233aabbccdd.shm", 1662976};
  EXPECT_EQ(r.serialize(),
            "{\"width\":640,\"height\":480,\"channels\":1,\"buffer\":\"/run/user/1000/rudivedava/"
            "nvjpeg-00112233aabbccdd.shm\",\"capacity\":1662976}\n");
  // Reading back what was written must give an equal request, so a new field has to be added to
  // both directions.
  EXPECT_EQ(Request::deserialize(r.serialize()), r);
  // bytes is written even when zero, while unsupported, error and version appear only when they
  // are set.
  EXPECT_EQ(Reply{.ok = true}.serialize(), "{\"ok\":true,\"bytes\":0}\n");
  EXPECT_EQ((Reply{.ok = false, .unsupported = true, .error = "a\"b"}.serialize()),
            "{\"ok\":false,\"bytes\":0,\"unsupported\":true,\"error\":\"a\\\"b\"}\n");
  EXPECT_EQ((Reply{.ok = true, .bytes = 9, .version = "12.4"}.serialize()),
            "{\"ok\":true,\"bytes\":9,\"version\":\"12.4\"}\n");
  EXPECT_EQ(error_of([] { Request{1, 1, 1, "bad\xff", 9}.serialize(); }), "path contains invalid UTF-8 characters");
}

TEST(JpegHelperMessages, LinesAreBoundedAndFramed) {
  // The limit of 4096 bytes includes the newline: 4095 letters and a newline pass, 4096 letters
  // and a newline do not.
  const std::string line4096 = std::string(4095, 'a') + "\n";
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::string ending;  // after the lines: "" (end of stream) or the error
  };
  // A last line without its newline is an error, as with "two" after "one", whereas a stream that
  // ends right after a newline or holds nothing ends normally.
  const std::vector<Case> cases = {
      {line4096 + "b\n", {line4096, "b\n"}, ""},
      {std::string(4096, 'a') + "\n", {}, "invalid JPEG helper message"},
      {std::string(5000, 'a'), {}, "invalid JPEG helper message"},
      {"one\ntwo", {"one\n"}, "invalid JPEG helper message"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    Fed fed(c.input);
    accel::LineReader reader(fed.read_fd);
    for (const auto& expected : c.lines) EXPECT_EQ(reader.read_line(), expected);
    // read_line reports a normal end as nullopt and a bad line by throwing, so error_of gives
    // "(accepted)" for the first and the message for the second.
    std::string ending = error_of([&] { EXPECT_EQ(reader.read_line(), std::nullopt); });
    EXPECT_EQ(ending, c.ending.empty() ? "(accepted)" : c.ending) << c.input.substr(0, 20);
  }
}

TEST(JpegHelperMessages, ReadsGiveUpAtTheirDeadline) {
  int fds[2];
  // The write end stays open and unused, so neither data nor end of stream can finish the read;
  // only the deadline can.
  ASSERT_EQ(::pipe(fds), 0);
  accel::LineReader reader(fds[0]);
  reader.set_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(30));
  try {
    reader.read_line();
    FAIL() << "read returned";
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::timeout);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(JpegHelperMessages, HelpersCheckRequestsBeforeTouchingTheFile) {
  struct Case {
    Request r;
    bool ok;
  };
  // The capacity must exceed the image, not just match it: 4 x 4 x 3 is 48 bytes, so 48 is refused
  // and 49 passes. The area limit counts pixels, not bytes: 8192 x 8192 passes even with three
  // channels, while one more row fails with a single channel. The huge capacities make sure that
  // nothing but the area decides there.
  const std::vector<Case> cases = {
      {{65535, 1, 1, "b", 65536}, true},   {{65536, 1, 1, "b", 1 << 20}, false},
      {{0, 0, 1, "b", 10}, false},         {{8192, 8193, 1, "b", ~0ull}, false},
      {{8192, 8192, 3, "b", ~0ull}, true}, {{4, 4, 4, "b", 1000}, false},
      {{4, 4, 3, "b", 48}, false},         {{4, 4, 3, "b", 49}, true},
  };
  for (const auto& c : cases) {
    std::string err = error_of([&] { accel::check_request(c.r); });
    EXPECT_EQ(err, c.ok ? "(accepted)" : "invalid JPEG helper request") << c.r.serialize();
  }
}

TEST(JpegHelperMessages, ElapsedTimesAndDeadlines) {
  using namespace std::chrono;
  // Trailing zeros are dropped, so 1250 ms prints as 1.25s and 30 seconds as 30s.
  EXPECT_EQ(accel::format_elapsed(microseconds(3500)), "3.5ms");
  EXPECT_EQ(accel::format_elapsed(microseconds(12)), "12µs");
  EXPECT_EQ(accel::format_elapsed(milliseconds(1250)), "1.25s");
  EXPECT_EQ(accel::format_elapsed(seconds(30)), "30s");
  EXPECT_EQ(accel::format_elapsed(nanoseconds(999)), "999ns");
  // A 1920 x 1080 RGB frame: its file and the extra reply time.
  const std::uint64_t image = 1920ull * 1080 * 3;
  // Twice the image plus 1 MiB: 6,220,800 image bytes give 13,490,176. The 124 ms below come to
  // roughly one millisecond per 50,000 bytes.
  EXPECT_EQ(accel::buffer_capacity(image), 2 * image + 1048576);
  EXPECT_EQ(accel::deadline_extra(image), milliseconds(124));
  EXPECT_EQ(accel::buffer_capacity(640ull * 480), 1662976u);
}
