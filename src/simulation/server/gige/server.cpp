// Starting and running the virtual GigE Vision device: the control socket
// and its loop, broadcast discovery on the bound interface, and the stream
// thread.

#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/threads.hpp"
#include "simulation/server/gige/device.hpp"
#include "transport/gige/discovery.hpp"

namespace rudivedava::simulation::server::gige {

using transport::gige::be16;
using transport::gige::bind_to;
using transport::gige::local_endpoint;
using transport::gige::send_to;
using transport::gige::set_receive_timeout;
using transport::gige::udp_socket;

namespace {

// The longest a receive blocks, and so how often both receiving loops look at stop again. The
// control loop also checks the heartbeat at this pace when no datagrams arrive.
constexpr auto kReceiveTimeout = std::chrono::milliseconds(20);

enum class Address { exclusive, reused };

// Throws with `context` on any failure, and the socket made so far is closed as `fd` unwinds. The
// address-reuse option has to be set before the bind, because the bind is what consults it.
Fd bound_socket(Endpoint at, const char* context, Address address = Address::exclusive) {
  Fd fd(udp_socket());
  if (!fd) throw Error::os(errno, context);
  if (address == Address::reused) {
    int one = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) throw Error::os(errno, context);
  }
  if (int err = bind_to(fd.get(), at)) throw Error::os(err, context);
  return fd;
}

// Reads back the port actually bound, which is how a request for port 0 becomes a usable number.
std::uint16_t local_port(int fd) {
  int err = 0;
  auto ep = local_endpoint(fd, &err);
  if (!ep) throw Error::os(err);
  return ep->port;
}

struct Discovery {
  std::vector<Fd> sockets;
  Ipv4 netmask;
};

// The broadcast sockets of the interface carrying the bound address; none
// for loopback, the wildcard, or an address no interface carries.
std::optional<Discovery> discovery_sockets(Ipv4 bind, std::uint16_t port) {
  // The top byte of the address value is its first octet: loopback 0x7F000001 >> 24 gives 127.
  if (bind.value == 0 || (bind.value >> 24) == 127) return std::nullopt;
  std::vector<transport::gige::InterfaceAddress> interfaces;
  try {
    interfaces = transport::gige::ipv4_interfaces();
  } catch (const Error&) {
    return std::nullopt;
  }
  auto it = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& i) { return i.address == bind; });
  // The mask is required because discovery_loop uses it to tell local senders from others.
  if (it == interfaces.end() || !it->netmask) return std::nullopt;
  Discovery d;
  d.netmask = *it->netmask;
  bool limited = false;
  try {
    d.sockets.push_back(bound_socket(Endpoint{Ipv4{0xFFFFFFFF}, port}, "binding discovery", Address::reused));
    limited = true;
  } catch (const Error&) {
    try {
      d.sockets.push_back(bound_socket(Endpoint{Ipv4{0}, port}, "binding discovery", Address::reused));
    } catch (const Error&) {
      return std::nullopt;
    }
  }
  // A wildcard socket already receives subnet broadcasts, so this second socket is only tried
  // beside the limited-broadcast one. Failing to bind it is tolerated and leaves the first socket
  // working alone.
  if (limited && it->broadcast && *it->broadcast != bind) {
    try {
      d.sockets.push_back(bound_socket(Endpoint{*it->broadcast, port}, "binding discovery"));
    } catch (const Error&) {
    }
  }
  for (const Fd& fd : d.sockets) {
    // Without a timeout, a quiet socket would block the loop, starving the other socket and hiding
    // stop.
    if (set_receive_timeout(fd.get(), kReceiveTimeout) != 0) return std::nullopt;
  }
  return d;
}

// The size test comes first so the header reads stay in bounds. The length at bytes 4 and 5 counts
// only what follows the 8-byte header: a 16-byte datagram must carry 8 there, a bare header 0.
bool valid_command(std::span<const std::uint8_t> d) { return d.size() >= 8 && d[0] == 0x42 && be16(&d[4]) == d.size() - 8; }

