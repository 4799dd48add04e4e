#pragma once
// Source families for the selector, discovery and opening tests: each one
// records what it was asked and answers from fixed lists, and can be made
// to fail.

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "camera/families.hpp"
#include "camera/selector.hpp"
#include "camera/fake_camera.hpp"

namespace fake {

using rudivedava::Error;
using rudivedava::camera::CameraInfo;
using rudivedava::camera::Connection;
using rudivedava::camera::Duration;
using rudivedava::camera::Login;
using rudivedava::types::Transport;

inline CameraInfo info(std::string id, Transport t, std::string model = "", std::string serial = "",
                       std::optional<std::string> address = std::nullopt) {
  CameraInfo c;
  c.id = std::move(id);
  c.transport = t;
  c.model = std::move(model);
  c.serial = std::move(serial);
  c.address = std::move(address);
  return c;
}

// Every threaded discovery waits here until all have arrived, so a run one
// after the other would show up as a failure, within a bounded wait.
class Rendezvous {
 public:
  explicit Rendezvous(int parties) : parties_(parties) {}
  void arrive() {
    std::unique_lock lock(m_);
    if (++arrived_ == parties_) cv_.notify_all();
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return arrived_ >= parties_; })) {
      throw Error("discoveries did not run at the same time");
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int parties_;
  int arrived_ = 0;
};

struct Log {
  std::mutex m;
  std::vector<std::string> calls;
  void add(std::string s) {
    std::lock_guard lock(m);
    calls.push_back(std::move(s));
  }
};

inline std::unique_ptr<rudivedava::types::Backend> backend(std::shared_ptr<State> state = nullptr) {
  return std::make_unique<Backend>(state ? std::move(state) : make_state());
}

using rudivedava::camera::Claim;
using rudivedava::camera::DiscoveryRequest;
using rudivedava::camera::DiscoveryRole;
using rudivedava::camera::Found;
using rudivedava::camera::OpenRequest;
using rudivedava::camera::Prefix;
using rudivedava::camera::SourceFamily;
using rudivedava::camera::Step;
using rudivedava::camera::FrameClass;
using rudivedava::camera::SelectorFacts;

inline Claim own_if(bool mine) { return mine ? Claim::own : Claim::none; }

// Each fake claims its selectors and records as the real family does.
struct Simulator : SourceFamily {
  Simulator() : SourceFamily({.meant = &meant}) {}
  std::shared_ptr<Log> log = std::make_shared<Log>();
  Claim claims(std::string_view s, Step step) const override {
    return own_if(Prefix{step == Step::validate ? "sim:replay:" : "sim:"}.matches(s));
  }
  void check_shape(std::string_view s) const override {
    if (s.size() <= 4) throw Error::usage("simulator selector needs a name, for example sim:0");
  }
  void validate(std::string_view s) const override {
    if (s.substr(11) == "missing") throw Error("no media files in missing");
  }
  std::optional<DiscoveryRole> discovery(const DiscoveryRequest& r) const override {
    if (!r.simulated) return std::nullopt;
    return DiscoveryRole{.label = "Simulator", .run = DiscoveryRole::Run::calling_thread};
  }
  Found discover(const DiscoveryRequest&) const override { return {{named("sim:0")}, {}}; }
  std::optional<Connection> identify(const OpenRequest& r) const override { return Connection{named(r.selector), nullptr}; }
  Claim owns(const CameraInfo& c) const override { return own_if(c.transport == Transport::of("simulator")); }
  Connection open(const CameraInfo& c, const OpenRequest&) const override {
    log->add("simulator open " + c.id);
    return {c, backend()};
  }
  static CameraInfo named(std::string_view s) {
    return info(std::string(s), Transport::of("simulator"), "Pattern camera", std::string(s));
  }
  // The real family's rules are its own tests'; these are two of their answers.
  static std::optional<std::string> meant(std::string_view s) {
    if (s == "Pattern Camera" || s == "SIM:0") return "sim:0";
    return std::nullopt;
  }
};

