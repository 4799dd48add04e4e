/*
 * Finds USB3 Vision cameras, gives each an id and opens the one a caller asks for. Discovery lists
 * the USB devices, keeps those with a control interface and describes them from the listing,
 * opening a device just when details are missing. Opening lists again, rebuilds the ids to find
 * the match, picks the control and stream endpoints from the active configuration, claims their
 * interfaces and builds the backend. The backend then reads the camera's limits and register
 * addresses, which later register access depends on.
 */
#include "transport/usb/usb.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "sys/text.hpp"
#include "transport/usb/family.hpp"
#include "transport/usb/wire.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::transport::usb {

// Attaches the kind as data, so that opening_error() can choose its message without parsing text.
Error usb_error(UsbErrorKind kind, std::string text) { return Error(UsbFailure{kind}, std::move(text)); }

namespace {

bool is_control(std::uint8_t c, std::uint8_t s, std::uint8_t p) { return c == 0xEF && s == 0x05 && p == 0x00; }

using sys::trim;

// The device-info descriptor's string indices: GUID, vendor, model, serial.
std::optional<std::array<std::uint8_t, 4>> device_info_indices(const std::vector<ConfigDesc>& configs) {
  // Walks the class descriptors stored behind each control interface, where the first byte of a
  // descriptor is its length and the second its type. A leading 5-byte descriptor of another type
  // moves the position from 0 to 5.
  for (const auto& config : configs) {
    for (const auto& ifc : config.interfaces) {
      if (!is_control(ifc.cls, ifc.subclass, ifc.protocol)) continue;
      const auto& x = ifc.extra;
      for (std::size_t at = 0; at + 2 <= x.size();) {
        std::size_t len = x[at];
        // A length below 2 would stall the walk, and one past the end would read outside the data;
        // both end the search in this interface.
        if (len < 2 || at + len > x.size()) break;
        // The length is checked before the later bytes are read; 18 bytes make offset 17, the
        // serial's index, the last one needed.
        if (x[at + 1] == 0x24 && len >= 18 && x[at + 2] == 0x01) {
          return std::array<std::uint8_t, 4>{x[at + 11], x[at + 12], x[at + 13], x[at + 17]};
        }
        at += len;
      }
    }
  }
  return std::nullopt;
}

// The closing colon is part of the prefix, so a match covers both complete ids: 0x04b4 and 0x1003
// give "usb:04b4:1003:".
std::string prefix_of(std::uint16_t vid, std::uint16_t pid) { return fmt::format("usb:{:04x}:{:04x}:", vid, pid); }

// Turns a USB failure into a message for the user with the library's text added in brackets.
// Errors that carry no USB kind pass through unchanged. Kinds without a case, such as io and
// not_found, become operation_failed; the others mean the camera is unavailable.
Error opening_error(const Error& e, std::string_view label, std::string_view verb) {
  auto failure = e.find<UsbFailure>();
  if (!failure) return e;
  std::string message;
  Category category = Category::unavailable;
  switch (failure->kind) {
    case UsbErrorKind::disconnected:
      message = fmt::format("USB3 Vision camera {} disconnected while opening; reconnect it and discover again.", label);
      break;
    case UsbErrorKind::busy:
      message = fmt::format(
          "USB3 Vision camera {} is in use by another application (for example a vendor viewer or SDK). Close it and "
          "connect again.",
          label);
      break;
    case UsbErrorKind::permission_denied:
      message = fmt::format("No permission to {} USB3 Vision camera {}. Run `rudivedava doctor`.", verb, label);
      break;
    case UsbErrorKind::unsupported:
    case UsbErrorKind::other:
      message = fmt::format(
          "Linux did not give Rudivedava the USB interface of camera {}; another driver or app may hold it. Close "
          "other camera software and run `rudivedava doctor`.",
          label);
      break;
    default:
      message = fmt::format("Cannot {} USB3 Vision camera {}.", verb, label);
      category = Category::operation_failed;
  }
  return Error::categorized(category, fmt::format("{} (USB: {})", message, e.text()));
}

}  // namespace

