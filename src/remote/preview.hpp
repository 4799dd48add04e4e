#pragma once
// GET /api/preview: a camera's newest frame as PNG or JPEG within
// 1280 x 720, encoded at most once per camera, format and frame however
// many browsers poll, and answered 304 without work when the browser
// already holds that frame.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "camera/families.hpp"
#include "frame/work.hpp"
#include "remote/http.hpp"
#include "session_protocol/client.hpp"
#include "types/types.hpp"

namespace rudivedava::remote {

inline constexpr std::uint32_t kPreviewMaxWidth = 1280;
inline constexpr std::uint32_t kPreviewMaxHeight = 720;
inline constexpr std::size_t kPreviewEntries = 16;
inline constexpr std::chrono::milliseconds kPreviewMaxAge{100};
inline constexpr int kPreviewJpegQuality = 90;

struct PreviewQuery {
  std::optional<std::string> camera;
  PreviewFormat format = PreviewFormat::png;
  bool operator==(const PreviewQuery&) const = default;
};
// A camera must have a selector shape the families accept.
std::expected<PreviewQuery, Failure> parse_preview_query(const camera::SourceFamilies& families, std::string_view query);

// One cached encoding.
struct Preview {
  std::string image;
  Clock::time_point encoded_at;
  std::uint64_t tag = 0;
  PreviewFormat format = PreviewFormat::png;
  FrameMeta meta;
};

// The encoded preview of a frame: gray when every pixel is gray, else RGB.
// `work`: the threads its conversion may use.
std::expected<std::string, Failure> encode_preview(const types::Frame& frame, PreviewFormat format,
                                                   const frame::Work& work = {});

// The most recently used (camera, format) pairs, each with a slot of its
// own. The list lock is held only while the list is rearranged; a slot's
// lock serialises the requests for its pair while they encode.
class PreviewCache {
 public:
  struct Slot {
    std::mutex mutex;
    std::optional<Preview> preview;
  };

  explicit PreviewCache(Clock::duration max_age = kPreviewMaxAge) : max_age_(max_age) {}

  // The slot of the pair, moved to the most recent end; the least recently
  // used pair is dropped when more than 16 would remain.
  std::shared_ptr<Slot> slot(const std::string& camera, PreviewFormat format);
  Clock::duration max_age() const { return max_age_; }
  // Encodings made so far.
  std::uint64_t encodings() const { return encodings_.load(std::memory_order_relaxed); }
  void count_encoding() { encodings_.fetch_add(1, std::memory_order_relaxed); }

 private:
  Clock::duration max_age_;
  std::mutex mutex_;
  std::list<std::pair<std::pair<std::string, PreviewFormat>, std::shared_ptr<Slot>>> entries_;
  std::atomic<std::uint64_t> encodings_{0};
};

Response handle_preview(session::Client& session, const camera::SourceFamilies& families, PreviewCache& cache,
                        std::string_view query, const std::string* if_none_match, const frame::Work& work = {});

}  // namespace rudivedava::remote
