#pragma once
// Finding GigE Vision cameras: broadcast discovery, identification of one
// address and proof of the control path.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "runtime/threads.hpp"
#include "transport/gige/socket.hpp"
#include "types/types.hpp"

namespace rudivedava::transport::gige {

inline constexpr std::size_t kIdentitySize = 248;

// One IPv4 entry of the host's interface list.
struct InterfaceAddress {
  std::string name;
  Ipv4 address;
  std::optional<Ipv4> broadcast;
  std::optional<unsigned> index;
  std::optional<Ipv4> netmask;
};

// Throws with the context "enumerating IPv4 interfaces".
std::vector<InterfaceAddress> ipv4_interfaces();

types::CameraInfo parse_identity(std::span<const std::uint8_t> block, Ipv4 address);

// Listens for answers for the timeout, or until `stop` is asked.
std::vector<types::CameraInfo> discover(std::chrono::nanoseconds timeout, std::stop_token stop = {});
// The same over a given interface list (the host's by default).
std::vector<types::CameraInfo> discover_on(std::span<const InterfaceAddress> interfaces,
                                           std::chrono::nanoseconds timeout);

// Identifies the camera at an address. A failure to reach it is explained
// with the host's adapters, whose link facts are read on a thread of
// `threads` that the explanation waits for at most 500 ms.
types::CameraInfo probe(Ipv4 address, std::chrono::nanoseconds timeout, runtime::Threads& threads);
// The same for a caller without a thread set: the link facts are read on a
// set of this call, which waits for that thread before returning.
types::CameraInfo probe(Ipv4 address, std::chrono::nanoseconds timeout);
Ipv4 probe_network(Ipv4 address, std::chrono::nanoseconds timeout);
Error explain_probe_failure(Ipv4 address, std::chrono::nanoseconds timeout, const Error& error,
                            runtime::Threads& threads);

}  // namespace rudivedava::transport::gige
