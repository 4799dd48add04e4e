/*
 * Compares the camera a setup was saved from with the connected one, and replaces setup references
 * in operations with the setup itself. For the comparison the connected camera is first reduced to
 * the same SavedCamera form a save produces, so both sides carry the same identity members.
 * Selectors are compared first, then media sources by model, then vendor, model and serial.
 * References go from resolve through resolve_setup, where the store is read and the digest
 * checked.
 */
#include "setup/match.hpp"

#include <fmt/format.h>

#include "camera/families.hpp"
#include "context/text.hpp"
#include "hint/unicode.hpp"
#include "setup/store.hpp"

namespace rudivedava::setup {

namespace {

std::string_view trimmed(std::string_view s) { return hint::trim_white_space(s); }

// Case and outer white space do not count, so " Acme" equals "ACME".
bool same_text(std::string_view a, std::string_view b) {
  return context::text::iequals_ascii(trimmed(a), trimmed(b));
}

// RTSP is spoken letter by letter and takes "an" despite its consonant: "an RTSP stream", but "a
// File".
std::string article_for(std::string_view model) {
  if (model.empty()) return "a media source";
  bool vowel = std::string_view("AEIOUaeiou").find(model.front()) != std::string_view::npos;
  return fmt::format("{} {}", vowel || model.starts_with("RTSP") ? "an" : "a", model);
}

// A stream, file or host camera, which tells nothing of its device but the
// model its decoder reports.
bool media_source(const types::CameraInfo& info, const camera::SourceFamilies& families) {
  return families.describe(info).capabilities.media_source;
}

// Rebuilds just enough of a CameraInfo for the families to classify a camera that may not be
// connected.
bool media_source(const SavedCamera& saved, const camera::SourceFamilies& families) {
  types::CameraInfo info;
  info.id = saved.id.value_or("");
  info.transport = saved.transport;
  info.vendor = saved.vendor;
  info.model = saved.model;
  return media_source(info, families);
}

}  // namespace

// The camera is described against a list holding only itself, so no other connected camera enters
// the answer.
bool is_hub_camera(const types::CameraInfo& info, const camera::SourceFamilies& families) {
  return families.describe(info.id, std::span(&info, 1)).frame_class == camera::FrameClass::hub;
}

SavedCamera SavedCamera::from_info(const types::CameraInfo& info, const camera::SourceFamilies& families) {
  SavedCamera out;
  out.transport = info.transport;
  out.kind = info.profile.kind;
  // The hub test comes first, so a hub camera is saved with its selector even if it would also
  // count as a media source. Only this branch sets an id, and matching relies on that to recognise
  // hub cameras.
  if (is_hub_camera(info, families)) {
    out.vendor = info.vendor;
    out.model = info.model;
    out.id = info.id;
  } else if (media_source(info, families)) {
    out.model = info.model;
  } else {
    out.vendor = info.vendor;
    out.model = info.model;
    // An empty serial stays unset; otherwise two cameras that report none would compare as the
    // same camera.
    if (!info.serial.empty()) out.serial = info.serial;
  }
  return out;
}

std::string_view match_word(MatchKind kind) {
  // The words stand in the order of the MatchKind enumerators, which index them; a new kind needs
  // its word at the same position.
  static constexpr std::string_view kWords[] = {"same_camera", "same_model", "other_model", "unknown_source"};
  return kWords[static_cast<std::size_t>(kind)];
}

std::string label(std::string_view vendor, std::string_view model) {
  vendor = trimmed(vendor);
  model = trimmed(model);
  if (vendor.empty() && model.empty()) return "an unknown camera";
  if (model.empty()) return std::string(vendor);
  // A model that already begins with its vendor is not given it twice: "Acme" with "Acme X1"
  // yields "Acme X1".
  if (vendor.empty() || model.starts_with(vendor)) return std::string(model);
  return fmt::format("{} {}", vendor, model);
}

std::string other_model_note(const SavedCamera& saved, const types::CameraInfo& connected,
                             const camera::SourceFamilies& families) {
  std::string from = saved.id ? *saved.id : label(saved.vendor, saved.model);
  std::string now = is_hub_camera(connected, families) ? connected.id : label(connected.vendor, connected.model);
  return fmt::format("Saved from {}; this camera is {}; only settings both share apply.", from, now);
}

std::string other_model_message(const Setup& setup, const types::CameraInfo& connected) {
  return fmt::format(
      "{} was saved from {}; this camera is {}. Pass allow_other_model (CLI: --allow-other-model) to apply the "
      "settings both share.",
      setup.name, label(setup.camera.vendor, setup.camera.model), label(connected.vendor, connected.model));
}

Match matching(const SavedCamera& saved, const types::CameraInfo& connected, const camera::SourceFamilies& families) {
  const SavedCamera c = SavedCamera::from_info(connected, families);
  auto other = [&] { return Match{MatchKind::other_model, {other_model_note(saved, connected, families)}}; };
  // One selector is enough to settle the match: a hub camera against any other kind is another
  // model, even when vendor and model agree.
  if (saved.id || c.id) {
    if (saved.id && c.id && *saved.id == *c.id) return Match{MatchKind::same_camera, {}};
    return other();
  }
  const bool saved_media = media_source(saved, families);
  const bool now_media = media_source(connected, families);
  // A stream against a device is another model. Two sources of equal model are still only
  // unknown_source, because the model is all that was saved of them.
  if (saved_media || now_media) {
    if (saved_media && now_media && same_text(saved.model, c.model)) {
      return Match{MatchKind::unknown_source,
                   {fmt::format("Saved from {}; Rudivedava cannot tell whether this is the same stream.",
                                article_for(trimmed(saved.model)))}};
    }
    return other();
  }
  if (!same_text(saved.vendor, c.vendor) || !same_text(saved.model, c.model)) return other();
  // Both serials must be present and equal. If either is missing the result is same_model, with
  // the saved serial in the note when there is one.
  if (saved.serial && c.serial && same_text(*saved.serial, *c.serial)) return Match{MatchKind::same_camera, {}};
  std::string serial = saved.serial ? fmt::format(" (serial {})", trimmed(*saved.serial)) : std::string();
  return Match{MatchKind::same_model,
               {fmt::format("Saved from another {}{}.", trimmed(saved.model), serial)}};
}

Setup resolve_setup(const std::optional<std::string>& name, const std::optional<Setup>& inline_setup,
                    const std::optional<std::string>& digest, const Store& store) {
  Setup s;
  // An inline setup wins when a name is passed too, and the store is then not read.
  if (inline_setup) {
    s = *inline_setup;
  } else if (!name) {
    throw Error("name a setup or pass one inline");
  } else {
    s = store.get(*name);
  }
  // The digest is taken from the setup just obtained, so one overwritten in the store since its
  // preview is caught here.
  if (digest && setup::digest(s) != *digest) {
    throw Error(Category::operation_failed,
                fmt::format("Setup {} changed after it was reviewed; preview it again", s.name));
  }
  return s;
}

json::Value resolve(const json::Value& operation, const Store& store) {
  if (!operation.is_object()) return operation;
  auto op = operation.find("op");
  if (op == operation.end() || !op->is_string()) return operation;
  const std::string& word = op->get_ref<const std::string&>();
  if (word != "apply_setup" && word != "read_setup") return operation;

  // A member of another type counts as absent: with "name": 5 and no inline setup, resolve_setup
  // asks for a name.
  auto text_member = [&](const char* key) -> std::optional<std::string> {
    auto it = operation.find(key);
    if (it == operation.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::optional<Setup> inline_setup;
  if (auto it = operation.find("setup"); it != operation.end() && !it->is_null()) inline_setup = document(*it);
  // Only apply_setup is held to a digest; one given with read_setup is ignored.
  std::optional<std::string> digest = word == "apply_setup" ? text_member("digest") : std::nullopt;
  Setup s = resolve_setup(text_member("name"), inline_setup, digest, store);

  json::Value out = operation;
  // With the name gone, the inlined setup is the one source left, and a later change in the store
  // cannot alter what the operation carries.
  out.erase("name");
  out["setup"] = s.to_value();
  return out;
}

}  // namespace rudivedava::setup
