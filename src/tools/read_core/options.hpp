#pragma once
// What the caller of one observation fixes for it, what a successful
// observation gives back, the one camera discovery a request may make, and
// the helpers every observation tool shares: the 24 KiB result bound, the
// connected-camera check and the shortening of long texts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "session_protocol/snapshot.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::read {

// A preview attached beside a result; the bytes are shared, never copied.
struct Image {
  std::string caption;
  std::string mime;  // "image/jpeg" or "image/png"
  std::shared_ptr<const std::string> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ReadOutput {
  json::Value value;
  std::vector<Image> images;
};

// Tells a waiting tool that a person changed something it should know of;
// asked once per poll, on the waiting thread.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual std::optional<std::string> check() = 0;
};

// The one discovery of a request: the first discovering call fills it,
// the later ones of the same request reuse its reply or its failure.
class DiscoveryCache {
 public:
  enum class State : std::uint8_t { not_run, done, failed };
  // Back to not run, for the next request.
  void reset() {
    std::lock_guard lock(mutex);
    state = State::not_run;
    reply = nullptr;
    failure.reset();
  }

  std::mutex mutex;  // held through a whole discovery
  State state = State::not_run;
  json::Value reply;
  std::optional<Error> failure;  // kept whole, so its category still decides the issue's code
};

struct ReadOptions {
  // The audience is the caller's to say: results for people take the
  // output form, results for a model the model form. The other fields
  // start as the command line fills them.
  explicit ReadOptions(exec::Audience audience) : output_form(audience == exec::Audience::person) {}

  std::chrono::nanoseconds time_left = std::chrono::seconds(600);
  std::shared_ptr<const std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Observer> observer;
  std::shared_ptr<DiscoveryCache> discovery;
  std::uint32_t image_number = 1;
  bool images = true;
  bool output_form;

  bool stopped() const { return stop && stop->load(); }
};

// Whole milliseconds of a time left, 0 for a negative one.
std::uint64_t whole_ms(std::chrono::nanoseconds time_left);

// The largest result sent, and the size cutting aims below to leave room
// for its note.
inline constexpr std::size_t kBoundBytes = 24'576;
inline constexpr std::size_t kBoundTarget = 24'320;

// The value kept at 24 KiB of compact JSON or less: the largest lists are
// cut from their ends with a "truncated" note counting what was left out;
// a value that cannot be cut enough becomes a note alone. Never fails.
json::Value bound(json::Value value);

// The RFC 6901 pointer of the largest non-empty list (the first of equal
// ones, depth first, object members in key order), or none.
std::optional<std::string> largest_list(const json::Value& value);

// The compact JSON length of a value, as json::dump writes it.
std::size_t compact_size(const json::Value& value);

// The snapshot of the connected camera `text` names, or one issue on
// "camera". Calls for a model resolve only cameras it can know.
Result<const session::CameraSnapshot*, Issue> connected_camera(const context::Context& ctx, std::string_view text,
                                                               bool output_form);
// No camera is no issue.
std::optional<std::vector<Issue>> check_optional_camera(const context::Context& ctx,
                                                        const std::optional<std::string>& text, bool output_form);

// The first `max` characters and "…" when the text is longer; characters
// are Unicode scalar values.
std::string shorten(std::string_view text, std::size_t max);

// A number rounded to `decimals` places, halves away from zero; null when
// it is not finite.
json::Value rounded(double value, int decimals);

}  // namespace rudivedava::tools::read
