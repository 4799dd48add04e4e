#include "gui/features/connect_bar/messages/connect_bar_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::connect_bar {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::plain;
  return match::match<Label>(
      message,
      [](const ConnectAddressChanged&) -> Label {
        return EditLabel{"Edit camera address", "address"};
      },
      [](const ForgetRecent&) -> Label { return plain("Forget recent camera"); },
      // Not view edits.
      [](const match::OneOf<ConnectEntered, AddressChecked, PlanChecked, Connected, ReopenNeeded, Disconnected,
                            DisconnectCamera, TrySimulator, OpenCamera, OpenCameraPrivacy, TryHeldAgain, StopWaiting,
                            CopyAccessFix, ScanNetwork, OpenScanReport, OpenSettings, OpenGuide, AskAssistant,
                            ConnectAgent, CopySessionCommand, events::Embedded> auto&) -> Label {
        return std::nullopt;
      });
}

}  // namespace rudivedava::gui::features::connect_bar
