#pragma once
// Source families for the selector, discovery and opening tests: each one
// records what it was asked and answers from fixed lists, and can be made
// to fail.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "camera/families.hpp"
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

struct Simulator : rudivedava::camera::SimulatorFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  void validate_selector_shape(std::string_view s) const override {
    if (s.size() <= 4) throw Error::usage("simulator selector needs a name, for example sim:0");
  }
  std::vector<std::string> replay_source_files(std::string_view path) const override {
    if (path == "missing") throw Error("no media files in missing");
    return {std::string(path)};
  }
  CameraInfo info_named(std::string_view s) const override {
    return info(std::string(s), Transport::simulator, "Pattern camera", std::string(s));
  }
  std::unique_ptr<rudivedava::types::Backend> open(std::string_view id, Duration) const override {
    log->add("simulator open " + std::string(id));
    return backend();
  }
};

struct Gige : rudivedava::camera::GigeFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<CameraInfo> found;
  std::shared_ptr<Rendezvous> rendezvous;
  std::vector<CameraInfo> discover(Duration) const override {
    if (rendezvous) rendezvous->arrive();
    return found;
  }
  CameraInfo probe(std::string_view ipv4, Duration) const override {
    log->add("gige probe " + std::string(ipv4));
    return info("gige:" + std::string(ipv4), Transport::gig_e, "Probed", "P1", std::string(ipv4));
  }
  std::unique_ptr<rudivedava::types::Backend> open(const CameraInfo& c, Duration) const override {
    log->add("gige open " + c.id);
    return backend();
  }
};

struct Usb : rudivedava::camera::UsbFamily {
  std::vector<CameraInfo> found;
  bool fails = false;
  std::vector<CameraInfo> discover() const override {
    if (fails) throw Error("permission denied").context("open /dev/bus/usb/001/004");
    return found;
  }
  std::unique_ptr<rudivedava::types::Backend> open(const CameraInfo&, Duration) const override { return backend(); }
};

struct Onvif : rudivedava::camera::OnvifFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Rendezvous> rendezvous;
  bool fails = false;
  void parse_source(std::string_view s, bool allow_https) const override {
    if (!allow_https && s.find("https:") != std::string_view::npos) {
      throw Error(
          "HTTPS ONVIF SOAP is not supported in this build; use a camera's HTTP ONVIF service endpoint (HTTPS "
          "media playback remains available through FFmpeg)");
    }
  }
  std::vector<CameraInfo> camera_infos(Duration) const override {
    if (rendezvous) rendezvous->arrive();
    if (fails) throw Error("no multicast route").context("WS-Discovery");
    return {};
  }
  Connection connect_with(std::string_view s, const std::optional<Login>& login, Duration) const override {
    log->add("onvif connect " + std::string(s) + (login ? " as " + login->user : ""));
    return {info("onvif:resolved", Transport::media, "IP camera"), backend()};
  }
};

struct Scanner : rudivedava::camera::ScannerFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Rendezvous> rendezvous;
  std::vector<CameraInfo> found;
  bool crashes = false;
  void parse_selector(std::string_view) const override {}
  CameraInfo info(std::string_view s) const override {
    log->add("scanner info " + std::string(s));
    return fake::info(std::string(s), Transport::scanner, "Flatbed");
  }
  std::vector<CameraInfo> discover(Duration) const override {
    if (rendezvous) rendezvous->arrive();
    if (crashes) throw std::runtime_error("companion crashed");
    return found;
  }
  std::unique_ptr<rudivedava::types::Backend> open(const CameraInfo& c) const override {
    log->add("scanner open " + c.id);
    return backend();
  }
};

struct Hubs : rudivedava::camera::HubFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  rudivedava::camera::HubDiscovery result;
  void parse_selector(std::string_view) const override {}
  void validate(std::string_view s) const override {
    if (s.substr(4, 5) != "home/") throw Error("hub is not saved; add it with rudivedava hub add");
  }
  rudivedava::camera::HubDiscovery discovered_in(const std::filesystem::path& dir, Duration) const override {
    log->add("hubs in " + dir.string());
    return result;
  }
  Connection connect(std::string_view target, Duration) const override {
    log->add("hub connect " + std::string(target));
    return {info("hub:home/door", Transport::media, "Door"), backend()};
  }
};

struct Media : rudivedava::camera::MediaFamily {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Rendezvous> rendezvous;
  rudivedava::json::Value devices = rudivedava::json::Value::object();
  std::shared_ptr<State> state;  // backend state handed to the next opening
  bool is_url_source(std::string_view s) const override {
    for (std::string_view scheme : {"rtsp:", "http:", "https:", "file:", "v4l2:"}) {
      if (s.starts_with(scheme)) return true;
    }
    return false;
  }
  bool is_source(std::string_view s) const override {
    std::error_code ec;
    return is_url_source(s) || std::filesystem::is_regular_file(std::string(s), ec);
  }
  void validate_source_shape(std::string_view s) const override {
    if (s.ends_with("://")) throw Error::usage("media URL has no host");
  }
  void validate_source(std::string_view s) const override { validate_source_shape(s); }
  CameraInfo info(std::string_view s) const override {
    return fake::info(std::string(s), Transport::media, "Stream", std::string(s));
  }
  std::unique_ptr<rudivedava::types::Backend> open_url_with(std::string_view s, const std::optional<Login>& login,
                                                            Duration) const override {
    log->add("media url " + std::string(s) + (login ? " as " + login->user : ""));
    return backend(state);
  }
  std::unique_ptr<rudivedava::types::Backend> open(const CameraInfo& c, Duration) const override {
    log->add("media open " + c.id);
    return backend(state);
  }
  rudivedava::json::Value native_devices_with_timeout(Duration) const override {
    if (rendezvous) rendezvous->arrive();
    return devices;
  }
  std::string redact_url(std::string_view text) const override {
    std::string s(text);
    auto scheme = s.find("://");
    auto at = s.find('@');
    if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
      s.replace(scheme + 3, at - scheme - 3, "<redacted>");
    }
    return s;
  }
};

// A table with every family present.
struct Families {
  std::shared_ptr<Simulator> simulator = std::make_shared<Simulator>();
  std::shared_ptr<Gige> gige = std::make_shared<Gige>();
  std::shared_ptr<Usb> usb = std::make_shared<Usb>();
  std::shared_ptr<Onvif> onvif = std::make_shared<Onvif>();
  std::shared_ptr<Scanner> scanner = std::make_shared<Scanner>();
  std::shared_ptr<Hubs> hubs = std::make_shared<Hubs>();
  std::shared_ptr<Media> media = std::make_shared<Media>();

  rudivedava::camera::SourceFamilies table() const {
    rudivedava::camera::SourceFamilies t;
    t.simulator = simulator;
    t.gige = gige;
    t.usb = usb;
    t.onvif = onvif;
    t.scanner = scanner;
    t.hubs = hubs;
    t.media = media;
    t.default_state_dir = [] { return std::filesystem::path("/default/state"); };
    return t;
  }
};

}  // namespace fake
