#pragma once
// What the USB3 Vision transport needs of the USB library: listed devices
// with their descriptor facts, opened devices, claimed interfaces and the
// bulk endpoints. libusb serves it on the host; tests give their own.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "transport/usb/uvcp.hpp"

namespace rudivedava::transport::usb {

// Kinds of the library's failures that change what we tell people.
enum class UsbErrorKind : std::uint8_t { disconnected, busy, permission_denied, unsupported, other, not_found, io };

// The code of a library failure outside transfers.
struct UsbFailure {
  static constexpr ErrorCode code{"usb.failure"};
  UsbErrorKind kind = UsbErrorKind::io;
};
// The library's text, carrying UsbFailure.
Error usb_error(UsbErrorKind kind, std::string text);

struct EndpointDesc {
  std::uint8_t address = 0;
  std::uint8_t attributes = 0;
  std::uint16_t max_packet = 0;
  bool bulk_in() const { return (attributes & 3) == 2 && (address & 0x80); }
  bool bulk_out() const { return (attributes & 3) == 2 && !(address & 0x80); }
};

struct InterfaceDesc {
  std::uint8_t number = 0;
  std::uint8_t alternate = 0;
  std::uint8_t cls = 0, subclass = 0, protocol = 0;
  std::vector<EndpointDesc> endpoints;
  // Class-specific descriptors that follow the interface descriptor, up to
  // the next interface (those among its endpoints included).
  std::vector<std::uint8_t> extra;
};

struct ConfigDesc {
  std::uint8_t value = 0;
  std::vector<InterfaceDesc> interfaces;
};

struct InterfaceFacts {
  std::uint8_t number = 0, cls = 0, subclass = 0, protocol = 0;
};

struct StreamCompletion {
  std::size_t buffer = 0;
  std::size_t length = 0;
  std::optional<TransferKind> error;
  std::string error_text;
};

// The bulk IN endpoint of the streaming interface, with transfers in flight.
class StreamEndpoint {
 public:
  virtual ~StreamEndpoint() = default;
  virtual std::size_t max_packet_size() const = 0;
  // Queues a bulk IN transfer into data[0..length); throws an error carrying TransferFailure.
  virtual void submit(std::size_t buffer, std::uint8_t* data, std::size_t length) = 0;
  // The next completed transfer, or none at the deadline.
  virtual std::optional<StreamCompletion> wait(Clock::time_point deadline) = 0;
  virtual void cancel_all() = 0;
  virtual std::size_t in_flight() const = 0;
  // SET_FEATURE(ENDPOINT_HALT) with its outcome ignored, then clear the halt
  // on both sides; throws when clearing fails.
  virtual void reset() = 0;
};

struct ClaimedInterfaces {
  std::unique_ptr<ControlEndpoints> control;
  std::unique_ptr<StreamEndpoint> stream;
};

class OpenedDevice {
 public:
  virtual ~OpenedDevice() = default;
  virtual std::vector<ConfigDesc> configurations() = 0;
  virtual std::optional<std::uint8_t> active_configuration() = 0;
  // Manufacturer, product and serial-number indices of the device descriptor.
  virtual std::array<std::uint8_t, 3> string_indices() = 0;
  // A GET_DESCRIPTOR(STRING) answer as raw bytes, or none.
  virtual std::optional<std::vector<std::uint8_t>> raw_string(std::uint8_t index) = 0;
  // Claims one interface; throws an error carrying UsbFailure.
  virtual void claim_interface(std::uint8_t number) = 0;
  virtual void set_alternate(std::uint8_t number, std::uint8_t alternate) = 0;
  // Opens the bulk endpoints of claimed interfaces; throws an error carrying UsbFailure.
  virtual ClaimedInterfaces endpoints(std::uint8_t control_interface, std::uint8_t control_in,
                                      std::uint8_t control_out, std::uint8_t stream_interface,
                                      std::uint8_t stream_in) = 0;
};

class ListedDevice {
 public:
  virtual ~ListedDevice() = default;
  std::string bus_id;
  std::uint8_t device_address = 0;
  std::uint16_t vendor_id = 0, product_id = 0;
  std::uint8_t cls = 0, subclass = 0, protocol = 0;
  std::optional<std::string> manufacturer, product, serial;
  std::vector<InterfaceFacts> interfaces;
  virtual std::unique_ptr<OpenedDevice> open() = 0;  // throws an error carrying UsbFailure
};

class DeviceList {
 public:
  virtual ~DeviceList() = default;
  // Throws when the listing itself fails.
  virtual std::vector<std::unique_ptr<ListedDevice>> list() = 0;
};

// The host's USB devices through libusb.
std::unique_ptr<DeviceList> host_devices();

}  // namespace rudivedava::transport::usb
