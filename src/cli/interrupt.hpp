#pragma once
// Ctrl-C, termination and hang-up for commands that keep running: the
// signal only wakes a thread named "ctrl-c", which runs the installed action
// (set a flag, wake a waiter, shut a session down) for every later signal.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace rudivedava::cli {

using InterruptAction = std::function<void()>;

// The owner of the process's signal handling: `main` makes one for the whole
// command (a test makes its own), and the handler's pipe and its "ctrl-c"
// thread live as long as it does. At most one exists at a time.
class Interrupts {
 public:
  // A second owner while one exists fails, with the context
  // "install signal handler".
  Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;
  // Ends the "ctrl-c" thread and closes the pipe. The signals the handler
  // took are ignored from then on: only the exit is left to do.
  ~Interrupts();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Installs the action for SIGINT, SIGTERM and SIGHUP for the rest of the
// owner's life. A hang-up that was ignored at the call (nohup) stays ignored.
// Once per owner: a second call, or a call without an owner, fails with the
// context "install signal handler".
void install_interrupt_handler(InterruptAction action);

// A flag the installed action raises on every signal; a refused install
// fails under `context` ("Install the capture-tool stop handler.").
std::shared_ptr<std::atomic<bool>> install_stop_flag(std::string context);

}  // namespace rudivedava::cli
