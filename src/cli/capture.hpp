#pragma once
// `capture` and `forward` (`record`): the checks made before any session is
// contacted, the operations they send, and the waits that keep the command
// running after its request (an image to standard output, a scheduled job
// followed to its end, a timed or temporary recording).

#include <optional>

#include "cli/invocation.hpp"
#include "cli/rows.hpp"
#include "cli/session_request.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::cli {

// The output and storage checks of a prepared `capture`, `schedule` or
// `forward` operation, `resolved` being it with its outputs made absolute;
// the command's storage options replace the operation's storage limits, and
// `prepared` becomes the operation so completed, checked. Opens nothing.
void check_capture_outputs(const Invocation& cli, std::optional<session::CheckedCommand>& prepared,
                           session::SessionCommand resolved);

// Runs `capture` or `forward` with its prepared operation.
void run_capture_command(const Invocation& cli, Prepared& prepared);
void run_forward_command(const Invocation& cli, Prepared& prepared);

// The `auto` operation of --auto, carrying --balance; its reply is dropped.
void send_auto(RequestContext& context, const AutoArgs& args);
// Makes the session catalogue into the --dataset file, when one is given.
void attach_dataset_option(RequestContext& context, const DatasetArg& dataset);

}  // namespace rudivedava::cli
