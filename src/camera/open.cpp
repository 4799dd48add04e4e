#include <fmt/format.h>

#include "camera/camera.hpp"
#include "camera/selector.hpp"
#include "camera/selector_text.hpp"

namespace rudivedava::camera {

namespace {

// The backend of an identity record already known, by its transport.
std::unique_ptr<Backend> open_record(const SourceFamilies& families, std::string_view selector, CameraInfo& info,
                                     Duration timeout, const std::optional<Login>& login) {
  switch (info.transport) {
    case types::Transport::gig_e:
      return need(families.gige, families, selector, "GigE Vision").open(info, timeout);
    case types::Transport::usb3:
      return need(families.usb, families, selector, "USB3 Vision").open(info, timeout);
    case types::Transport::simulator:
      return need(families.simulator, families, selector, "simulator").open(info.id, timeout);
    case types::Transport::scanner:
      return need(families.scanner, families, selector, "document scanner").open(info);
    case types::Transport::media:
      break;
  }
  if (starts_with_ci(info.id, "onvif:")) {
    Connection c = need(families.onvif, families, selector, "ONVIF").connect_with(info.id, login, timeout);
    info = std::move(c.info);
    return std::move(c.backend);
  }
  if (starts_with_ci(info.id, "hub:")) {
    Connection c = need(families.hubs, families, selector, "camera hub")
                       .connect(info.address ? *info.address : info.id, timeout);
    info = std::move(c.info);
    return std::move(c.backend);
  }
  const MediaFamily& media = need(families.media, families, selector, "media");
  // The sign-in reaches only sources the selector names directly.
  if (media.is_source(selector)) return media.open_url_with(selector, login, timeout);
  return media.open(info, timeout);
}

}  // namespace

Camera Camera::open_with_login(const SourceFamilies& families, std::string_view selector,
                               std::span<const CameraInfo> known, Duration timeout,
                               const std::optional<Login>& login) {
  validate_selector(families, selector);
  if (starts_with_ci(selector, "onvif:")) {
    Connection c = families.onvif->connect_with(selector, login, timeout);
    return from_backend(std::move(c.info), std::move(c.backend));
  }
  if (starts_with_ci(selector, "hub:")) {
    Connection c = families.hubs->connect(selector, timeout);
    return from_backend(std::move(c.info), std::move(c.backend));
  }

  std::optional<CameraInfo> info;
  if (selector.starts_with("sim:")) {
    info = families.simulator->info_named(selector);
  } else if (selector.starts_with("scanner:")) {
    for (const auto& k : known) {
      if (k.id == selector && k.transport == types::Transport::scanner) {
        info = k;
        break;
      }
    }
    if (!info) info = families.scanner->info(selector);
  } else if (is_url_source(families, selector) || names_regular_file(selector)) {
    info = need(families.media, families, selector, "media").info(selector);
  } else {
    std::string_view address = selector;
    if (address.starts_with("gige:")) address.remove_prefix(5);
    if (address.size() <= 15 && is_strict_ipv4(address)) {
      info = need(families.gige, families, selector, "GigE Vision").probe(address, timeout);
    }
  }
  if (!info) {
    SelectorResolution r = resolve_selector(families, selector, known);
    if (auto* exact = std::get_if<SelectorResolution::Exact>(&r.outcome)) {
      info = std::move(exact->camera);
    } else if (auto* matched = std::get_if<SelectorResolution::Matched>(&r.outcome)) {
      info = std::move(matched->camera);
    } else if (auto* ambiguous = std::get_if<SelectorResolution::Ambiguous>(&r.outcome)) {
      throw selector_not_matched(families, selector, known, ambiguous->cameras);
    } else {
      throw selector_not_matched(families, selector, known, {});
    }
  }
  std::unique_ptr<Backend> backend = open_record(families, selector, *info, timeout, login);
  return from_backend(std::move(*info), std::move(backend));
}

}  // namespace rudivedava::camera
