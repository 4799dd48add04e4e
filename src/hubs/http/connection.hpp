#pragma once
// The connection settings of one saved hub, built once per hub client and
// shared by all its requests.

#include <string>

#include "hubs/http/request.hpp"
#include "hubs/registry/hub.hpp"

namespace rudivedava::hubs::client {

using Connection = http::Endpoint;

// Label, parsed URL and, for https, the certificate policy (the saved pin,
// else the system's trust store) and the TLS server name (the saved one,
// else the URL's host).
Connection connection(const registry::Hub& hub);
// The same trusting the test CA in `ca_file` besides the system's store;
// for tests only.
Connection connection(const registry::Hub& hub, std::string ca_file);

}  // namespace rudivedava::hubs::client
