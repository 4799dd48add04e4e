#pragma once
// What kind of source a selector names, answered once by the source
// families (`SourceFamilies::describe`) so that the session, the worker,
// the remote interface and the displays need not read selector texts
// themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::camera {

// The size class of a camera's shared frame buffer.
enum class FrameClass : std::uint8_t { standard, hub, scanner };

struct SelectorFacts {
  // The word of the family that opens the selector ("gige", "onvif",
  // "scanner", "usb", "simulator", "media", "hub"); empty when none claims
  // it and no known camera answers to it.
  std::string family;
  // The address its saved sign-in is kept under, for selectors that take a
  // sign-in (their own address, or that of the known camera they name).
  std::optional<std::string> sign_in_key;
  // The saved sign-in that, when present on this host, the remote interface
  // may use only where serve allows it (`--allow-saved-sign-ins`): that of
  // a known camera the selector names or is the address of, else the
  // selector's own.
  std::optional<std::string> remote_sign_in_key;
  FrameClass frame_class = FrameClass::standard;
  // A built-in simulator answers to it: no device, network or file of the
  // user's is reached.
  bool simulated = false;
  // The selector names its camera itself, so opening it needs no discovery
  // first.
  bool opens_without_discovery = false;
  // Opened through the remote interface only when serve allows hubs
  // (`--allow-hubs`): a hub camera, named or reached at its address.
  bool needs_hub_permission = false;
  // The source never takes a sign-in (a simulator, a GigE camera, a hub
  // camera, a scanner, a host camera, a local file).
  bool takes_no_sign_in = false;
  // The short name displays show: host and path without the scheme, sign-in
  // or query; a hub camera's name.
  std::string label;
  // The kind a device list shows for a media record: "Webcam", "Hub";
  // empty when the record is plain media.
  std::string kind_label;
  // The selector that opens the known camera this one names by id or
  // serial, where the camera's family opens it by another text (a hub
  // camera's address, an ONVIF camera's device address); none for a
  // selector that names its camera itself.
  std::optional<std::string> opens_as;

  json::Value to_value() const;
  // Throws Error naming the fault for a value of another shape.
  static SelectorFacts from_value(const json::Value& v);

  bool operator==(const SelectorFacts&) const = default;
};

// What the family that owns a known camera record says of it, so that
// nobody else reads its transport or its id (`SourceFamilies::describe`).
struct CameraFacts {
  types::Capabilities capabilities;
  // A camera that needs a frame buffer of another size class, when named.
  std::optional<FrameClass> frame_class;
  // Opened through the remote interface only where serve allows hubs.
  bool needs_hub_permission = false;
  // The address its sign-in is kept under, for cameras that sign in by
  // their id (an ONVIF camera's device service).
  std::optional<std::string> sign_in_address;
  // The selector that opens it, where that is not the name it was given (a
  // hub camera's address, an ONVIF camera's device address).
  std::optional<std::string> opened_by;

  bool operator==(const CameraFacts&) const = default;
};

std::string_view frame_class_word(FrameClass c);

// The label of an address: host and path, without the scheme, a sign-in,
// the query or trailing slashes ("rtsp://u:p@cam:554/live/?a=1" gives
// "cam:554/live").
std::string address_label(std::string_view address);

}  // namespace rudivedava::camera