// Turns a UTF-16LE string descriptor into trimmed UTF-8. Index 0 is how USB says there is no
// string. None is also returned for a failed read and for text that is blank after trimming.
std::optional<std::string> string_descriptor(OpenedDevice& device, std::uint8_t index) {
  if (index == 0) return std::nullopt;
  auto raw = device.raw_string(index);
  if (!raw || raw->size() < 2) return std::nullopt;
  // The descriptor states its own length in byte 0, which is capped at what was received. The text
  // starts after the two header bytes, and an odd last byte is ignored.
  std::size_t n = std::min<std::size_t>((*raw)[0], raw->size());
  std::string out;
  for (std::size_t i = 2; i + 1 < n; i += 2) {
    char32_t u = static_cast<char32_t>((*raw)[i] | ((*raw)[i + 1] << 8));
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
      char32_t lo = static_cast<char32_t>((*raw)[i + 2] | ((*raw)[i + 3] << 8));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Joins a surrogate pair into one code point: D83D and DE00 give 0x10000 + 0xF400 + 0x200
        // = 0x1F600.
        utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner becomes the replacement character, as it has no valid UTF-8
    // form.
    utf8::append(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  std::string t(trim(out));
  if (t.empty()) return std::nullopt;
  return t;
}

// Builds the description and the id that open_from() compares later, so the same device has to
// give the same result in both places. The listing's strings take precedence over those read from
// the device.
types::CameraInfo camera_info(ListedDevice& d) {
  std::string address = fmt::format("{}:{}", d.bus_id, d.device_address);
  std::optional<std::string> vendor = d.manufacturer, model = d.product, serial = d.serial, guid;
  if (serial && serial->empty()) serial.reset();
  // Opening needs access rights and can fail, so it is done just when a string is missing.
  if (!vendor || !model || !serial) {
    try {
      auto opened = d.open();
      auto configs = opened->configurations();
      auto fallback = opened->string_indices();
      auto read = [&](std::uint8_t index) { return string_descriptor(*opened, index); };
      std::optional<std::string> v, m, s;
      if (auto u3v = device_info_indices(configs)) {
        v = read((*u3v)[1]);
        // Each string from the camera's device-info descriptor falls back on its own to the
        // standard USB string, so one missing entry does not affect the others.
        if (!v) v = read(fallback[0]);
        m = read((*u3v)[2]);
        if (!m) m = read(fallback[1]);
        s = read((*u3v)[3]);
        if (!s) s = read(fallback[2]);
        guid = read((*u3v)[0]);
      } else {
        v = read(fallback[0]);
        m = read(fallback[1]);
        s = read(fallback[2]);
      }
      if (!vendor) vendor = v;
      if (!model) model = m;
      if (!serial) serial = s;
    } catch (const Error&) {
      // Described from the listing alone.
    }
  }
  // The serial is preferred, then the GUID, as both stay with the camera. The bus address, for
  // example "1:7", is the last resort and can change when the camera is plugged in again.
  std::string key = serial ? *serial : guid ? *guid : address;
  types::CameraInfo info;
  info.id = prefix_of(d.vendor_id, d.product_id) + key;
  info.transport = usb::transport;
  info.vendor = vendor.value_or("Unknown");
  info.model = model.value_or("USB3 Vision camera");
  info.serial = serial.value_or("");
  info.address = address;
  return info;
}

std::vector<types::CameraInfo> discover() {
  auto devices = host_devices();
  return discover_from(*devices);
}

// Returns the cameras sorted by id. A failed listing is an error, while a single device that
// cannot be opened is just left out.
std::vector<types::CameraInfo> discover_from(DeviceList& devices) {
  std::vector<std::unique_ptr<ListedDevice>> listed;
  try {
    listed = devices.list();
  } catch (const Error& e) {
    throw e.context("cannot enumerate USB devices");
  }
  std::vector<types::CameraInfo> out;
  for (auto& d : listed) {
    bool qualifies = std::any_of(d->interfaces.begin(), d->interfaces.end(),
                                 [](const InterfaceFacts& i) { return is_control(i.cls, i.subclass, i.protocol); });
    // Composite devices that show no control interface in the listing are opened, and their other
    // configurations are searched as well.
    if (!qualifies && d->cls == 0xEF && d->subclass == 0x02 && d->protocol == 0x01) {
      try {
        auto opened = d->open();
        for (const auto& c : opened->configurations()) {
          for (const auto& i : c.interfaces) qualifies = qualifies || is_control(i.cls, i.subclass, i.protocol);
        }
      } catch (const Error&) {
        continue;
      }
    }
    if (qualifies) out.push_back(camera_info(*d));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

std::unique_ptr<types::Backend> open(const types::CameraInfo& info, std::chrono::nanoseconds timeout) {
  auto devices = host_devices();
  return open_from(*devices, info, timeout);
}

// Repeats the listing instead of relying on an earlier one, so info may be old; a camera that has
// gone or whose id has changed is reported as such.
std::unique_ptr<types::Backend> open_from(DeviceList& devices, const types::CameraInfo& info,
                                          std::chrono::nanoseconds timeout) {
  if (!device_ids(info.id)) throw Error("camera is not a USB3 Vision device");
  auto listed = devices.list();
  ListedDevice* found = nullptr;
  for (auto& d : listed) {
    // Compares the vendor and product ids first, so that devices of other models are not opened by
    // camera_info().
    if (!info.id.starts_with(prefix_of(d->vendor_id, d->product_id))) continue;
    if (camera_info(*d).id == info.id) {
      found = d.get();
      break;
    }
  }
  if (!found) throw Error("USB3 Vision camera disconnected or its USB address changed; discover again");
  std::string label = found->product ? std::string(trim(*found->product)) : "";
  if (label.empty()) label = fmt::format("{:04x}:{:04x}", found->vendor_id, found->product_id);

  std::unique_ptr<OpenedDevice> opened;
  try {
    opened = found->open();
  } catch (const Error& e) {
    throw opening_error(e, label, "open");
  }
  auto configs = opened->configurations();
  auto active = opened->active_configuration();
  const ConfigDesc* config = nullptr;
  for (const auto& c : configs) {
    // Points into configs, as do the interface pointers chosen below, so the vector must stay
    // unchanged until the endpoints are made.
    if (active && c.value == *active) config = &c;
  }
  if (!config) throw Error("USB camera has no active configuration");

  const InterfaceDesc* control = nullptr;
  const InterfaceDesc* stream = nullptr;
  std::uint8_t control_in = 0, control_out = 0, stream_in = 0;
  // The first match of each role wins. A stream interface needs a bulk input, a control interface
  // a bulk input and output.
  for (const auto& i : config->interfaces) {
    if (i.cls != 0xEF || i.subclass != 0x05) continue;
    auto in = std::find_if(i.endpoints.begin(), i.endpoints.end(), [](const EndpointDesc& e) { return e.bulk_in(); });
    auto out = std::find_if(i.endpoints.begin(), i.endpoints.end(), [](const EndpointDesc& e) { return e.bulk_out(); });
    if (in == i.endpoints.end()) continue;
    if (i.protocol == 0x02 && !stream) {
      stream = &i;
      stream_in = in->address;
    } else if (i.protocol == 0x00 && out != i.endpoints.end() && !control) {
      control = &i;
      control_in = in->address;
      control_out = out->address;
    }
  }
  if (!control) throw Error("USB3 Vision control bulk endpoints not found");
  if (!stream) throw Error("USB3 Vision stream bulk endpoint not found");

  try {
    opened->claim_interface(control->number);
  } catch (const Error& e) {
    throw opening_error(e, label, "claim the control interface of");
  }
  // Follows the claim, because libusb needs an interface to be claimed before its alternate
  // setting can change.
  if (control->alternate != 0) opened->set_alternate(control->number, control->alternate);
  // When both roles share one interface number, it is already claimed and is not claimed again.
  if (stream->number != control->number) {
    try {
      opened->claim_interface(stream->number);
    } catch (const Error& e) {
      throw opening_error(e, label, "claim the stream interface of");
    }
  }
  if (stream->alternate != 0) opened->set_alternate(stream->number, stream->alternate);
  auto claimed = opened->endpoints(control->number, control_in, control_out, stream->number, stream_in);
  return UsbBackend::create(std::move(claimed), timeout);
}

// Takes over the endpoints and reads the registers needed before any streaming. The control
// channel gets its endpoint and a first timeout before the first read, since each read goes
// through it. Values out of range make the creation fail.
std::unique_ptr<UsbBackend> UsbBackend::create(ClaimedInterfaces claimed, std::chrono::nanoseconds timeout) {
  std::unique_ptr<UsbBackend> b(new UsbBackend());
  b->endpoints_ = std::move(claimed.control);
  b->stream_ = std::move(claimed.stream);
  b->control_.endpoints = b->endpoints_.get();
  b->control_.timeout = std::max<std::chrono::nanoseconds>(timeout, std::chrono::milliseconds(20));
  std::uint32_t response = b->read_u32(wire::abrm::kMaxResponseTime);
  if (response > 60000) throw Error("camera reports an invalid maximum response time");
  // The camera's own maximum response time can lengthen the timeout but not shorten it: a caller's
  // 10 ms becomes 20, and a reported 200 raises it to 200.
  b->control_.timeout = std::max<std::chrono::nanoseconds>(b->control_.timeout, std::chrono::milliseconds(response));
  std::uint64_t sbrm = b->read_u64(wire::abrm::kSbrmAddress);
  std::uint32_t max_command = b->read_u32(sbrm + wire::sbrm::kMaxCommandTransfer);
  std::uint32_t max_ack = b->read_u32(sbrm + wire::sbrm::kMaxAcknowledgeTransfer);
  if (max_command < 24 || max_command > 65560 || max_ack < 16 || max_ack > 65548) {
    throw Error("invalid USB3 Vision control transfer limits");
  }
  b->control_.max_command = max_command;
  b->control_.max_ack = max_ack;
  std::uint64_t sirm = b->read_u64(sbrm + wire::sbrm::kSirmAddress);
  if (sirm == 0) throw Error("camera has no USB3 Vision stream register map");
  // Base address for the stream registers; write_stream_register() adds its offsets to it.
  b->sirm_ = sirm;
  return b;
}

std::vector<std::uint8_t> UsbBackend::read_memory(std::uint64_t address, std::size_t length) {
  return control_.read_memory(address, length);
}

void UsbBackend::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  control_.write_memory(address, bytes);
}

// Writes a 32-bit little-endian register. Larger values are refused, because cutting them to 32
// bits would program a different size.
void UsbBackend::write_stream_register(std::uint64_t offset, std::uint64_t value) {
  if (value > 0xFFFFFFFFu) throw Error("stream register value exceeds u32");
  std::uint8_t b[4];
  put_le32(b, static_cast<std::uint32_t>(value));
  control_.write_memory(sirm_ + offset, b);
}

}  // namespace rudivedava::transport::usb