// Timeouts, socket errors and non-IPv4 senders all come back as nullopt, so callers simply poll
// again. A datagram longer than the buffer is cut to the buffer's size.
std::optional<std::pair<std::size_t, Endpoint>> receive(int fd, std::span<std::uint8_t> buffer) {
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0 || from.sin_family != AF_INET) return std::nullopt;
  return std::pair{static_cast<std::size_t>(n), Endpoint::from(from)};
}

void control_loop(Device& d) {
  std::vector<std::uint8_t> buffer(8192);
  while (!d.stop->load()) {
    {
      std::lock_guard g(d.mutex);
      if (d.controller) {
        // The floor is 500 ms: a register value of 100 still allows 500, while the initial 3000
        // allows three seconds.
        auto timeout = std::chrono::milliseconds(std::max<std::uint32_t>(d.register_value(reg::heartbeat_timeout), 500));
        if (Clock::now() - d.last_heartbeat > timeout) {
          // An exception escaping here would end the control thread, so a failed release is
          // swallowed and the loop goes on to serve commands.
          try {
            d.release_control();
          } catch (const std::exception&) {
          }
        }
      }
    }
    // Waits without the mutex, so the stream and discovery threads can take it meanwhile.
    auto got = receive(d.control.get(), buffer);
    if (!got) continue;
    auto datagram = std::span<const std::uint8_t>(buffer.data(), got->first);
    if (!valid_command(datagram)) continue;
    std::lock_guard g(d.mutex);
    // Any well-formed command from the controller counts as a heartbeat, even one that handle
    // leaves unanswered.
    if (d.controller && *d.controller == got->second) d.last_heartbeat = Clock::now();
    if (auto answer = d.handle(datagram, got->second)) send_to(d.control.get(), *answer, got->second);
  }
}

void discovery_loop(Device& d, Discovery& sockets, const Fd& reply) {
  std::vector<std::uint8_t> buffer(576);
  while (!d.stop->load()) {
    for (const Fd& fd : sockets.sockets) {
      if (d.stop->load()) return;
      auto got = receive(fd.get(), buffer);
      if (!got) continue;
      auto datagram = std::span<const std::uint8_t>(buffer.data(), got->first);
      // Ignores senders outside the bound subnet: XOR leaves the differing bits and the mask keeps
      // the network part. With mask 0xFFFFFF00, addresses differing only in the last byte give 0
      // and pass.
      if (((got->second.address.value ^ d.options.bind.value) & sockets.netmask.value) != 0) continue;
      if (!valid_command(datagram) || be16(&datagram[2]) != transport::gige::cmd::discovery) continue;
      std::lock_guard g(d.mutex);
      // The first two bytes stay zero as the status. The request id is copied from the command so
      // the sender can match the answer to it.
      std::vector<std::uint8_t> answer(8);
      transport::gige::put16(&answer[2], 0x0003);
      transport::gige::put16(&answer[4], transport::gige::kIdentitySize);
      transport::gige::put16(&answer[6], be16(&datagram[6]));
      auto identity = d.identity();
      answer.insert(answer.end(), identity.begin(), identity.end());
      send_to(reply.get(), answer, got->second);
    }
  }
}

}  // namespace

struct GigEServer::Impl {
  std::shared_ptr<Device> device;
  Flag stop;
  std::uint16_t port = 0;
  bool discovery = false;
  // Last, so the threads are joined before the device they use can go.
  runtime::Threads threads{std::chrono::seconds(5)};

  // The flag must be set before the join, since the loops poll it and ignore their stop tokens. It
  // is the caller's own shared flag, so others holding it see the stop too.
  ~Impl() {
    stop->store(true);
    threads.stop();
  }
};

GigEServer::GigEServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GigEServer::GigEServer(GigEServer&&) noexcept = default;
GigEServer& GigEServer::operator=(GigEServer&&) noexcept = default;
GigEServer::~GigEServer() = default;
// A moved-from server has a null impl_, so this and discovery() need a server that still owns its
// device.
std::uint16_t GigEServer::port() const { return impl_->port; }
bool GigEServer::discovery() const { return impl_->discovery; }

