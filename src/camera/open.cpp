#include "camera/camera.hpp"
#include "camera/selector.hpp"
#include "camera/selector_text.hpp"

namespace rudivedava::camera {

namespace {

// The known camera that a selector no family names directly resolves to.
CameraInfo resolved(const SourceFamilies& families, std::string_view selector, std::span<const CameraInfo> known) {
  SelectorResolution r = resolve_selector(families, selector, known);
  if (auto* exact = std::get_if<SelectorResolution::Exact>(&r.outcome)) return std::move(exact->camera);
  if (auto* matched = std::get_if<SelectorResolution::Matched>(&r.outcome)) return std::move(matched->camera);
  if (auto* ambiguous = std::get_if<SelectorResolution::Ambiguous>(&r.outcome)) {
    throw selector_not_matched(families, selector, known, ambiguous->cameras);
  }
  throw selector_not_matched(families, selector, known, {});
}

}  // namespace

Camera Camera::open_with_login(const SourceFamilies& families, std::string_view selector,
                               std::span<const CameraInfo> known, Duration timeout,
                               const std::optional<Login>& login, runtime::Settings& settings,
                               const json::Value* checked) {
  validate_selector_to_open(families, selector);
  const OpenRequest request{selector, known, timeout, login, settings, checked};
  std::optional<Connection> c;
  if (const SourceFamily* family = claimant(families, selector, Step::open)) c = family->identify(request);
  if (!c) c = Connection{resolved(families, selector, known), nullptr};
  if (!c->backend) c = owner(families, selector, c->info).open(c->info, request);
  return from_backend(std::move(c->info), std::move(c->backend));
}

}  // namespace rudivedava::camera
