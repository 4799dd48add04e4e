#include "accel/serve.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "sys/fd.hpp"

namespace rudivedava::accel {

bool SharedMapping::matches(const std::string& path, std::uint64_t capacity) const {
  return base_ && capacity == capacity_ && std::filesystem::path(path) == path_;
}

void SharedMapping::map(const std::string& path, std::uint64_t capacity) {
  release();
  sys::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) throw Error::os(errno, fmt::format("open shared buffer {}", path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    int err = errno;
    throw Error::os(err, fmt::format("open shared buffer {}", path));
  }
  if (static_cast<std::uint64_t>(st.st_size) != capacity) throw Error("shared buffer size mismatch");
  void* base = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  int err = errno;
  fd.reset();
  if (base == MAP_FAILED) throw Error::os(err, fmt::format("map shared buffer {}", path));
  base_ = static_cast<std::uint8_t*>(base);
  capacity_ = capacity;
  path_ = path;
}

void SharedMapping::release() {
  if (base_) ::munmap(base_, capacity_);
  base_ = nullptr;
  capacity_ = 0;
  path_.clear();
}

void serve(Encoder& encoder, LineReader& in, std::FILE* out) {
  SharedMapping mapping;
  // The encoder lets go of the mapping before it disappears, on every path.
  struct Release {
    Encoder& encoder;
    SharedMapping& mapping;
    ~Release() {
      if (!mapping.empty()) encoder.unmapping(mapping.bytes());
      mapping.release();
    }
  } release{encoder, mapping};

  while (auto line = read_request(in)) {
    Request request = Request::deserialize(*line);
    check_request(request);
    if (!mapping.matches(request.buffer, request.capacity)) {
      if (!mapping.empty()) encoder.unmapping(mapping.bytes());
      mapping.map(request.buffer, request.capacity);
      encoder.mapped(mapping.bytes());
    }

    const std::size_t image = static_cast<std::size_t>(std::uint64_t{request.width} * request.height * request.channels);
    auto bytes = mapping.bytes();
    Reply reply;
    auto started = std::chrono::steady_clock::now();
    try {
      reply.bytes = encoder.encode(request, bytes.first(image), bytes.subspan(image));
      reply.ok = true;
    } catch (const std::exception& e) {
      auto elapsed = std::chrono::steady_clock::now() - started;
      const Error* err = dynamic_cast<const Error*>(&e);
      reply.unsupported = err && is_unsupported(*err);
      reply.error = fmt::format("{} after {}", error_text(e), format_elapsed(elapsed));
    }
    write_reply(out, reply);
  }
}

}  // namespace rudivedava::accel
