#pragma once
// How the camera a setup was saved from relates to the camera at hand, and
// the resolution of setup references before an operation reaches a camera.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "setup/setup.hpp"
#include "types/types.hpp"

namespace rudivedava::setup {

class Store;

enum class MatchKind : std::uint8_t { same_camera, same_model, other_model, unknown_source };
std::string_view match_word(MatchKind kind);

struct Match {
  MatchKind kind = MatchKind::other_model;
  std::vector<std::string> notes;  // empty or one sentence
  bool operator==(const Match&) const = default;
};

// The families tell which cameras are hub cameras, matched by their
// selector alone.
Match matching(const SavedCamera& saved, const types::CameraInfo& connected, const camera::SourceFamilies& families);
// "Acme X1", the vendor or model alone, or "an unknown camera".
std::string label(std::string_view vendor, std::string_view model);
std::string other_model_note(const SavedCamera& saved, const types::CameraInfo& connected,
                             const camera::SourceFamilies& families);
std::string other_model_message(const Setup& setup, const types::CameraInfo& connected);

// The setup an operation names or carries inline; a reviewed digest must
// still match it.
Setup resolve_setup(const std::optional<std::string>& name, const std::optional<Setup>& inline_setup,
                    const std::optional<std::string>& digest, const Store& store);
// An operation in its JSON form: apply_setup and read_setup get their setup
// inlined (value form) and lose their name; other operations pass unchanged.
json::Value resolve(const json::Value& operation, const Store& store);

}  // namespace rudivedava::setup
