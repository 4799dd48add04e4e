#pragma once
// What the resources sheet hears: shown or closed, the sheet container's
// flag, a section expanded or collapsed, one change of the saved resource
// limits to apply, the settings worker's answer with the limits it saved,
// the sampler's answer with the resource sample it took, and what the
// editors the window built for the sheet sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/features/events/events.hpp"
#include "message_list/message_list.hpp"
#include "resources/limits.hpp"

namespace rudivedava::gui::features::resources {

namespace limits = ::rudivedava::resources;

// One change of the saved limits; the other limit keeps what is saved. An
// absent value is Automatic.
struct Buffers {
  std::optional<std::uint64_t> bytes;
};
struct Cpu {
  std::optional<std::uint32_t> threads;
};
struct ResetAll {};  // both Automatic
using LimitsChange = std::variant<Buffers, Cpu, ResetAll>;

// The limits now saved, or the failure's text with its causes.
using SaveOutcome = std::variant<limits::Policy, std::string>;

// The camera buffers reserved now.
struct BufferUsage {
  std::uint64_t used_bytes = 0;
  std::uint32_t allocations = 0;  // active buffer reservations
  bool operator==(const BufferUsage&) const = default;
};

struct Sample {
  std::uint64_t generation = 0;
  std::variant<limits::Policy, std::string> saved;  // or the read error
  limits::host::Sample host;
  std::variant<BufferUsage, std::string> buffers;  // or the read error
  std::uint64_t threads_per_camera = 1;  // image/codec threads in force
  std::uint64_t buffer_budget = 0;       // camera-buffer bytes in force
};

// The settings worker's answer.
struct Saved {
  SaveOutcome outcome;
};
// Show (true) or close the sheet.
struct Open {
  bool open = false;
};
// The sheet's body scrolled away from its start (the rule under the title
// shows) or back.
struct SheetFlag {
  bool flag = false;
};
// Expand or collapse a section: 0 CPU, 1 Memory, 2 Disk.
struct ToggleSection {
  std::uint8_t section = 0;
};
// Apply one change of the saved limits.
struct Apply {
  LimitsChange change;
};
// The sampler's answer: the sample, or why there is none.
struct Sampled {
  std::variant<Sample, std::string> outcome;
};

RDV_MESSAGE_LIST(Msg, Saved, Open, SheetFlag, ToggleSection, Apply, Sampled, events::Embedded);

}  // namespace rudivedava::gui::features::resources
