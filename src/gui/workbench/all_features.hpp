#pragma once
// The window's header with every feature's (those the list of features
// names, and the views the tests read): for the tests and benchmarks that
// drive the whole window and read any of its parts. The window's own files
// include only the features they work with.

#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/features/capture_panel/view/capture.hpp"
#include "gui/features/connect_bar/field/bar.hpp"
#include "gui/features/connect_bar/field/status.hpp"
#include "gui/features/guide_sheet/guide/guide.hpp"
#include "gui/features/resources/resources_view.hpp"
#include "gui/features/sheets/sheets_view.hpp"
#include "gui/workbench/every_feature.hpp"
#include "gui/workbench/workbench.hpp"
