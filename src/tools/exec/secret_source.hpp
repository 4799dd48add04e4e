#pragma once
// Where a step that needs a secret it must not carry in its arguments (a
// stream password) asks for it when it runs. The answer is a secret or
// none; a source that knows no secrets answers none.

#include <optional>
#include <string_view>

#include "sys/secret.hpp"

namespace rudivedava::tools::exec {

class SecretSource {
 public:
  virtual ~SecretSource() = default;
  // `what` names the secret the step asks for (a destination's name).
  virtual std::optional<sys::SecretBuffer> secret(std::string_view what) const = 0;
};

class NoSecrets final : public SecretSource {
 public:
  std::optional<sys::SecretBuffer> secret(std::string_view) const override { return std::nullopt; }
};

}  // namespace rudivedava::tools::exec
