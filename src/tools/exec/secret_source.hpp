#pragma once
// Where the executor gets passwords: the one read from standard input, the
// ones typed into a plan card, the ones given to a task. The copy returned
// belongs to the caller, who zeroes it after use.

#include <optional>
#include <string>
#include <string_view>

#include "tools/call.hpp"

namespace rudivedava::tools::exec {

class SecretSource {
 public:
  virtual ~SecretSource() = default;
  virtual std::optional<std::string> secret(StepId step, std::string_view field) = 0;
};

// A source that has no secrets.
class NoSecrets final : public SecretSource {
 public:
  std::optional<std::string> secret(StepId, std::string_view) override { return std::nullopt; }
};

}  // namespace rudivedava::tools::exec
