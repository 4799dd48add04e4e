#pragma once
// WS-Discovery for the virtual ONVIF device: Hello and Bye by multicast,
// Probe and Resolve answered by unicast, in the versions of the request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "simulation/server/onvif/service.hpp"
#include "sys/fd.hpp"

namespace rudivedava::simulation::server::onvif {

namespace ns {
inline constexpr std::string_view soap = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view addressing_2004 = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr std::string_view addressing_2005 = "http://www.w3.org/2005/08/addressing";
inline constexpr std::string_view discovery_2005 = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr std::string_view discovery_11 = "http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01";
inline constexpr std::string_view network = "http://www.onvif.org/ver10/network/wsdl";
inline constexpr std::string_view device = "http://www.onvif.org/ver10/device/wsdl";
}  // namespace ns

std::string endpoint_description(const Service& s);
std::string discovery_message(const Service& s, std::string_view a, std::string_view d, std::string_view to,
                              std::string_view action, std::optional<std::string_view> relates_to,
                              std::string_view body);
enum class Announcement : std::uint8_t { hello, bye };
std::string announcement(const Service& s, Announcement kind);
// The reply to one datagram, or nothing when it is to be ignored.
std::optional<std::string> discovery_reply(const Service& s, std::string_view datagram);

class Discovery {
 public:
  // The joined socket and its second handle; none when any step fails.
  static std::optional<std::pair<sys::Fd, sys::Fd>> open(Ipv4 bind);
  // The receive loop, until the service's stop flag is set.
  static void serve(sys::Fd socket, const Service& s);

  explicit Discovery(sys::Fd sender) : sender_(std::move(sender)) {}
  // Multicasts the Hello or the Bye; a send failure is ignored.
  void announce(const Service& s, Announcement kind) const;

 private:
  sys::Fd sender_;
};

}  // namespace rudivedava::simulation::server::onvif