struct Gige : SourceFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<CameraInfo> found;
  std::shared_ptr<Rendezvous> rendezvous;
  static constexpr const char* kShape =
      "GigE selector needs an IPv4 address or a discovered ID, for example gige:192.168.1.10";
  // The real family's forms are its own tests'; these are the two the
  // selector tests need: an address, bare or prefixed, and a discovered ID.
  static std::optional<std::string_view> address_of(std::string_view s) {
    if (s.starts_with("gige:")) s.remove_prefix(5);
    if (s.size() <= 15 && rudivedava::camera::is_strict_ipv4(s)) return s;
    return std::nullopt;
  }
  static bool discovered_id(std::string_view s) {
    return s.size() == 17 && std::all_of(s.begin() + 5, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  }
  Claim claims(std::string_view s, Step step) const override {
    const bool prefixed = Prefix{"gige:"}.matches(s);
    if (step == Step::check_shape) return own_if(prefixed);
    if (step == Step::open && (prefixed || address_of(s))) return Claim::leftover;
    return Claim::none;
  }
  void check_shape(std::string_view s) const override {
    if (!discovered_id(s) && !address_of(s)) throw Error::usage(kShape);
  }
  std::optional<DiscoveryRole> discovery(const DiscoveryRequest&) const override {
    return DiscoveryRole{.label = "GigE"};
  }
  Found discover(const DiscoveryRequest&) const override {
    if (rendezvous) rendezvous->arrive();
    return {found, {}};
  }
  std::optional<Connection> identify(const OpenRequest& r) const override {
    auto address = address_of(r.selector);
    if (!address) return std::nullopt;
    log->add("gige probe " + std::string(*address));
    return Connection{info("gige:" + std::string(*address), Transport::of("gig_e"), "Probed", "P1", std::string(*address)),
                      nullptr};
  }
  Claim owns(const CameraInfo& c) const override { return own_if(c.transport == Transport::of("gig_e")); }
  Connection open(const CameraInfo& c, const OpenRequest&) const override {
    log->add("gige open " + c.id);
    return {c, backend()};
  }
};

struct Usb : SourceFamily {
  std::vector<CameraInfo> found;
  bool fails = false;
  Claim claims(std::string_view, Step) const override { return Claim::none; }
  std::optional<DiscoveryRole> discovery(const DiscoveryRequest&) const override {
    return DiscoveryRole{.label = "USB", .run = DiscoveryRole::Run::calling_thread};
  }
  Found discover(const DiscoveryRequest&) const override {
    if (fails) throw Error("permission denied").context("open /dev/bus/usb/001/004");
    return {found, {}};
  }
  Claim owns(const CameraInfo& c) const override { return own_if(c.transport == Transport::of("usb3")); }
  Connection open(const CameraInfo& c, const OpenRequest&) const override { return {c, backend()}; }
};

struct Onvif : SourceFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Rendezvous> rendezvous;
  bool fails = false;
  static constexpr Prefix kPrefix{"onvif:", true};
  Claim claims(std::string_view s, Step) const override { return own_if(kPrefix.matches(s)); }
  void check_shape(std::string_view s) const override { parse_source(s, true); }
  void validate(std::string_view s) const override { parse_source(s, false); }
  static void parse_source(std::string_view s, bool allow_https) {
    if (!allow_https && s.find("https:") != std::string_view::npos) {
      throw Error(
          "HTTPS ONVIF SOAP is not supported in this build; use a camera's HTTP ONVIF service endpoint (HTTPS "
          "media playback remains available through FFmpeg)");
    }
  }
  std::optional<DiscoveryRole> discovery(const DiscoveryRequest&) const override {
    return DiscoveryRole{.label = "ONVIF"};
  }
  Found discover(const DiscoveryRequest&) const override {
    if (rendezvous) rendezvous->arrive();
    if (fails) throw Error("no multicast route").context("WS-Discovery");
    return {};
  }
  std::optional<Connection> identify(const OpenRequest& r) const override { return connect(r.selector, r.login); }
  Claim owns(const CameraInfo& c) const override {
    return own_if(c.transport == Transport::of("media") && kPrefix.matches(c.id));
  }
  Connection open(const CameraInfo& c, const OpenRequest& r) const override { return connect(c.id, r.login); }
  Connection connect(std::string_view s, const std::optional<Login>& login) const {
    log->add("onvif connect " + std::string(s) + (login ? " as " + login->user : ""));
    return {info("onvif:resolved", Transport::of("media"), "IP camera"), backend()};
  }
};

