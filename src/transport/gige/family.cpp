/*
 * Makes GigE Vision cameras available as a source family that is chosen by selector text. claims
 * states how strongly a selector belongs here, identify probes a selector that holds an address,
 * and open connects using the camera record. plan and the describe methods work from the text or
 * constants alone, without network traffic. The free functions at the end hold the selector rules
 * that the class relies on.
 */
#include "transport/gige/family.hpp"

#include <algorithm>
#include <cctype>

#include "camera/selector.hpp"
#include "transport/gige/discovery.hpp"
#include "transport/gige/gige.hpp"

namespace rudivedava::transport::gige {

namespace {

constexpr camera::Prefix kPrefix{"gige:"};

class Family final : public camera::SourceFamily {
 public:
  Family() : SourceFamily({.word = "gige", .transport = transport}) {}

  camera::Claim claims(std::string_view selector, camera::Step step) const override {
    using camera::Claim;
    switch (step) {
      case camera::Step::check_shape:
        return kPrefix.matches(selector) ? Claim::own : Claim::none;
      case camera::Step::validate:
        return Claim::none;  // the shape says all
      case camera::Step::open:
        // A media file of the same name is played as media.
        return kPrefix.matches(selector) || address_of(selector) ? Claim::leftover : Claim::none;
    }
    return Claim::none;
  }
  void check_shape(std::string_view selector) const override { check_selector_shape(selector); }

  std::optional<camera::DiscoveryRole> discovery(const camera::DiscoveryRequest&) const override {
    return camera::DiscoveryRole{.label = "GigE"};
  }
  camera::Found discover(const camera::DiscoveryRequest& request) const override {
    return {gige::discover(request.timeout, request.stop), {}};
  }

  // A discovered ID ("gige:" and twelve hexadecimal digits) is matched
  // among the known cameras; an address is probed.
  std::optional<camera::Connection> identify(const camera::OpenRequest& request) const override {
    // "gige:001122334455" holds no address, so it gives nullopt and no probe is made.
    auto text = address_of(request.selector);
    if (!text) return std::nullopt;
    auto address = Ipv4::parse(*text);
    if (!address) throw Error("invalid camera IPv4 address");
    return camera::Connection{gige::probe(*address, request.timeout, threads_), nullptr};
  }
  camera::Connection open(const types::CameraInfo& record, const camera::OpenRequest& request) const override {
    return {record, gige::open(record, request.timeout)};
  }

  void describe(const types::CameraInfo&, camera::CameraFacts& facts) const override {
    facts.capabilities = capabilities;
  }
  void describe(std::string_view selector, camera::SelectorFacts& facts) const override {
    std::string_view address = selector;
    while (kPrefix.matches(address)) address.remove_prefix(kPrefix.text.size());
    if (camera::is_strict_ipv4(address)) facts.opens_without_discovery = true;
    // Every prefixed selector takes no sign-in, including a discovered ID, which does not set
    // opens_without_discovery above.
    if (kPrefix.matches(selector) || (selector.size() <= 15 && camera::is_strict_ipv4(selector)))
      facts.takes_no_sign_in = true;
  }
  // An address, bare or after any number of "gige:"; a file of that name
  // is played instead.
  std::optional<camera::ConnectPlan> plan(std::string_view selector, std::span<const types::CameraInfo>) const override {
    std::string_view rest = selector;
    while (kPrefix.matches(rest)) rest.remove_prefix(kPrefix.text.size());
    if (rest.size() > 15 || !camera::is_strict_ipv4(rest)) return std::nullopt;
    return camera::ConnectPlan{"Will try GigE Vision at " + std::string(rest), true};
  }

 private:
  // The probes' helper threads, joined when the registry holding this
  // family goes.
  mutable runtime::Threads threads_;
};

}  // namespace

bool is_selector(std::string_view selector) { return kPrefix.matches(selector); }

// Expects a selector that already carries the prefix: it cuts that many characters without
// comparing them. The min keeps substr from throwing on shorter text, which then fails as an empty
// address.
void check_selector_shape(std::string_view selector) {
  const std::string_view rest = selector.substr(std::min(selector.size(), kPrefix.text.size()));
  // Twelve hexadecimal digits in either case pass as a discovered ID. The cast matters because
  // isxdigit is undefined for negative char values.
  if (rest.size() == 12 && std::all_of(rest.begin(), rest.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
    return;
  if (rest.size() > 15 || !camera::is_strict_ipv4(rest)) {
    throw Error::usage("GigE selector needs an IPv4 address or a discovered ID, for example gige:192.168.1.10");
  }
}

// Removes at most one prefix. The result is a view into the caller's text, so that text must
// outlive it.
std::optional<std::string_view> address_of(std::string_view selector) {
  if (kPrefix.matches(selector)) selector.remove_prefix(kPrefix.text.size());
  if (selector.size() <= 15 && camera::is_strict_ipv4(selector)) return selector;
  return std::nullopt;
}

// Adds the prefix without checking the address; address_of gives the address back if it is a
// strict IPv4 one.
std::string selector_at(std::string_view address) { return std::string(kPrefix.text) + std::string(address); }

// Each call builds a separate family with its own set of probe threads.
std::shared_ptr<const camera::SourceFamily> family() { return std::make_shared<const Family>(); }

}  // namespace rudivedava::transport::gige
