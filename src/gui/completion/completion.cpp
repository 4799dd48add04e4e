/*
 * Supplies the error that send answers with when a sender lacks threads.
 */
#include "gui/completion/completion.hpp"

namespace rudivedava::gui::completion {

Error no_worker_threads() { return Error("Could not wait for the session's reply: the window has no worker threads"); }

}  // namespace rudivedava::gui::completion
