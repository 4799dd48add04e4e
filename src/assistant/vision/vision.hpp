#pragma once
// Whether camera images go to one provider's model: from the person's
// vision setting, what the provider's own model list says, a process-wide
// cache of earlier answers and a fixed table of model-id rules; and the
// provider errors that mean a model refuses images.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assistant/provider/catalogue.hpp"
#include "assistant/provider/settings.hpp"
#include "assistant/vision/decision.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::vision {

using provider::ProviderId;
using provider::VisionSetting;

// Where a decision came from (`VisionDecision::source`).
inline constexpr std::uint8_t kBySetting = 0;
inline constexpr std::uint8_t kByMetadata = 1;
inline constexpr std::uint8_t kByRules = 2;
inline constexpr std::uint8_t kNoAnswer = 3;
inline constexpr std::uint8_t kRefused = 4;  // the provider rejected images

inline constexpr std::size_t kCacheEntries = 1024;
inline constexpr std::uint64_t kCacheLifeMs = 86'400'000;

struct VisionKey {
  std::string model;
  std::string base_url;  // without trailing "/"
  ProviderId provider;

  static VisionKey make(ProviderId provider, std::string_view model, std::string_view endpoint_url);
  bool operator==(const VisionKey&) const = default;
};

struct VisionKeyHash {
  std::size_t operator()(const VisionKey& key) const noexcept;
};

// Which models take images, as their providers answered. The process's
// owner holds one, shared by every assistant task and thread it runs.
class VisionCache {
 public:
  std::optional<bool> get(const VisionKey& key, std::uint64_t now_ms);
  // Keeps the answer for 24 hours from now.
  void insert(VisionKey key, bool vision, std::uint64_t now_ms);
  // An answer from the model list when it has one (and cached), else the
  // cache's, then the decision.
  VisionDecision resolve(const VisionKey& key, VisionSetting setting, const json::Value* model_list,
                         std::uint64_t now_ms);
  std::size_t size() const;

 private:
  struct Entry {
    std::uint64_t expires_at = 0;
    bool vision = false;
  };
  mutable std::mutex mutex_;
  std::unordered_map<VisionKey, Entry, VisionKeyHash> entries_;
};

// The decision for a setting and an answer already known (none: the
// model-id rules are asked).
VisionDecision resolve(ProviderId provider, std::string_view model, VisionSetting setting, std::optional<bool> known);
// After the provider refused images: none are sent, the setting stays.
VisionDecision refused(ProviderId provider, const VisionDecision& before);
// How the wire protocols place images for this provider and model.
std::uint8_t image_style(ProviderId provider, std::string_view model);

std::optional<bool> vision_by_id(ProviderId provider, std::string_view model);
std::optional<bool> metadata_vision(ProviderId provider, std::string_view model, const json::Value& model_list);
// A 400 or 422 answer to a request with images whose body speaks of images.
bool is_image_rejection(std::optional<std::uint16_t> status, std::string_view body, bool carried_images);

}  // namespace rudivedava::assistant::vision
