#include "cli/secret_line.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstddef>

#include "error/error.hpp"
#include "sys/fd.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli {

namespace {

constexpr std::size_t kMaxSecret = 4096;
// Room for the secret, a "\r\n" ending and one byte that reveals more.
constexpr std::size_t kReadLimit = kMaxSecret + 3;

}  // namespace

sys::SecretBuffer read_secret_line(std::unique_lock<std::mutex> stdin_lock, std::string_view label) {
  return read_secret_line(STDIN_FILENO, std::move(stdin_lock), label);
}

sys::SecretBuffer read_secret_line(int fd, std::unique_lock<std::mutex> stdin_lock, std::string_view label) {
  // The reserved block is the only one: no growth leaves a copy behind, and
  // releasing it on a refusal zeroes all of it.
  sys::SecretBuffer buffer;
  buffer.reserve(kReadLimit);
  std::size_t got = 0;
  try {
    got = sys::read_full(fd, buffer.data(), kReadLimit);
  } catch (const Error&) {
    if (stdin_lock.owns_lock()) stdin_lock.unlock();
    buffer.release();
    throw;
  }
  buffer.commit(got);
  if (stdin_lock.owns_lock()) stdin_lock.unlock();

  if (buffer.size() > kMaxSecret + 2) {
    buffer.release();
    throw Error(fmt::format("{} stdin exceeds 4096 bytes plus a terminal newline", label));
  }
  std::size_t size = buffer.size();
  if (size > 0 && buffer.data()[size - 1] == '\n') {
    --size;
    if (size > 0 && buffer.data()[size - 1] == '\r') --size;
  }
  buffer.truncate(size);
  const std::string_view text = buffer.view();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!utf8::next_code_point(text, i)) {
      buffer.release();
      throw Error(fmt::format("invalid UTF-8 sequence at byte {}", at))
          .context(fmt::format("{} stdin must be UTF-8", label));
    }
  }
  if (buffer.size() > kMaxSecret) {
    buffer.release();
    throw Error(fmt::format("{} must contain 1..4096 bytes", label));
  }
  return buffer;
}

}  // namespace rudivedava::cli
