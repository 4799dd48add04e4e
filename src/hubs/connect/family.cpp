#include <fmt/format.h>

#include "camera/media_transport.hpp"
#include "hubs/connect/connect.hpp"
#include "hubs/discovery/discovery.hpp"
#include "hubs/selector/selector.hpp"

namespace rudivedava::hubs {

namespace {

constexpr camera::Prefix kPrefix{"hub:", true};

// Selector refusals are plain texts; at the camera layer they are usage errors.
template <class Fn>
void as_usage(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    if (e.category()) throw;
    throw Error::usage(e.text());
  }
}

class Family final : public camera::SourceFamily {
 public:
  Family(std::shared_ptr<media::Programs> programs, runtime::Threads& threads, discovery::Cache& listings)
      : SourceFamily({.word = "hub", .transport = hubs::transport, .checks_when_opening = true}),
        programs_(std::move(programs)),
        threads_(threads),
        listings_(listings) {}

  camera::Claim claims(std::string_view selector, camera::Step) const override {
    return kPrefix.matches(selector) ? camera::Claim::own : camera::Claim::none;
  }
  // The parsed selector, which `checked` resolves rather than parsing the
  // text again.
  std::shared_ptr<const void> parse_shape(std::string_view selector) const override {
    std::shared_ptr<const Selector> parsed;
    as_usage([&] { parsed = std::make_shared<const Selector>(Selector::parse(selector)); });
    return parsed;
  }
  // The saved record the selector resolved to, so that opening it (here or
  // in the session's worker) does not read the saved hubs again.
  std::optional<json::Value> checked(const camera::CheckedSelector& shaped) const override {
    std::optional<json::Value> out;
    as_usage([&] {
      const auto* parsed = static_cast<const Selector*>(shaped.parsed_by(*this));
      const auto [hub, selector] = parsed ? resolve(*parsed) : resolve(shaped.text());
      out = resolved_value(hub, selector);
    });
    return out;
  }

  std::optional<camera::DiscoveryRole> discovery(const camera::DiscoveryRequest& request) const override {
    if (!request.include_hubs) return std::nullopt;
    return camera::DiscoveryRole{"Hub"};
  }
  camera::Found discover(const camera::DiscoveryRequest& request) const override {
    auto found = discovery::discovered_in(listings_, threads_, request.state_dir(), request.timeout);
    return {std::move(found.cameras), std::move(found.warnings)};
  }

  // Opening checks the selector here rather than in `validate`, so the saved
  // hubs are read once: checks_when_opening. Checked already, it opens from
  // the record the check read.
  std::optional<camera::Connection> identify(const camera::OpenRequest& request) const override {
    std::optional<std::pair<registry::Hub, Selector>> resolved;
    if (request.checked)
      resolved = read_resolved(*request.checked);
    else
      as_usage([&] { resolved = resolve(request.selector); });
    return connect(resolved->first, resolved->second, request.timeout, options(request));
  }
  camera::Claim owns(const types::CameraInfo& record) const override {
    const bool old_word = record.transport == camera::media_transport && is_source(record.id);
    return old_word ? camera::Claim::own : SourceFamily::owns(record);
  }
  camera::Connection open(const types::CameraInfo& record, const camera::OpenRequest& request) const override {
    return connect(record.address.value_or(record.id), request.timeout, options(request));
  }

  // A hub camera streams large frames, signs in with the hub's own
  // credentials and is opened remotely only where serve allows hubs.
  void describe(std::string_view selector, camera::SelectorFacts& facts) const override {
    if (!is_source(selector)) return;
    facts.frame_class = camera::FrameClass::hub;
    facts.opens_without_discovery = true;
    facts.needs_hub_permission = true;
    facts.takes_no_sign_in = true;
    const std::string_view name = selector.substr(kPrefix.text.size());
    facts.label = std::string(name.substr(0, name.find_first_of("?#")));
    facts.kind_label = "Hub";
  }
  // Its frames are fetched and decoded as media; the hub keeps the sign-in.
  // It opens at its address, which carries the stream options.
  void describe(const types::CameraInfo& record, camera::CameraFacts& facts) const override {
    facts.capabilities = {.streams = true, .media_source = true};
    facts.needs_hub_permission = true;
    facts.opened_by = record.address.value_or(record.id);
  }
  // A known camera of the hub is named with its hub's kind; how its frames
  // are fetched does not tell cameras apart.
  std::optional<camera::ConnectPlan> plan(std::string_view text,
                                          std::span<const types::CameraInfo> known) const override {
    if (!kPrefix.matches(text)) return std::nullopt;
    Selector selector;
    try {
      selector = Selector::parse(text);
    } catch (const std::exception&) {
      return camera::ConnectPlan{"Hub cameras look like hub:NAME/CAMERA"};
    }
    Selector bare = selector;
    bare.stream = StreamMode::automatic;
    bare.fps.reset();
    const std::string address = bare.address();
    for (const auto& c : known)
      if (c.id == address)
        return camera::ConnectPlan{fmt::format("Will open {} from {} hub {}", c.model, c.vendor, selector.name)};
    return camera::ConnectPlan{fmt::format("Will try {} on hub {}", selector.camera, selector.name)};
  }

 private:
  ConnectOptions options(const camera::OpenRequest& request) const {
    return ConnectOptions{.threads = threads_, .work = media::work_of(request.settings, programs_)};
  }

  std::shared_ptr<media::Programs> programs_;
  runtime::Threads& threads_;
  discovery::Cache& listings_;
};

}  // namespace

std::shared_ptr<const camera::SourceFamily> family(std::shared_ptr<media::Programs> programs,
                                                   runtime::Threads& threads, discovery::Cache& listings) {
  return std::make_shared<const Family>(std::move(programs), threads, listings);
}

}  // namespace rudivedava::hubs
