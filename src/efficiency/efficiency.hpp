#pragma once
// How hard the program works: smooth or efficient, decided once per
// question for the whole process from the command line, the environment,
// the desktop setting or, in the automatic case, the host and hints.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "efficiency/host.hpp"
#include "error/error.hpp"
#include "json/record.hpp"

namespace rudivedava::efficiency {

enum class Mode : std::uint8_t { Smooth = 0, Efficient = 1, Auto = 2 };

// "smooth", "efficient", "auto".
std::string_view mode_text(Mode m);
json::Value mode_to_value(Mode m);

// Trimmed, ASCII case-insensitive "auto", "smooth" or "efficient"; anything
// else fails with "efficiency mode must be auto, smooth or efficient".
Mode mode_from_str(std::string_view text);

// The `--efficiency` option: the word must be one of the option's possible
// values exactly (a usage error otherwise), then converts; a word that still
// does not convert gives Auto.
Mode parse_mode_arg(std::string_view text);

// A mode word in JSON (worker start-up document, desktop preferences):
// "smooth" and "efficient" exactly, any other string Auto; a one-member
// object naming the word with a null value; null gives nothing; any other
// value is the reader's invalid-type or invalid-value error.
std::optional<Mode> read_mode(const json::In& in);

// RUDIVEDAVA_EFFICIENCY as the process reads it: unset or blank gives
// nothing, a word that does not parse gives Auto.
std::optional<Mode> parse_environment_mode(std::optional<std::string_view> raw);

struct Decision {
  std::vector<std::string> reasons;
  bool efficient = false;
  Mode mode = Mode::Auto;
};

// "2 CPU cores", "1.50 GiB of memory": the reasons of a small host.
std::string memory_text(std::uint64_t bytes);

// The decision state. The process's is in its settings
// (runtime::Settings::efficiency); tests make their own with fixed inputs.
class State {
 public:
  struct Inputs {
    std::function<std::optional<Mode>()> environment;
    std::function<const HostFacts&()> facts;
  };
  explicit State(Inputs inputs) : inputs_(inputs) {}

  Decision current();
  bool efficient();
  Mode for_workers();
  void configure(Mode mode);
  void set_desktop_setting(std::optional<Mode> mode);
  void hint(std::string_view reason);
  void clear_hint(std::string_view reason);
  // 0 unknown, 1 smooth, 2 efficient.
  std::uint8_t cached() const { return cached_.load(std::memory_order_acquire); }

 private:
  Inputs inputs_;
  std::mutex lock_;
  std::optional<Mode> command_line_;
  std::optional<Mode> desktop_;
  std::vector<std::string> hints_;
  std::atomic<std::uint8_t> cached_{0};
};


}  // namespace rudivedava::efficiency
