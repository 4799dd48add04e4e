#include "cli/assistant/assistant.hpp"

namespace rudivedava::cli::assistant {

json::Value run_task(const Cli&, const AssistantCommand::Run&, AssistantPrepared) {
  throw Error(Category::unsupported, "assistant run is not available in this build yet");
}

}  // namespace rudivedava::cli::assistant
