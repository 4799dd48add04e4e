#pragma once
// The source families through which selectors are checked, cameras are
// discovered and cameras are opened. The camera layer knows the families
// only through these interfaces; each transport module implements its own,
// and `sources::families()` (a module above every transport) assembles the
// one table that callers hand to the selector, discovery and opening
// functions.
//
// A family that is not built is absent (a null pointer): its selectors are
// refused as unsupported, discovery skips it without a warning and opening
// never reaches it. Nothing stands in for a missing family.
//
// Implementations are called from several threads at once during
// discovery, so every operation must be safe to call concurrently. Every
// operation reports failure by throwing Error with its own message.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::camera {

using types::Backend;
using types::CameraInfo;
using types::Duration;

// A sign-in given for one opening; handed only to ONVIF and media sources.
// The password is never written to a message or a log.
struct Login {
  std::string user;
  std::string password;
};

// An identity together with the backend that plays it.
struct Connection {
  CameraInfo info;
  std::unique_ptr<Backend> backend;
};

// Built-in pattern cameras ("sim:NAME") and media replay ("sim:replay:PATH").
class SimulatorFamily {
 public:
  virtual ~SimulatorFamily() = default;
  virtual void validate_selector_shape(std::string_view selector) const = 0;
  // The media files of a replay source; fails when there are none.
  virtual std::vector<std::string> replay_source_files(std::string_view path) const = 0;
  // Never fails for a selector that passed the shape check.
  virtual CameraInfo info_named(std::string_view selector) const = 0;
  virtual std::unique_ptr<Backend> open(std::string_view id, Duration timeout) const = 0;
};

class GigeFamily {
 public:
  virtual ~GigeFamily() = default;
  virtual std::vector<CameraInfo> discover(Duration timeout) const = 0;
  virtual CameraInfo probe(std::string_view ipv4, Duration timeout) const = 0;
  virtual std::unique_ptr<Backend> open(const CameraInfo& info, Duration timeout) const = 0;
};

class UsbFamily {
 public:
  virtual ~UsbFamily() = default;
  // Lists attached devices; takes no time limit.
  virtual std::vector<CameraInfo> discover() const = 0;
  virtual std::unique_ptr<Backend> open(const CameraInfo& info, Duration timeout) const = 0;
};

class OnvifFamily {
 public:
  virtual ~OnvifFamily() = default;
  // Parses an "onvif:" selector; with allow_https false an HTTPS endpoint fails.
  virtual void parse_source(std::string_view selector, bool allow_https) const = 0;
  virtual std::vector<CameraInfo> camera_infos(Duration timeout) const = 0;
  virtual Connection connect_with(std::string_view selector, const std::optional<Login>& login,
                                  Duration timeout) const = 0;
};

class ScannerFamily {
 public:
  virtual ~ScannerFamily() = default;
  virtual void parse_selector(std::string_view selector) const = 0;
  // Fails when the scanner backend is not supported on this host.
  virtual CameraInfo info(std::string_view selector) const = 0;
  virtual std::vector<CameraInfo> discover(Duration timeout) const = 0;
  virtual std::unique_ptr<Backend> open(const CameraInfo& info) const = 0;
};

struct HubDiscovery {
  std::vector<CameraInfo> cameras;
  std::vector<std::string> warnings;
};

class HubFamily {
 public:
  virtual ~HubFamily() = default;
  // Syntax of "hub:NAME/CAMERA" selectors with their options.
  virtual void parse_selector(std::string_view selector) const = 0;
  // The selector parses and names a saved hub.
  virtual void validate(std::string_view selector) const = 0;
  // Cameras of every saved hub in that state directory; never fails as a
  // whole, hubs that cannot be listed become warnings.
  virtual HubDiscovery discovered_in(const std::filesystem::path& state_dir, Duration timeout) const = 0;
  // `target` is a "hub:" selector or the address of a hub camera record.
  virtual Connection connect(std::string_view target, Duration timeout) const = 0;
};

// Media files, stream URLs and host cameras, played through FFmpeg.
class MediaFamily {
 public:
  virtual ~MediaFamily() = default;
  virtual bool is_url_source(std::string_view selector) const = 0;
  // A URL source or an existing regular file; never fails.
  virtual bool is_source(std::string_view selector) const = 0;
  virtual void validate_source_shape(std::string_view selector) const = 0;
  virtual void validate_source(std::string_view selector) const = 0;
  virtual CameraInfo info(std::string_view selector) const = 0;
  virtual std::unique_ptr<Backend> open_url_with(std::string_view selector, const std::optional<Login>& login,
                                                 Duration timeout) const = 0;
  virtual std::unique_ptr<Backend> open(const CameraInfo& info, Duration timeout) const = 0;
  // {"devices":[{"id":..., "name":..., "backend":...}]} of the host's cameras.
  virtual json::Value native_devices_with_timeout(Duration timeout) const = 0;
  // The text with URL credentials and secret query values replaced.
  virtual std::string redact_url(std::string_view text) const = 0;
};

// The one table of source families.
struct SourceFamilies {
  std::shared_ptr<const SimulatorFamily> simulator;
  std::shared_ptr<const GigeFamily> gige;
  std::shared_ptr<const UsbFamily> usb;
  std::shared_ptr<const OnvifFamily> onvif;
  std::shared_ptr<const ScannerFamily> scanner;
  std::shared_ptr<const HubFamily> hubs;
  std::shared_ptr<const MediaFamily> media;
  // The private state directory used when RUDIVEDAVA_SESSION_DIR is unset;
  // needed only for hub discovery.
  std::function<std::filesystem::path()> default_state_dir;
};

// Selector texts as they may appear in messages: through the media family's
// redactor, or, without one, withheld entirely when they could carry a
// sign-in.
std::string redact(const SourceFamilies& families, std::string_view text);

}  // namespace rudivedava::camera
