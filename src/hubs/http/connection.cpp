/*
 * Turns a saved hub into the endpoint its requests use: label and parsed URL and, for https, the
 * server name and a certificate policy, which is Pinned when the hub has a saved fingerprint and
 * Reporting otherwise.
 */
#include "hubs/http/connection.hpp"

#include <fmt/format.h>

#include "hubs/tls/policy.hpp"

namespace rudivedava::hubs::client {
Connection connection(const registry::Hub& hub, std::string ca_file) {
  Connection c;
  c.id.label = fmt::format("{} hub {}", registry::label(hub.kind), hub.name);
  c.id.url = registry::parse_url(hub.url);
  if (!c.id.url.https) return c;
  c.server_name = hub.tls_server_name.value_or(c.id.url.host);
  // An IP address skips the host name check; a name that fails it is refused here, before a
  // connection is tried.
  if (!registry::is_ip_address(c.server_name)) {
    try {
      registry::validate_server_name(c.server_name);
    } catch (const Error&) {
      throw Error(fmt::format("{} cannot be checked against a TLS certificate", c.server_name));
    }
  }
  tls::Policy policy = tls::Reporting{};
  if (hub.certificate) policy = tls::Pinned{registry::parse_fingerprint(*hub.certificate)};
  auto config = std::make_shared<tls::Config>();
  config->policy = std::move(policy);
  config->ca_file = std::move(ca_file);
  c.tls = std::move(config);
  return c;
}

Connection connection(const registry::Hub& hub) { return connection(hub, {}); }

}  // namespace rudivedava::hubs::client
