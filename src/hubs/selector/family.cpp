/*
 * Supplies the facts the program holds about hub selectors and camera records. The describe and
 * opened_by methods first ask is_source() and add nothing for a selector or record that is not a
 * hub's.
 */
#include "hubs/selector/family.hpp"

#include "hubs/selector/selector.hpp"

namespace rudivedava::hubs {

namespace {

constexpr camera::Prefix kPrefix{"hub:", true};

class Family final : public camera::UnbuiltFamily {
 public:
  Family() : UnbuiltFamily("camera hub", kPrefix, types::Transport::media) {}

  std::string_view word() const override { return "hub"; }
  // A hub camera streams large frames, signs in with the hub's own
  // credentials and is opened remotely only where serve allows hubs.
  void describe(std::string_view selector, camera::SelectorFacts& facts) const override {
    if (!is_source(selector)) return;
    facts.frame_class = camera::FrameClass::hub;
    facts.opens_without_discovery = true;
    facts.needs_hub_permission = true;
    facts.takes_no_sign_in = true;
    // is_source() has assured at least the four bytes of the prefix, so substr() cannot throw. The
    // label then ends before the options: hub:porch/door?fps=5 gives porch/door, with any %XX left
    // encoded.
    const std::string_view name = selector.substr(kPrefix.text.size());
    facts.label = std::string(name.substr(0, name.find_first_of("?#")));
    facts.kind_label = "Hub";
  }
  void describe(const types::CameraInfo& record, camera::SelectorFacts& facts) const override {
    if (is_source(record.id)) facts.needs_hub_permission = true;
  }
  std::optional<std::string> opened_by(const types::CameraInfo& record) const override {
    if (!is_source(record.id)) return std::nullopt;
    // A record without an address of its own is opened by its id.
    return record.address.value_or(record.id);
  }
};

}  // namespace

std::shared_ptr<const camera::SourceFamily> family() { return std::make_shared<const Family>(); }

}  // namespace rudivedava::hubs
