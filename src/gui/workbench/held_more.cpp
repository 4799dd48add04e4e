// The holders of the feature states after the first fourteen (held_states.cpp):
// each state's making and destruction is much of a file's compiling.
#include "gui/features/analytics_sheet/analytics_sheet.hpp"
#include "gui/features/commands/commands.hpp"
#include "gui/features/dataset_cards/dataset_cards.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/resources/resources.hpp"
#include "gui/features/scheduled_jobs/scheduled_jobs.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/setups/setups.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/workbench/feature_names.hpp"
#include "gui/workbench/held_impl.hpp"

// Each row explicitly instantiates `Held<State>` and its `busy`, so window files that see only the
// declarations in held.hpp have definitions to link to. The state must be a complete type here,
// which is why each row needs its feature's header above. It must also be default-constructible
// and move-assignable, because the holder makes it with `make_unique` and later assigns into it in
// place. The inner `busy(*held)` is found through the state's own namespace, so a feature without
// one fails to compile here.
RDV_HELD(rudivedava::gui::features::sign_in::State)
RDV_HELD(rudivedava::gui::features::guide_sheet::State)
RDV_HELD(rudivedava::gui::features::sheets::State)
RDV_HELD(rudivedava::gui::features::measurements::State)
RDV_HELD(rudivedava::gui::features::analytics_sheet::State)
RDV_HELD(rudivedava::gui::features::settings_window::State)
RDV_HELD(rudivedava::gui::features::destinations::State)
RDV_HELD(rudivedava::gui::features::dataset_cards::State)
RDV_HELD(rudivedava::gui::features::scheduled_jobs::State)
RDV_HELD(rudivedava::gui::features::storage_limits::State)
RDV_HELD(rudivedava::gui::features::setups::State)
RDV_HELD(rudivedava::gui::features::resources::State)
RDV_HELD(rudivedava::gui::features::commands::State)
