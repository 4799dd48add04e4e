// A secret read from standard input through a pipe: one line ending cut,
// everything else kept, and the three refusals with their labels.

#include "cli/secret_line.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fixtures/error_of.hpp"
#include "sys/stdin.hpp"

namespace rudivedava::cli {
namespace {

struct Outcome {
  std::string secret;
  std::string error;
  std::size_t left_in_pipe = 0;
};

Outcome read_through_pipe(const std::string& input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 16) >= 0, true);
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<::ssize_t>(input.size()));
  ::close(fds[1]);
  Outcome out;
  out.error = rdv_fixtures::error_of([&] { out.secret = std::string(read_secret_line(fds[0], sys::lock_stdin(), "camera password").view()); }, "");
  char rest[8192];
  ::ssize_t n;
  while ((n = ::read(fds[0], rest, sizeof rest)) > 0) out.left_in_pipe += static_cast<std::size_t>(n);
  ::close(fds[0]);
  return out;
}

TEST(SecretLine, OneLineEndingIsCutAndTheRestKept) {
  const std::string full(4096, 'a');
  struct Case {
    std::string input;
    std::string secret;
  } cases[] = {
      {"pw123\n", "pw123"},
      {"pw123\r\n", "pw123"},
      {"pw123\n\n", "pw123\n"},
      {" pw 123 \n", " pw 123 "},
      {"pw\r", "pw\r"},
      {"", ""},
      {"\n", ""},
      {"\r\n", ""},
      {"Caméra", "Caméra"},
      {full + "\r\n", full},
      {full + "\n", full},
      {full, full},
  };
  for (const auto& c : cases) {
    const Outcome got = read_through_pipe(c.input);
    EXPECT_EQ(got.error, "") << c.input.size();
    EXPECT_EQ(got.secret, c.secret) << c.input.size();
  }
}

TEST(SecretLine, RefusalsNameTheLabelAndNotTheSecret) {
  struct Case {
    std::string input;
    std::string error;
    std::size_t left_in_pipe;
  } cases[] = {
      {std::string(4097, 'a'), "camera password must contain 1..4096 bytes", 0},
      {std::string(4097, 'a') + "\n", "camera password must contain 1..4096 bytes", 0},
      {std::string(4099, 'a'), "camera password stdin exceeds 4096 bytes plus a terminal newline", 0},
      // The reader stops at 4099 bytes and leaves the rest unread.
      {std::string(5000, 'a'), "camera password stdin exceeds 4096 bytes plus a terminal newline", 901},
      {"pw\xff" "123\n", "camera password stdin must be UTF-8: invalid UTF-8 sequence at byte 2", 0},
  };
  for (const auto& c : cases) {
    const Outcome got = read_through_pipe(c.input);
    EXPECT_EQ(got.error, c.error) << c.input.size();
    EXPECT_EQ(got.secret, "");
    EXPECT_EQ(got.left_in_pipe, c.left_in_pipe) << c.input.size();
  }
}

TEST(SecretLine, AReadErrorIsPassedOnAndTheLockIsReleased) {
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(rdv_fixtures::error_of([&] { read_secret_line(fd, sys::lock_stdin(), "camera password"); }), "Is a directory");
  ::close(fd);
  // The lock was handed over and given back: taking it again does not wait.
  EXPECT_TRUE(sys::lock_stdin().owns_lock());
}

}  // namespace
}  // namespace rudivedava::cli