struct Scanner : SourceFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Rendezvous> rendezvous;
  std::vector<CameraInfo> found;
  bool crashes = false;
  Claim claims(std::string_view s, Step) const override { return own_if(Prefix{"scanner:"}.matches(s)); }
  void validate(std::string_view s) const override { scanner_info(s); }
  std::optional<DiscoveryRole> discovery(const DiscoveryRequest&) const override {
    return DiscoveryRole{.label = "Scanner"};
  }
  Found discover(const DiscoveryRequest&) const override {
    if (rendezvous) rendezvous->arrive();
    if (crashes) throw std::runtime_error("companion crashed");
    return {found, {}};
  }
  // A known record is reused without asking the scanner layer again.
  std::optional<Connection> identify(const OpenRequest& r) const override {
    for (const auto& k : r.known) {
      if (k.id == r.selector && k.transport == Transport::of("scanner")) return Connection{k, nullptr};
    }
    return Connection{scanner_info(r.selector), nullptr};
  }
  // Its selectors and records are document scanners, as the real family
  // says of them.
  void describe(std::string_view s, SelectorFacts& facts) const override {
    if (Prefix{"scanner:"}.matches(s)) facts.frame_class = FrameClass::scanner;
  }
  void describe(const CameraInfo&, rudivedava::camera::CameraFacts& facts) const override {
    facts.frame_class = FrameClass::scanner;
  }
  Claim owns(const CameraInfo& c) const override { return own_if(c.transport == Transport::of("scanner")); }
  Connection open(const CameraInfo& c, const OpenRequest&) const override {
    log->add("scanner open " + c.id);
    return {c, backend()};
  }
  CameraInfo scanner_info(std::string_view s) const {
    log->add("scanner info " + std::string(s));
    return fake::info(std::string(s), Transport::of("scanner"), "Flatbed");
  }
};

struct Hubs : SourceFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  Found result;
  static constexpr Prefix kPrefix{"hub:", true};
  Claim claims(std::string_view s, Step) const override { return own_if(kPrefix.matches(s)); }
  void describe(std::string_view s, SelectorFacts& facts) const override {
    if (kPrefix.matches(s)) facts.frame_class = FrameClass::hub;
  }
  void validate(std::string_view s) const override {
    if (s.substr(4, 5) != "home/") throw Error("hub is not saved; add it with rudivedava hub add");
  }
  std::optional<DiscoveryRole> discovery(const DiscoveryRequest& r) const override {
    if (!r.include_hubs) return std::nullopt;
    return DiscoveryRole{.label = "Hub", .place = DiscoveryRole::Place::appended};
  }
  Found discover(const DiscoveryRequest& r) const override {
    log->add("hubs in " + r.state_dir().string());
    return result;
  }
  std::optional<Connection> identify(const OpenRequest& r) const override { return connect(r.selector); }
  Claim owns(const CameraInfo& c) const override {
    return own_if(c.transport == Transport::of("media") && kPrefix.matches(c.id));
  }
  Connection open(const CameraInfo& c, const OpenRequest&) const override { return connect(c.address ? *c.address : c.id); }
  Connection connect(std::string_view target) const {
    log->add("hub connect " + std::string(target));
    return {info("hub:home/door", Transport::of("media"), "Door"), backend()};
  }
};

