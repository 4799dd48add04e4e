/*
 * Registers document scanners as one source family with the camera layer. The class adds no state
 * of its own and forwards to this namespace's functions: selector text goes through
 * parse_selector, identify builds a record from the selector alone, and open turns a record into a
 * scanner backend. Ownership is decided on the prefix only, so a malformed selector such as
 * "scanner:x" is still claimed here and then fails with the usage message of parse_selector.
 */
#include "scanner/scanner.hpp"

namespace rudivedava::scanner {

namespace {

// Document scanners: "scanner:" selectors (exact bytes) and records of
// transport scanner, found through the scanner helper.
class Family final : public camera::SourceFamily {
 public:
  Family() : SourceFamily({.word = "scanner", .transport = transport}) {}

  camera::Claim claims(std::string_view s, camera::Step) const override {
    return s.starts_with("scanner:") ? camera::Claim::own : camera::Claim::none;
  }
  void check_shape(std::string_view s) const override { (void)parse_selector(s); }
  void validate(std::string_view s) const override { (void)parse_selector(s); }

  std::optional<camera::DiscoveryRole> discovery(const camera::DiscoveryRequest&) const override {
    return camera::DiscoveryRole{.label = "Scanner"};
  }
  camera::Found discover(const camera::DiscoveryRequest& request) const override {
    return {scanner::discover(request.timeout), {}};
  }
  // Never yields nullopt: a malformed selector throws out of info instead. The null second member
  // means the record comes without an opened backend.
  std::optional<camera::Connection> identify(const camera::OpenRequest& request) const override {
    return camera::Connection{info(request.selector), nullptr};
  }
  camera::Connection open(const types::CameraInfo& record, const camera::OpenRequest&) const override {
    return {record, scanner::open(record)};
  }

  // A page needs the large frame buffer.
  void describe(std::string_view s, camera::SelectorFacts& facts) const override {
    // Selectors of other families must leave facts as they were.
    if (!s.starts_with("scanner:")) return;
    facts.frame_class = camera::FrameClass::scanner;
    facts.opens_without_discovery = true;
    facts.takes_no_sign_in = true;
  }
  std::optional<camera::ConnectPlan> plan(std::string_view s, std::span<const types::CameraInfo>) const override {
    if (!s.starts_with("scanner:")) return std::nullopt;
    return camera::ConnectPlan{"Will try a document scanner"};
  }
  void describe(const types::CameraInfo&, camera::CameraFacts& facts) const override {
    facts.capabilities = capabilities;
    facts.frame_class = camera::FrameClass::scanner;
  }
};

}  // namespace

std::shared_ptr<const camera::SourceFamily> family() { return std::make_shared<const Family>(); }

}  // namespace rudivedava::scanner
