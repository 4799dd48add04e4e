#pragma once
// Carries out a session's dataset operations against its one slot and
// answers each with one JSON value. The session checks a request with
// validate_command first; these run it.

#include "dataset/command.hpp"
#include "dataset/coordinator/slot.hpp"
#include "dataset/layer.hpp"
#include "json/json.hpp"

namespace rudivedava::dataset::coordinator {

using dataset::Close;
using dataset::ModelQueryIf;
using dataset::Status;

json::Value run(Slot& slot, const Open& op);
json::Value run(Slot& slot, const OpenIf& op);
json::Value run(Slot& slot, Close op);
json::Value run(Slot& slot, const CloseIf& op);
json::Value run(Slot& slot, Status op);
json::Value run(Slot& slot, const Note& op);
json::Value run(Slot& slot, const NoteIf& op);
json::Value run(Slot& slot, const Query& op);
json::Value run(Slot& slot, const QueryIf& op);
// A model's query, on a sanitized private copy of the dataset only.
json::Value run(Slot& slot, const ModelQueryIf& op);
json::Value run(Slot& slot, const Export& op);
json::Value run(Slot& slot, const ExportIf& op);
// Sets or clears the automatic dataset; answers {"auto_path": path or null,
// "auto_exists": whether that file is already there}.
json::Value run(Slot& slot, const SetAuto& op);

}  // namespace rudivedava::dataset::coordinator
