#pragma once
// What the preparation of an `assistant` command line leaves for its
// handler: the settings as loaded (with the provider options of `use`
// applied in memory), the provider of the request, the key read from
// standard input, the request text and the task limits.

#include <optional>
#include <string>

#include "assistant/limits_defaults/limits.hpp"
#include "assistant/provider/catalogue.hpp"
#include "assistant/settings/document.hpp"
#include "sys/secret.hpp"

namespace rudivedava::cli::assistant {

struct AssistantPrepared {
  ::rudivedava::assistant::settings::Settings settings;
  std::optional<::rudivedava::assistant::provider::ProviderId> provider;
  std::optional<sys::SecretBuffer> key;  // `key set` only; wiped when it goes
  std::optional<std::string> request;    // `ask`, `run`
  std::optional<::rudivedava::assistant::limits_defaults::Limits> limits;  // `run`
};

}  // namespace rudivedava::cli::assistant
