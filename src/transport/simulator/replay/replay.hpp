#pragma once
// A video file, a still image or a folder of them as a camera: decoded by
// FFmpeg, scaled to a fixed size, paced at a set rate, looping for ever.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/decoder.hpp"
#include "types/types.hpp"

namespace rudivedava::transport::simulator::replay {

std::vector<std::filesystem::path> source_files(const std::string& path);

class Replay : public types::Backend {
 public:
  Replay(std::vector<std::filesystem::path> files, std::uint32_t width, std::uint32_t height, media::Nanos timeout,
         double rate, media::Work work);
  ~Replay() override;

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override;
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override;
  std::string xml() override;
  void start(std::uint64_t payload_size) override;
  types::FrameResult next_frame(types::Duration timeout) override;
  void stop() override;

  // Opening work: starts the decoder and takes the first frame.
  void prime();
  bool image_sequence() const { return sequence_; }
  const std::optional<std::filesystem::path>& manifest() const { return manifest_; }

 private:
  void start_decoder(media::Nanos timeout);
  void launch_decoder(media::Nanos timeout);
  void clear_decoder();
  // A frame, none when the media ended cleanly, or a time-out.
  Result<std::optional<types::Frame>, types::FrameMiss> read_decoded(media::Nanos timeout);
  std::string source_text() const;

  std::vector<std::filesystem::path> files_;
  bool sequence_ = false;
  std::uint32_t width_, height_;
  double rate_;
  media::Nanos timeout_;
  media::Work work_;  // what its decoders may use
  std::unique_ptr<media::Decoder> decoder_;
  std::optional<std::filesystem::path> manifest_;
  std::optional<types::Frame> pending_, still_;
  std::size_t index_ = 0;
  std::uint64_t decoded_ = 0;
  bool streaming_ = false;
  media::Clock::time_point next_, start_;
  std::uint64_t delivered_ = 0, last_ts_ = 0;
};

// `work` is what its decoders may use.
std::unique_ptr<types::Backend> open(const std::string& path, std::uint32_t width, std::uint32_t height,
                                     media::Nanos timeout, double rate, const media::Work& work);

}  // namespace rudivedava::transport::simulator::replay
