#pragma once
// Approvals of a task's risky tool calls from the terminal: each request is
// printed on standard error with its number, and a person answers on
// standard input with "yes N", "run N" or "no N". Input is read by a reader
// thread of the approver's own, which polls beside a wake pipe so that it
// ends with the approver; only a line typed after its prompt answers it.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/approval/approvers.hpp"
#include "session_protocol/actor.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::cli::assistant {

namespace approval = ::rudivedava::assistant::approval;

// The decision a line gives the request, or none when it is refused.
std::optional<approval::ApprovalDecision> parse_answer(std::string_view line, const approval::ApprovalRequest& request,
                                                       const session::SessionActor& by);

// The lines printed for one request.
std::string approval_prompt(const approval::ApprovalRequest& request);

class TerminalApprover final : public approval::Approver {
 public:
  using Write = std::function<void(std::string_view)>;
  // Answers in the name of `actor`; reads `input` (standard input) on a
  // thread of `threads` from the first request on; writes to `write`
  // (standard error when unset).
  TerminalApprover(session::SessionActor actor, runtime::Threads& threads, int input = STDIN_FILENO, Write write = {});
  // Ends the reader at its next wake.
  ~TerminalApprover() override;
  TerminalApprover(const TerminalApprover&) = delete;
  TerminalApprover& operator=(const TerminalApprover&) = delete;

  approval::ApprovalDecision request(approval::ApprovalRequest request, const std::shared_ptr<std::atomic<bool>>& stop,
                                     std::chrono::milliseconds timeout) override;

  // Lines read and not yet taken by a request.
  std::size_t queued() const;

  struct Lines;

 private:
  void write(std::string_view text) const;

  session::SessionActor actor_;
  runtime::Threads& threads_;
  int input_;
  Write write_;
  std::mutex mutex_;  // one request at a time prints and reads
  std::shared_ptr<Lines> lines_;  // set once, under mutex_, by the first request
};

}  // namespace rudivedava::cli::assistant
