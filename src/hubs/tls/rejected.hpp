#pragma once
// Why a hub's certificate policy refused the server's certificate.

#include <cstdint>

#include "hubs/registry/hub.hpp"

namespace rudivedava::hubs::tls {

enum class RejectReason : std::uint8_t { untrusted, name_mismatch, changed };

struct CertRejected {
  registry::Fingerprint offered{};  // SHA-256 of the leaf the server presented
  RejectReason reason = RejectReason::untrusted;
  registry::Fingerprint expected{};  // the pin, for `changed`
  bool operator==(const CertRejected&) const = default;
};

}  // namespace rudivedava::hubs::tls
