#pragma once
// What the person does in the AI assistant section, as the section's view
// sends it: kept apart from the section's state so that the window's
// messages can carry it.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "assistant/provider/catalogue.hpp"
#include "assistant/provider/settings.hpp"
#include "sys/secret.hpp"

namespace rudivedava::gui::features::assistant::settings {

using rudivedava::assistant::provider::ProviderId;

// A provider text field an edit sets.
enum class Field : std::uint8_t {
  model = 0,
  base_url = 1,
  endpoint = 2,
  account_id = 3,
  gateway_id = 4,
  region = 5,
  profile = 6,
  project = 7,
  location = 8,
};
inline constexpr Field kFields[] = {Field::model,      Field::base_url, Field::endpoint, Field::account_id, Field::gateway_id,
                                    Field::region,     Field::profile,  Field::project,  Field::location};

namespace input {
struct Open {
  bool expand = false;
};
struct ProviderSelected {
  ProviderId provider;
};
struct FieldEdited {
  Field field = Field::model;
  std::string text;
};
struct ModelChosen {
  std::string model;
};
struct VisionChosen {
  rudivedava::assistant::provider::VisionSetting vision{};
};
struct EffortChosen {
  rudivedava::assistant::provider::Effort effort{};
};
// The whole key field; wiped when let go.
struct KeyEdited {
  std::shared_ptr<const sys::SecretBuffer> text;
};
struct SaveKey {};
struct RemoveKey {};
struct TestConnection {
  bool vision = false;  // also the image test: the model names a picture's colour
};
// Gives up the connection test under way.
struct CancelTest {};
struct OpenQuickCommand {};
struct DetailsToggled {
  bool expand = false;
};
}  // namespace input
using Input = std::variant<input::Open, input::ProviderSelected, input::FieldEdited, input::ModelChosen,
                           input::VisionChosen, input::EffortChosen, input::KeyEdited, input::SaveKey, input::RemoveKey,
                           input::TestConnection, input::OpenQuickCommand, input::DetailsToggled, input::CancelTest>;

}  // namespace rudivedava::gui::features::assistant::settings
