#pragma once
// The helper side of the JPEG helper protocol, shared by the hidden modes:
// the encoder contract, the mapping of the shared file, and the request loop.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "accel/protocol.hpp"

namespace rudivedava::accel {

// What a helper's encoder does with one request.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // Encodes `input` (the image area of the shared file) into `output` (the
  // rest of it) and returns the JPEG's length. Errors made with
  // accel::unsupported keep the helper in service for the next frame.
  virtual std::size_t encode(const Request& request, std::span<const std::uint8_t> input,
                             std::span<std::uint8_t> output) = 0;
  // A new mapping of a shared file is in use / is about to be released.
  virtual void mapped(std::span<std::uint8_t>) {}
  virtual void unmapping(std::span<std::uint8_t>) {}
};

// The helper's mapping of the shared file: made once per path and
// capacity, replaced when either changes.
class SharedMapping {
 public:
  SharedMapping() = default;
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;
  ~SharedMapping() { release(); }

  // Whether this path and capacity are the ones mapped now.
  bool matches(const std::string& path, std::uint64_t capacity) const;
  // Replaces the mapping. The file must exist with exactly `capacity` bytes
  // ("shared buffer size mismatch"); it is never created.
  void map(const std::string& path, std::uint64_t capacity);
  void release();
  bool empty() const { return base_ == nullptr; }
  std::span<std::uint8_t> bytes() const { return {base_, static_cast<std::size_t>(capacity_)}; }

 private:
  std::filesystem::path path_;
  std::uint64_t capacity_ = 0;
  std::uint8_t* base_ = nullptr;
};

// Serves requests from `in` until it ends: each checked, its file mapped,
// encoded and answered on `out`. An encode failure is answered and the loop
// goes on; a bad line, a bad request, a file error or a failed reply ends
// it with that error. The encoder hears of every mapping and its release.
void serve(Encoder& encoder, LineReader& in, std::FILE* out);

}  // namespace rudivedava::accel