struct Media : SourceFamily {
  Media() : SourceFamily({.redact = &redact}) {}
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Rendezvous> rendezvous;
  rudivedava::json::Value devices = rudivedava::json::Value::object();
  bool fails = false;    // the host camera list cannot be read
  bool crashes = false;  // its discovery ends abnormally
  std::shared_ptr<State> state;  // backend state handed to the next opening
  static bool is_url_source(std::string_view s) {
    for (std::string_view scheme : {"rtsp:", "http:", "https:", "file:", "v4l2:"}) {
      if (s.starts_with(scheme)) return true;
    }
    return false;
  }
  static bool is_source(std::string_view s) {
    std::error_code ec;
    return is_url_source(s) || std::filesystem::is_regular_file(std::string(s), ec);
  }
  Claim claims(std::string_view s, Step step) const override {
    const bool separator = s.find("://") != std::string_view::npos;
    const bool mine = step == Step::check_shape ? is_url_source(s) || separator
                      : step == Step::validate  ? is_source(s) || separator
                                                : is_source(s);
    return mine ? Claim::form : Claim::none;
  }
  void check_shape(std::string_view s) const override {
    if (s.ends_with("://")) throw Error::usage("media URL has no host");
  }
  void validate(std::string_view s) const override { check_shape(s); }
  std::optional<DiscoveryRole> discovery(const DiscoveryRequest&) const override {
    return DiscoveryRole{.label = "Native camera"};
  }
  Found discover(const DiscoveryRequest&) const override {
    if (rendezvous) rendezvous->arrive();
    if (fails) throw Error("exited with status 1").context("camera list helper");
    if (crashes) throw std::runtime_error("helper crashed");
    return {rudivedava::camera::host_cameras(devices), {}};
  }
  std::optional<Connection> identify(const OpenRequest& r) const override {
    return Connection{info(std::string(r.selector), Transport::of("media"), "Stream", std::string(r.selector)), nullptr};
  }
  Claim owns(const CameraInfo& c) const override { return c.transport == Transport::of("media") ? Claim::form : Claim::none; }
  Connection open(const CameraInfo& c, const OpenRequest& r) const override {
    if (is_source(r.selector)) {
      log->add("media url " + std::string(r.selector) + (r.login ? " as " + r.login->user : ""));
    } else {
      log->add("media open " + c.id);
    }
    return {c, backend(state)};
  }
  static std::string redact(std::string_view text) {
    std::string s(text);
    auto scheme = s.find("://");
    auto at = s.find('@');
    if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
      s.replace(scheme + 3, at - scheme - 3, "<redacted>");
    }
    return s;
  }
};

// Families this build might lack, claiming what the real ones claim.
namespace unbuilt {

using rudivedava::camera::UnbuiltFamily;

inline std::shared_ptr<const SourceFamily> family(std::string name, Prefix prefix, Transport transport) {
  return std::make_shared<const UnbuiltFamily>(std::move(name), prefix, transport);
}

// Media has no prefix: it claims by form, after every prefix.
struct Media : UnbuiltFamily {
  Media() : UnbuiltFamily("media", Prefix{}, Transport::of("media")) {}
  Claim claims(std::string_view s, Step) const override {
    return s.find("://") != std::string_view::npos ? Claim::form : Claim::none;
  }
  Claim owns(const CameraInfo& c) const override { return c.transport == Transport::of("media") ? Claim::form : Claim::none; }
};

}  // namespace unbuilt

// A registry with every family present, in the program's order.
struct Families {
  std::shared_ptr<Simulator> simulator = std::make_shared<Simulator>();
  std::shared_ptr<Gige> gige = std::make_shared<Gige>();
  std::shared_ptr<Usb> usb = std::make_shared<Usb>();
  std::shared_ptr<Onvif> onvif = std::make_shared<Onvif>();
  std::shared_ptr<Scanner> scanner = std::make_shared<Scanner>();
  std::shared_ptr<Hubs> hubs = std::make_shared<Hubs>();
  std::shared_ptr<Media> media = std::make_shared<Media>();
  std::function<std::filesystem::path()> default_state_dir = [] { return std::filesystem::path("/default/state"); };

  rudivedava::camera::SourceFamilies table() const { return table_with(nullptr, nullptr); }
  // The same with one family replaced, by an unbuilt one for instance.
  rudivedava::camera::SourceFamilies table_with(const std::shared_ptr<const SourceFamily>& family,
                                                std::shared_ptr<const SourceFamily> by) const {
    std::vector<std::shared_ptr<const SourceFamily>> list = {gige, onvif, scanner, usb, simulator, media, hubs};
    for (auto& f : list) {
      if (family && f == family) f = by;
    }
    return rudivedava::camera::SourceFamilies(std::move(list), default_state_dir);
  }
};

}  // namespace fake
