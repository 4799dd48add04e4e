#pragma once
// Ctrl-C, termination and hang-up for commands that keep running: the
// signal only wakes a thread named "ctrl-c", which runs the installed action
// (set a flag, wake a waiter, shut a session down) for every later signal.

#include <functional>

namespace rudivedava::cli {

using InterruptAction = std::function<void()>;

// Installs the action for SIGINT, SIGTERM and SIGHUP for the rest of the
// process. A hang-up that was ignored at the call (nohup) stays ignored.
// Once per process: a second call fails, with the context
// "install signal handler".
void install_interrupt_handler(InterruptAction action);

}  // namespace rudivedava::cli
