// The USB library layer on Linux: libusb-1.0, with the listing's strings
// taken from sysfs so that discovery needs no device access.
#include <libusb.h>

#include <algorithm>
#include <deque>
#include <map>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "transport/usb/device.hpp"

namespace rudivedava::transport::usb {

namespace {

// Shared by each listed device and open handle, so the library session ends after the last of them
// is gone. A null ctx means initialisation failed and there is nothing to exit.
struct Context {
  libusb_context* ctx = nullptr;
  ~Context() {
    if (ctx) libusb_exit(ctx);
  }
};

// The kind chosen here later decides the wording and category of the error shown when opening
// fails. Codes without a case, such as a timeout or a pipe error, count as io.
UsbErrorKind kind_of(int rc) {
  switch (rc) {
    case LIBUSB_ERROR_NO_DEVICE: return UsbErrorKind::disconnected;
    case LIBUSB_ERROR_BUSY: return UsbErrorKind::busy;
    case LIBUSB_ERROR_ACCESS: return UsbErrorKind::permission_denied;
    case LIBUSB_ERROR_NOT_SUPPORTED: return UsbErrorKind::unsupported;
    case LIBUSB_ERROR_OTHER: return UsbErrorKind::other;
    case LIBUSB_ERROR_NOT_FOUND: return UsbErrorKind::not_found;
    default: return UsbErrorKind::io;
  }
}

Error usb_error(int rc) { return usb_error(kind_of(rc), libusb_strerror(rc)); }

// A timeout maps to cancelled because libusb gives up the transfer at its deadline. Codes without
// a case keep the kind unknown, but still carry libusb's text.
Error transfer_error(int rc) {
  TransferKind k = TransferKind::unknown;
  switch (rc) {
    case LIBUSB_ERROR_TIMEOUT: k = TransferKind::cancelled; break;
    case LIBUSB_ERROR_PIPE: k = TransferKind::stalled; break;
    case LIBUSB_ERROR_NO_DEVICE: k = TransferKind::disconnected; break;
    case LIBUSB_ERROR_INVALID_PARAM: k = TransferKind::invalid_argument; break;
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_OVERFLOW: k = TransferKind::fault; break;
    default: break;
  }
  return transfer_error(k, libusb_strerror(rc));
}

// Rounds up to whole milliseconds, so 1 ns becomes 1 ms and 1,500,000 ns becomes 2 ms. The lower
// bound of 1 matters because libusb reads a timeout of 0 as waiting without limit.
unsigned int millis(std::chrono::nanoseconds t) {
  auto ms = (t.count() + 999999) / 1000000;
  return static_cast<unsigned int>(std::clamp<std::int64_t>(ms, 1, 0x7FFFFFFF));
}

// Gives the first line without its newline. A file that is missing, unreadable or has no bytes
// gives none, while a file holding just a newline gives an empty string.
std::optional<std::string> sysfs_text(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// One open handle with the interfaces claimed on it, shared by the
// endpoints made from it; released and closed with the last of them.
struct Handle {
  // The destructor body closes the handle before this member is released, so the context outlives
  // the handle, as libusb requires.
  std::shared_ptr<Context> context;
  libusb_device_handle* handle = nullptr;
  std::vector<int> claimed;
  ~Handle() {
    for (int i : claimed) libusb_release_interface(handle, i);
    if (handle) libusb_close(handle);
  }
};

class LibusbControl final : public ControlEndpoints {
 public:
  LibusbControl(std::shared_ptr<Handle> h, std::uint8_t in, std::uint8_t out) : h_(std::move(h)), in_(in), out_(out) {
    // libusb returns a negative code when it cannot tell the size. The value is kept as it is, and
    // receive() refuses to read with it.
    max_packet_ = libusb_get_max_packet_size(libusb_get_device(h_->handle), in_);
  }
  std::size_t send(std::span<const std::uint8_t> packet, std::chrono::nanoseconds timeout) override {
    int done = 0;
    // libusb takes a mutable pointer for both directions, hence the cast; a transfer to the device
    // just reads the buffer.
    int rc = libusb_bulk_transfer(h_->handle, out_, const_cast<unsigned char*>(packet.data()),
                                  static_cast<int>(packet.size()), &done, millis(timeout));
    if (rc != 0) throw transfer_error(rc);
    return static_cast<std::size_t>(done);
  }
  // Reads one bulk transfer and returns the bytes that arrived. The result can be longer than
  // max_length, since the request is rounded up to whole packets.
  std::vector<std::uint8_t> receive(std::size_t max_length, std::chrono::nanoseconds timeout) override {
    if (max_packet_ <= 0 || (max_packet_ & (max_packet_ - 1)) != 0) {
      throw transfer_error(TransferKind::invalid_argument, "endpoint packet size is not a power of two");
    }
    std::size_t mp = static_cast<std::size_t>(max_packet_);
    // A bulk read whose length is not a multiple of the packet size can overflow when the device
    // sends a full packet. With 512-byte packets, a max_length of 1000 gives (1000 + 511) / 512 =
    // 2 packets, so 1024 bytes.
    std::size_t len = (max_length + mp - 1) / mp * mp;
    // The first test catches a sum that wrapped around, the second a length that would not fit the
    // int libusb takes.
    if (len < max_length || len > 0x7FFFFFFF) throw transfer_error(TransferKind::invalid_argument, "transfer too long");
    std::vector<std::uint8_t> buf(len);
    int done = 0;
    int rc = libusb_bulk_transfer(h_->handle, in_, buf.data(), static_cast<int>(len), &done, millis(timeout));
    if (rc != 0) throw transfer_error(rc);
    buf.resize(static_cast<std::size_t>(done));
    return buf;
  }
  void clear_halts() override {
    // Results are ignored, so a failure on one endpoint does not keep the other from being tried.
    libusb_clear_halt(h_->handle, out_);
    libusb_clear_halt(h_->handle, in_);
  }

 private:
  std::shared_ptr<Handle> h_;
  std::uint8_t in_, out_;
  int max_packet_ = 0;
};

class LibusbStream final : public StreamEndpoint {
 public:
  LibusbStream(std::shared_ptr<Handle> h, std::uint8_t ep) : h_(std::move(h)), ep_(ep) {
    max_packet_ = static_cast<std::size_t>(std::max(0, libusb_get_max_packet_size(libusb_get_device(h_->handle), ep)));
  }
  // Cancels what is pending and runs the event loop for at most two seconds so that the callbacks
  // can arrive. Transfers still busy after that are not freed, because libusb forbids freeing a
  // transfer it has in flight.
  ~LibusbStream() override {
    cancel_all();
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (in_flight() > 0 && Clock::now() < deadline) wait(deadline);
    for (auto& [index, t] : transfers_) {
      if (!t.busy) libusb_free_transfer(t.transfer);
    }
  }
  std::size_t max_packet_size() const override { return max_packet_; }
  // Queues one read into the caller's memory, which must stay valid and in place until the
  // completion for this index has come back. The index must not have a transfer in flight, since
  // its libusb transfer is filled anew here and reused from one submit to the next.
  void submit(std::size_t buffer, std::uint8_t* data, std::size_t length) override {
    auto& slot = transfers_[buffer];
    if (!slot.transfer) {
      slot.transfer = libusb_alloc_transfer(0);
      if (!slot.transfer) throw transfer_error(TransferKind::fault, "cannot allocate a USB transfer");
    }
    slot.owner = this;
    slot.index = buffer;
    // The last argument is the timeout: 0 leaves the transfer pending until data arrives, it fails
    // or it is cancelled. The slot's address goes along as user data for the callback.
    libusb_fill_bulk_transfer(slot.transfer, h_->handle, ep_, data, static_cast<int>(length), &LibusbStream::done,
                              &slot, 0);
    int rc = libusb_submit_transfer(slot.transfer);
    if (rc != 0) throw transfer_error(rc);
    // Set after the submit has succeeded, so a refused transfer is neither counted nor cancelled
    // later and its slot can be used again.
    slot.busy = true;
    ++in_flight_;
  }
  // Hands out completions in the order their callbacks ran. While the queue is empty it runs
  // libusb's event handling, which is where done() gets called, and gives none once the deadline
  // has passed. A completion already queued is returned even after the deadline.
  std::optional<StreamCompletion> wait(Clock::time_point deadline) override {
    while (completed_.empty()) {
      auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return std::nullopt;
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      // timeval holds seconds and microseconds apart: 2,500,000 µs left becomes 2 s and 500,000
      // µs.
      timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
      libusb_handle_events_timeout_completed(h_->context->ctx, &tv, nullptr);
    }
    StreamCompletion c = completed_.front();
    completed_.pop_front();
    return c;
  }
  // This just asks for cancellation. Each transfer stays busy and counted until its callback has
  // run, so the caller has to keep calling wait() afterwards.
  void cancel_all() override {
    for (auto& [index, t] : transfers_) {
      if (t.busy) libusb_cancel_transfer(t.transfer);
    }
  }
  std::size_t in_flight() const override { return in_flight_; }
  void reset() override {
    // Sets the endpoint's halt feature on purpose, then clears it below, which also restarts the
    // endpoint's packet sequence on both sides. The result of this request is ignored; the clear
    // decides whether the reset worked. No transfer should be pending on the endpoint when this is
    // called.
    libusb_control_transfer(h_->handle, 0x02 /* host to device, standard, endpoint */,
                            LIBUSB_REQUEST_SET_FEATURE, 0, ep_, nullptr, 0, 500);
    int rc = libusb_clear_halt(h_->handle, ep_);
    if (rc != 0) throw Error(libusb_strerror(rc)).context("cannot reset USB stream endpoint");
  }

 private:
  struct Slot {
    libusb_transfer* transfer = nullptr;
    LibusbStream* owner = nullptr;
    std::size_t index = 0;
    bool busy = false;
  };
  // Runs inside libusb's event handling, so it just updates the bookkeeping and queues a
  // completion for wait() to hand out. It must not throw through the C library.
  static void LIBUSB_CALL done(libusb_transfer* t) {
    auto* slot = static_cast<Slot*>(t->user_data);
    LibusbStream* self = slot->owner;
    slot->busy = false;
    --self->in_flight_;
    StreamCompletion c;
    c.buffer = slot->index;
    // The length is passed on for failed transfers too; a cancelled one may have received part of
    // its data.
    c.length = static_cast<std::size_t>(std::max(0, t->actual_length));
    switch (t->status) {
      case LIBUSB_TRANSFER_COMPLETED: break;
      case LIBUSB_TRANSFER_TIMED_OUT:
      case LIBUSB_TRANSFER_CANCELLED: c.error = TransferKind::cancelled; break;
      case LIBUSB_TRANSFER_STALL: c.error = TransferKind::stalled; break;
      case LIBUSB_TRANSFER_NO_DEVICE: c.error = TransferKind::disconnected; break;
      default: c.error = TransferKind::fault; break;
    }
    // A transfer status is not an error code, so it is turned into the closest code first to get a
    // name: a stall reads as a pipe error, and a timeout or cancellation as an I/O error.
    if (c.error) c.error_text = libusb_error_name(t->status == LIBUSB_TRANSFER_STALL ? LIBUSB_ERROR_PIPE
                                                  : t->status == LIBUSB_TRANSFER_NO_DEVICE ? LIBUSB_ERROR_NO_DEVICE
                                                  : t->status == LIBUSB_TRANSFER_COMPLETED ? 0
                                                  : LIBUSB_ERROR_IO);
    self->completed_.push_back(std::move(c));
  }

  std::shared_ptr<Handle> h_;
  std::uint8_t ep_;
  std::size_t max_packet_ = 0;
  // libusb keeps the address of a slot as user data, so slots must not move. A std::map leaves its
  // elements in place when others are added, which a vector would not.
  std::map<std::size_t, Slot> transfers_;
  std::deque<StreamCompletion> completed_;
  // Raised by a successful submit and lowered in the callback, so completions still waiting in the
  // queue are not counted.
  std::size_t in_flight_ = 0;
};

class LibusbOpened final : public OpenedDevice {
 public:
  // Takes over the open handle. dev is kept as a plain pointer because an open libusb handle holds
  // its own reference to the device.
  LibusbOpened(std::shared_ptr<Context> c, libusb_device* dev, libusb_device_handle* h) : dev_(dev) {
    handle_ = std::make_shared<Handle>();
    handle_->context = std::move(c);
    handle_->handle = h;
    libusb_get_device_descriptor(dev, &desc_);
  }
  // Yields one entry per alternate setting, so an interface number can appear several times. A
  // configuration whose descriptor cannot be read is left out, and the result may then be shorter
  // than the device's own count.
  std::vector<ConfigDesc> configurations() override {
    std::vector<ConfigDesc> out;
    for (std::uint8_t i = 0; i < desc_.bNumConfigurations; ++i) {
      libusb_config_descriptor* cfg = nullptr;
      if (libusb_get_config_descriptor(dev_, i, &cfg) != 0) continue;
      ConfigDesc c;
      c.value = cfg->bConfigurationValue;
      for (int k = 0; k < cfg->bNumInterfaces; ++k) {
        const libusb_interface& ifc = cfg->interface[k];
        for (int a = 0; a < ifc.num_altsetting; ++a) {
          const libusb_interface_descriptor& d = ifc.altsetting[a];
          InterfaceDesc x;
          x.number = d.bInterfaceNumber;
          x.alternate = d.bAlternateSetting;
          x.cls = d.bInterfaceClass;
          x.subclass = d.bInterfaceSubClass;
          x.protocol = d.bInterfaceProtocol;
          if (d.extra && d.extra_length > 0) x.extra.assign(d.extra, d.extra + d.extra_length);
          for (int e = 0; e < d.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = d.endpoint[e];
            x.endpoints.push_back({ep.bEndpointAddress, ep.bmAttributes, ep.wMaxPacketSize});
            // Class descriptors may also follow the endpoints, up to the next
            // interface; libusb files those under the endpoint before them.
            if (ep.extra && ep.extra_length > 0) x.extra.insert(x.extra.end(), ep.extra, ep.extra + ep.extra_length);
          }
          c.interfaces.push_back(std::move(x));
        }
      }
      libusb_free_config_descriptor(cfg);
      out.push_back(std::move(c));
    }
    return out;
  }
  std::optional<std::uint8_t> active_configuration() override {
    int value = 0;
    // libusb reports 0 for a device that is not configured, which is treated like a failed query.
    if (libusb_get_configuration(handle_->handle, &value) != 0 || value <= 0) return std::nullopt;
    return static_cast<std::uint8_t>(value);
  }
  std::array<std::uint8_t, 3> string_indices() override {
    return {desc_.iManufacturer, desc_.iProduct, desc_.iSerialNumber};
  }
  std::optional<std::vector<std::uint8_t>> raw_string(std::uint8_t index) override {
    std::vector<std::uint8_t> buf(255);
    // A standard GET_DESCRIPTOR request: the high byte 0x03 selects a string descriptor and the
    // low byte its index, so index 2 asks for 0x0302. 0x0409 is the language id of US English. The
    // length of a descriptor is a single byte, so 255 bytes hold the longest one.
    int rc = libusb_control_transfer(handle_->handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                     static_cast<std::uint16_t>(0x0300 | index), 0x0409, buf.data(),
                                     static_cast<std::uint16_t>(buf.size()), 100);
    if (rc < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(rc));
    return buf;
  }
  void claim_interface(std::uint8_t number) override {
    // Has to come before the claim: libusb then detaches a kernel driver while claiming and
    // attaches it again on release. The result is ignored, and if a driver still holds the
    // interface the claim itself fails.
    libusb_set_auto_detach_kernel_driver(handle_->handle, 1);
    int rc = libusb_claim_interface(handle_->handle, number);
    if (rc != 0) throw usb_error(rc);
    // Recorded after success, so the handle releases just what it holds.
    handle_->claimed.push_back(number);
  }
  void set_alternate(std::uint8_t number, std::uint8_t alternate) override {
    int rc = libusb_set_interface_alt_setting(handle_->handle, number, alternate);
    if (rc != 0) throw usb_error(rc);
  }
  // Both endpoints share the handle, so they go on working after this object is destroyed. The
  // interfaces they belong to must have been claimed before.
  ClaimedInterfaces endpoints(std::uint8_t, std::uint8_t control_in, std::uint8_t control_out, std::uint8_t,
                              std::uint8_t stream_in) override {
    ClaimedInterfaces c;
    c.control = std::make_unique<LibusbControl>(handle_, control_in, control_out);
    c.stream = std::make_unique<LibusbStream>(handle_, stream_in);
    return c;
  }

 private:
  libusb_device* dev_;
  libusb_device_descriptor desc_{};
  std::shared_ptr<Handle> handle_;
};

class LibusbListed final : public ListedDevice {
 public:
  // Takes its own reference, since list() drops the references of the device array before
  // returning.
  LibusbListed(std::shared_ptr<Context> c, libusb_device* d) : context_(std::move(c)), dev_(libusb_ref_device(d)) {}
  ~LibusbListed() override { libusb_unref_device(dev_); }
  std::unique_ptr<OpenedDevice> open() override {
    libusb_device_handle* h = nullptr;
    int rc = libusb_open(dev_, &h);
    if (rc != 0) throw usb_error(rc);
    return std::make_unique<LibusbOpened>(context_, dev_, h);
  }

 private:
  std::shared_ptr<Context> context_;
  libusb_device* dev_;
};

class LibusbList final : public DeviceList {
 public:
  // Starts a new library session on each call and describes each device from its descriptors and
  // sysfs, without opening it. A device whose descriptor cannot be read is skipped.
  std::vector<std::unique_ptr<ListedDevice>> list() override {
    auto context = std::make_shared<Context>();
    int rc = libusb_init(&context->ctx);
    if (rc != 0) {
      // Keeps the destructor from exiting a session that was not set up.
      context->ctx = nullptr;
      throw usb_error(rc);
    }
    libusb_device** devices = nullptr;
    ssize_t n = libusb_get_device_list(context->ctx, &devices);
    if (n < 0) throw usb_error(static_cast<int>(n));
    std::vector<std::unique_ptr<ListedDevice>> out;
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device* d = devices[i];
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(d, &desc) != 0) continue;
      auto listed = std::make_unique<LibusbListed>(context, d);
      listed->bus_id = fmt::format("{}", libusb_get_bus_number(d));
      listed->device_address = libusb_get_device_address(d);
      listed->vendor_id = desc.idVendor;
      listed->product_id = desc.idProduct;
      listed->cls = desc.bDeviceClass;
      listed->subclass = desc.bDeviceSubClass;
      listed->protocol = desc.bDeviceProtocol;
      std::uint8_t ports[8];
      int depth = libusb_get_port_numbers(d, ports, sizeof ports);
      if (depth > 0) {
        // Builds the kernel's name for the device from its bus and port path: bus 1 with ports 2
        // and 4 gives "1-2.4". A root hub has no port path and so gets no strings.
        std::string name = fmt::format("/sys/bus/usb/devices/{}-{}", libusb_get_bus_number(d), ports[0]);
        for (int k = 1; k < depth; ++k) name += fmt::format(".{}", ports[k]);
        listed->manufacturer = sysfs_text(name + "/manufacturer");
        listed->product = sysfs_text(name + "/product");
        listed->serial = sysfs_text(name + "/serial");
      }
      libusb_config_descriptor* cfg = nullptr;
      // A device without a readable active configuration stays in the list with no interfaces;
      // discovery may then open it to look closer.
      if (libusb_get_active_config_descriptor(d, &cfg) == 0) {
        for (int k = 0; k < cfg->bNumInterfaces; ++k) {
          for (int a = 0; a < cfg->interface[k].num_altsetting; ++a) {
            const auto& alt = cfg->interface[k].altsetting[a];
            listed->interfaces.push_back(
                {alt.bInterfaceNumber, alt.bInterfaceClass, alt.bInterfaceSubClass, alt.bInterfaceProtocol});
          }
        }
        libusb_free_config_descriptor(cfg);
      }
      out.push_back(std::move(listed));
    }
    // The 1 also drops the array's reference on each device; those listed above survive through
    // their own.
    libusb_free_device_list(devices, 1);
    return out;
  }
};

}  // namespace

std::unique_ptr<DeviceList> host_devices() { return std::make_unique<LibusbList>(); }

}  // namespace rudivedava::transport::usb
