#pragma once
// Inside the virtual RTSP camera: the bodies of the encoder's threads.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "simulation/server/rtsp/rtsp.hpp"
#include "sys/fd.hpp"

namespace rudivedava::simulation::server::rtsp {

// The virtual camera's stop flag and the server's own: a thread ends on either.
struct Flags {
  Flag camera;
  Flag own;
  bool stopped() const { return camera->load() || own->load(); }
};

struct Diagnostics {
  static constexpr std::size_t kLimit = 16384;
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<std::uint8_t> bytes;  // the first 16 KiB of the encoder's standard error
  bool done = false;                // the standard error reached its end
};

struct Encoder {
  static void feed(sys::Fd input, std::shared_ptr<LatestFrame> latest, std::uint32_t width, std::uint32_t height,
                   const Flags& flags, std::shared_ptr<EncodedStream> stream, runtime::Settings& settings);
  static void read(sys::Fd output, const Flags& flags, std::shared_ptr<EncodedStream> stream, double rate,
                   std::shared_ptr<Diagnostics> diagnostics);
  static void collect(sys::Fd errors, std::shared_ptr<Diagnostics> diagnostics);
};

}  // namespace rudivedava::simulation::server::rtsp
