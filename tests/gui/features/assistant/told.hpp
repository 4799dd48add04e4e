#pragma once
// What an assistant update told the window, read back from its events in
// the shape the tests compare.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/features/assistant/assistant.hpp"

namespace rudivedava::gui::features::assistant {

struct Told {
  std::vector<PendingNotice> notices;
  std::vector<tasks_worker::FileAsker::Asked> ask_files;
  bool dataset_control = false;
  std::optional<std::string> camera_control;
  std::optional<Link> follow;
};

inline Told told(Update u) {
  Told t;
  for (auto& e : u.events) {
    if (auto* n = std::get_if<events::Notice>(&e))
      t.notices.push_back({std::move(n->text), std::move(n->detail), n->level});
    else if (auto* d = std::get_if<SaveDialog>(&e)) t.ask_files.push_back(std::move(d->asked));
    else if (std::holds_alternative<DatasetControl>(e)) t.dataset_control = true;
    else if (auto* c = std::get_if<CameraControl>(&e)) t.camera_control = std::move(c->camera);
    else if (auto* f = std::get_if<Follow>(&e)) t.follow = f->link;
  }
  return t;
}

}  // namespace rudivedava::gui::features::assistant
