#pragma once
// The built-in pattern camera: moving test images generated in memory,
// a little-endian register block described by its own GenICam XML, and
// frames paced like a real camera's.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/pixel_format.hpp"
#include "types/types.hpp"

namespace rudivedava::runtime {
class Settings;
}  // namespace rudivedava::runtime

namespace rudivedava::media {
class Programs;
}  // namespace rudivedava::media

namespace rudivedava::transport::simulator {

enum class PatternKind : std::uint8_t { area_scan, line_scan, depth, microscope, thermal };

// The kinds a selector names by one word ("sim:line", "sim:line:2"); any
// other name is the area-scan camera's ("sim:0", "sim:bench").
struct KindWord {
  std::string_view word;
  PatternKind kind;
  std::string_view label;  // said beside the selector when it differs from the word
};
inline constexpr std::array<KindWord, 4> kKindWords = {{{"line", PatternKind::line_scan, "line scan"},
                                                        {"depth", PatternKind::depth, ""},
                                                        {"microscope", PatternKind::microscope, ""},
                                                        {"thermal", PatternKind::thermal, ""}}};
// "sim:line (line scan), sim:depth, sim:microscope or sim:thermal".
std::string kind_selectors();

PatternKind kind_of(std::string_view selector);

// Set to "1" in a process whose pattern cameras show one still picture:
// every frame is drawn as the first one is, while frame numbers and
// timestamps go on. Screenshot runs set it so that a scene repeats exactly.
inline constexpr const char* kStillVariable = "RUDIVEDAVA_SIMULATOR_STILL";

namespace pfnc = frame::pfnc;

// Register addresses of the simulator's block.
namespace reg {
inline constexpr std::uint64_t width = 0x100;
inline constexpr std::uint64_t height = 0x104;
inline constexpr std::uint64_t pixel_format = 0x108;
inline constexpr std::uint64_t exposure = 0x110;
inline constexpr std::uint64_t gain = 0x118;
inline constexpr std::uint64_t rate = 0x120;
inline constexpr std::uint64_t payload = 0x128;
inline constexpr std::uint64_t acquisition = 0x130;
inline constexpr std::uint64_t focus = 0x140;
inline constexpr std::uint64_t magnification = 0x148;
inline constexpr std::uint64_t illumination = 0x150;
}  // namespace reg

inline constexpr std::size_t kRegisterBytes = 512;

// The pixel formats a kind offers, in the order its XML lists them.
std::vector<std::uint32_t> pixel_formats(PatternKind kind);

void validate_selector_shape(std::string_view selector);
types::CameraInfo info_named(std::string_view selector);
// `settings` and `programs`: the process's; a replay's decoder uses what
// they give and runs that FFmpeg.
std::unique_ptr<types::Backend> open(std::string_view selector, types::Duration timeout,
                                     runtime::Settings& settings, std::shared_ptr<media::Programs> programs);

class Simulator final : public types::Backend {
 public:
  static std::unique_ptr<Simulator> for_selector(std::string_view selector);

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override;
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override;
  std::string xml() override;
  void start(std::uint64_t payload_size) override;
  types::FrameResult next_frame(types::Duration timeout) override;
  void stop() override;

  PatternKind kind() const { return kind_; }

 private:
  using Clock = std::chrono::steady_clock;
  Simulator() = default;
  std::uint32_t u32(std::uint64_t at) const;
  double f64(std::uint64_t at) const;
  void recompute_payload(std::array<std::uint8_t, kRegisterBytes>& regs) const;
  // The frame for the current counter and registers: a range image, or the
  // lit scene in the requested format.
  struct Scene {
    std::uint64_t t = 0;  // the frame counter the picture is drawn for
    double brightness = 0;
    std::array<float, 256> ripple{};
    std::uint32_t marker = 1;  // column of the moving marker
    bool area = false, micro = false;
    double magnification = 1, blur = 0;
  };
  void render(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, std::uint32_t format);
  void render_range(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h) const;
  void prepare_field(std::uint32_t w, std::uint32_t h);
  Scene scene(std::uint32_t w) const;
  void render_scene(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, std::uint32_t format,
                    const Scene& scene) const;
  void render_plain(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, std::uint32_t format,
                    const Scene& scene) const;

  PatternKind kind_ = PatternKind::area_scan;
  std::string model_;
  std::array<std::uint8_t, kRegisterBytes> regs_{};
  bool streaming_ = false;
  bool still_ = false;  // every frame drawn as the first
  Clock::time_point next_frame_;
  Clock::time_point created_;
  std::uint64_t counter_ = 0;
  std::uint32_t field_w_ = 0, field_h_ = 0;
  std::vector<float> base_;
  std::vector<std::uint8_t> phase_;
};

// The description text for a kind and model name.
std::string description_xml(PatternKind kind, std::string_view model);

}  // namespace rudivedava::transport::simulator
