#pragma once
// The transport the program's provider client uses: one HTTPS exchange per
// attempt through libcurl, with the authentication added as a header or an
// AWS signature, and the response handed back whatever its status.

#include <string>
#include <vector>

#include "assistant/client/client.hpp"
#include "http/agent.hpp"

namespace rudivedava::assistant::http {

class NativeTransport final : public Transport {
 public:
  NativeTransport() : NativeTransport(TestNetwork{}) {}
  explicit NativeTransport(TestNetwork network);

  std::variant<TransportResponse, ProviderError> send(const ProviderRequest& request,
                                                      const std::atomic<bool>& stop) override;

 private:
  rudivedava::http::Agent remote_;
  rudivedava::http::Agent local_;
};

// Whether a header may go on the wire: the name is an HTTP token.
bool valid_header_name(std::string_view name);
// No control character but tab.
bool valid_header_value(std::string_view value);

}  // namespace rudivedava::assistant::http