// Fills in the whole device before starting any thread, because the loops read its immutable
// fields without locking. Once impl exists, a throw destroys it, which sets stop and joins the
// threads already started.
GigEServer GigEServer::start(const ServerOptions& options, std::uint16_t control_port,
                             std::shared_ptr<SharedCamera> camera, std::shared_ptr<LatestFrame> latest, Flag started,
                             Flag stop) {
  auto d = std::make_shared<Device>();
  d->options = options;
  d->camera = std::move(camera);
  d->latest = std::move(latest);
  d->started = std::move(started);
  d->stop = stop;

  d->control = bound_socket(Endpoint{options.bind, control_port}, "binding virtual GigE control port");
  std::uint16_t port = local_port(d->control.get());
  if (int err = set_receive_timeout(d->control.get(), kReceiveTimeout)) throw Error::os(err);
  d->stream = bound_socket(Endpoint{options.bind, 0}, "binding virtual GigE stream port");

  std::string source_xml;
  {
    // The camera is locked only while its XML is copied, not during the rewriting.
    std::lock_guard g(d->camera->mutex);
    source_xml = d->camera->camera.xml();
  }
  WiredXml wired = wire_xml(source_xml);
  d->commands = std::move(wired.commands);
  d->bootstrap = bootstrap_block(options, wired.xml.size());
  d->xml.assign(wired.xml.begin(), wired.xml.end());
  // Rounds up to the next multiple of 4 with zero bytes: 1001 becomes 1004, 1000 stays. The
  // bootstrap block was given the unpadded length.
  d->xml.resize((d->xml.size() + 3) & ~std::size_t{3}, 0);

  // No lock is needed yet, as no thread is running. A zero stream port or destination keeps
  // stream_loop from sending until both are set; the packet size of 1500 gives 1464 payload bytes
  // per packet.
  d->registers = {
      {0x0900, 0},          {0x0904, 1},      {0x0934, 0xC0000007}, {reg::heartbeat_timeout, 3000},
      {0x093C, 0},          {0x0940, 1000000000}, {reg::ccp, 0},        {reg::stream_port, 0},
      {reg::stream_packet_size, 1500},    {kPacketDelay, 0},   {reg::stream_destination, 0},       {reg::stream_source_port, local_port(d->stream.get())},
  };
  d->last_heartbeat = Clock::now();

  auto impl = std::make_unique<Impl>();
  impl->device = d;
  impl->stop = std::move(stop);
  impl->port = port;

  if (auto sockets = discovery_sockets(options.bind, port)) {
    // A duplicate descriptor shares the control socket, so discovery answers leave from the
    // control port while the discovery thread owns its own handle.
    Fd reply(::fcntl(d->control.get(), F_DUPFD_CLOEXEC, 0));
    if (!reply) throw Error::os(errno);
    auto shared = std::make_shared<std::pair<Discovery, Fd>>(std::move(*sockets), std::move(reply));
    try {
      impl->threads.start("rudivedava-virtual-gvcp-discovery",
                          [d, shared](std::stop_token) { discovery_loop(*d, shared->first, shared->second); });
    } catch (const Error& e) {
      throw e.context("starting virtual GigE discovery");
    }
    impl->discovery = true;
  }
  try {
    impl->threads.start("rudivedava-virtual-gvcp", [d](std::stop_token) { control_loop(*d); });
  } catch (const Error& e) {
    throw e.context("starting virtual GigE control");
  }
  try {
    impl->threads.start("rudivedava-virtual-gvsp", [d](std::stop_token) { stream_loop(*d); });
  } catch (const Error& e) {
    throw e.context("starting virtual GigE streaming");
  }
  return GigEServer(std::move(impl));
}

}  // namespace rudivedava::simulation::server::gige
