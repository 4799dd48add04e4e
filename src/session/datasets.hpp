#pragma once
// The hand-over of a worker's saved files to the session dataset: the batch
// is taken while the worker's mutex is held and catalogued once it is
// released, so a slow dataset write never holds up the camera's next
// operation.

#include <optional>

#include "dataset/saved.hpp"

namespace rudivedava::session {

struct Coordinator;
class Process;

class SavedFiles {
 public:
  explicit SavedFiles(const Coordinator& c) : c_(c) {}
  SavedFiles(const SavedFiles&) = delete;
  SavedFiles& operator=(const SavedFiles&) = delete;
  // Catalogues what is still held: the exception paths.
  ~SavedFiles() { catalogue(); }

  // Called with the worker's mutex held.
  void take(Process& process);
  // Called after the mutex is released; reports a failure on standard error.
  void catalogue() noexcept;

 private:
  const Coordinator& c_;
  std::optional<dataset::SavedBatch> batch_;
};

// Takes the worker's saved files when the exchange's scope ends, whatever
// its outcome; declared after the lock so it runs while the lock is held.
struct TakeSavedOnExit {
  SavedFiles& saved;
  Process& process;
  ~TakeSavedOnExit() { saved.take(process); }
};

}  // namespace rudivedava::session
