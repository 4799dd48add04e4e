/*
 * Turns selectors that begin with "sim:" into opened cameras for the registry of source families.
 * The family object maps loose spellings to a selector, claims and checks selectors, and describes
 * or opens their cameras, leaving the pictures to the simulator and replay code. Its one piece of
 * state is the shared programs_, handed on at each open, so the const methods change nothing in
 * it.
 */
#include "transport/simulator/family.hpp"

#include <algorithm>

#include "hint/unicode.hpp"
#include "sys/text.hpp"
#include "transport/simulator/replay/replay.hpp"
#include "transport/simulator/simulator.hpp"

namespace rudivedava::transport::simulator {

namespace {

constexpr camera::Prefix kPrefix{"sim:"};
constexpr camera::Prefix kReplay{kReplayPrefix};

// The empty case is refused by hand because all_of is true for an empty range, which would turn a
// bare "sim" into "sim:".
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "sim1" or "SIM:2" for a numbered pattern camera, and the built-in
// camera's model name for the first.
std::optional<std::string> meant(std::string_view selector) {
  if (!kPrefix.matches(selector)) {
    const std::string lower = sys::ascii_lower(selector);
    if (lower.starts_with("sim")) {
      // "sim1" leaves "1" and "sim:2" leaves "2", and the prefix is put back in front; "simple"
      // leaves letters and suggests nothing.
      std::string_view rest = std::string_view(lower).substr(3);
      if (rest.starts_with(':')) rest.remove_prefix(1);
      if (all_digits(rest)) return std::string(kPrefix.text) + std::string(rest);
    }
  }
  if (sys::ascii_lower(hint::trim_white_space(selector)) == "pattern camera") return std::string(kPrefix.text) + "0";
  return std::nullopt;
}

// Built-in pattern cameras ("sim:NAME") and media replay ("sim:replay:PATH").
class Family final : public camera::SourceFamily {
 public:
  explicit Family(std::shared_ptr<media::Programs> programs)
      : SourceFamily({.word = "simulator", .transport = transport, .meant = &meant}), programs_(std::move(programs)) {}

  camera::Claim claims(std::string_view selector, camera::Step step) const override {
    // Only a replay has something on the host to check; any other
    // simulator name left to full validation is treated like every name.
    const camera::Prefix& prefix = step == camera::Step::validate ? kReplay : kPrefix;
    return prefix.matches(selector) ? camera::Claim::own : camera::Claim::none;
  }
  void check_shape(std::string_view selector) const override { simulator::validate_selector_shape(selector); }
  void validate(std::string_view selector) const override {
    // Run for its exceptions; the file list is dropped. The selector must carry the replay prefix,
    // as claims() demands at this step, or the substr would cut into something else.
    replay::source_files(std::string(selector.substr(kReplay.text.size())));
  }

  std::optional<camera::DiscoveryRole> discovery(const camera::DiscoveryRequest& request) const override {
    if (!request.simulated) return std::nullopt;
    return camera::DiscoveryRole{.label = "Simulator", .run = camera::DiscoveryRole::Run::calling_thread};
  }
  camera::Found discover(const camera::DiscoveryRequest&) const override { return {{simulator::info_named("sim:0")}, {}}; }

  std::optional<camera::Connection> identify(const camera::OpenRequest& request) const override {
    return camera::Connection{simulator::info_named(request.selector), nullptr};
  }
  camera::Connection open(const types::CameraInfo& record, const camera::OpenRequest& request) const override {
    // identify() stored the selector as the record's id through info_named(), so the id is what
    // gets opened.
    return {record, simulator::open(record.id, request.timeout, request.settings, programs_)};
  }

  void describe(const types::CameraInfo&, camera::CameraFacts& facts) const override {
    facts.capabilities = capabilities;
  }
  void describe(std::string_view selector, camera::SelectorFacts& facts) const override {
    if (!kPrefix.matches(selector)) return;
    facts.simulated = true;
    facts.opens_without_discovery = true;
    facts.takes_no_sign_in = true;
  }
  std::optional<camera::ConnectPlan> plan(std::string_view selector, std::span<const types::CameraInfo>) const override {
    // Tested first because a replay selector also begins with the general "sim:" prefix and would
    // get the other message.
    if (kReplay.matches(selector)) return camera::ConnectPlan{"Will loop the test file or folder as a simulated camera"};
    if (kPrefix.matches(selector)) return camera::ConnectPlan{"Will try a simulated camera"};
    return std::nullopt;
  }

 private:
  std::shared_ptr<media::Programs> programs_;
};

}  // namespace

std::shared_ptr<const camera::SourceFamily> family(std::shared_ptr<media::Programs> programs) {
  return std::make_shared<const Family>(std::move(programs));
}

}  // namespace rudivedava::transport::simulator
