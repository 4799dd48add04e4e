// The tags and dataset cards as a screen reader finds them: what is
// offered, what is disabled, and what each control says.
#include "gui/features/dataset_cards/dataset_cards_view.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gui/features/capture_panel/view/screen_reader.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "../insets.hpp"

namespace rudivedava::gui::features::dataset_cards {
namespace {

using capture::AutoState;
using capture::CardsModel;
using capture::SessionDataset;

// Puts a card's message into the DatasetCards alternative. The tests that read nodes hand it to
// ui::map, so a card is looked at as part of a larger message type.
Message lift(Msg m) { return msg::DatasetCards{std::move(m)}; }

// Counts of five and seven digits, so that a shortened or grouped figure in the rows would not
// match the plain 12345 looked for below.
SessionDataset line1() {
  return {.path = "/data/line1.duckdb", .captures = 12'345, .recordings = 1'500'000};
}

using testing::find;
using testing::nodes_of;

TEST(Dataset, WhileAnExportRunsOnlyTheAutomaticCatalogueStaysEnabled) {
  CardsModel m;
  m.dataset_open = true;
  m.dataset = line1();
  // Revealing is possible here, so a disabled "Show in file manager" can only come from busy.
  m.can_reveal = true;
  m.busy = true;
  const auto nodes = nodes_of([&](const Palette& p) { return ui::map(dataset_card(m, p), lift); });
  for (const char* label : {"Export…", "Show in file manager", "Close", "Include captured images"}) {
    const auto* n = find(nodes, label);
    // Stops at a missing label, because the next line reads through the pointer.
    ASSERT_TRUE(n) << label;
    EXPECT_TRUE(n->disabled) << label;
  }
  const auto* automatic = find(nodes, "Catalog captures automatically");
  ASSERT_TRUE(automatic);
  EXPECT_FALSE(automatic->disabled);
  EXPECT_TRUE(find(nodes, "Nothing yet")) << "no last saved file yet";
  EXPECT_TRUE(find(nodes, "12345")) << "the rows show the counts in full";
}

TEST(Dataset, TheAutomaticErrorShowsOnlyWhileTheBoxIsTicked) {
  CardsModel m;
  m.dataset_open = true;
  m.automatic = AutoState::unavailable;
  m.auto_file = "/c/rudivedava.duckdb";
  m.auto_error = "locked";
  // The whole sentence is matched, with auto_file and auto_error filled in, so a change of wording
  // or of either value fails here.
  const std::string line =
      "Captures are not being cataloged: /c/rudivedava.duckdb could not be opened (locked). Untick and tick the box to "
      "retry, or choose New… or Open….";
  // The state and its error are already in the model while the box is unticked; ticking it below
  // is the one difference between the two looks.
  EXPECT_FALSE(find(nodes_of([&](const Palette& p) { return ui::map(dataset_card(m, p), lift); }), line));
  m.auto_catalog = true;
  EXPECT_TRUE(find(nodes_of([&](const Palette& p) { return ui::map(dataset_card(m, p), lift); }), line));
}

TEST(CaptureTags, ShowDatasetOnlyWhileNothingCataloguesAndTheCardIsClosed) {
  CardsModel m;
  m.tags_open = true;
  m.format = "raw";
  EXPECT_TRUE(find(nodes_of([&](const Palette& p) { return ui::map(tags_card(m, p), lift); }), "Show Dataset"));
  m.dataset_open = true;
  EXPECT_FALSE(find(nodes_of([&](const Palette& p) { return ui::map(tags_card(m, p), lift); }), "Show Dataset"));
  m.dataset_open = false;
  // The third state: the card is closed again but a dataset is open, which alone is enough to
  // withdraw the button.
  m.dataset = line1();
  const auto nodes = nodes_of([&](const Palette& p) { return ui::map(tags_card(m, p), lift); });
  EXPECT_FALSE(find(nodes, "Show Dataset"));
  EXPECT_TRUE(find(nodes, "Capture tag Lot")) << "each input reads as its tag";
}

// Each tag's field keeps 5 above and below its text and 8 at the sides;
// Show Dataset 3 above and below and none at the sides.
TEST(Tags, TheFieldsKeepTheirRoomAroundTheText) {
  CardsModel m;
  m.tags_open = true;
  // The card stays unmapped, since its layout is measured and no message is read. Neither a
  // dataset nor its card is open, which Show Dataset needs to be offered at all.
  const auto card = tags_card(m, Palette::from(style::theme_for(true, false, false)));
  for (const auto& tag : capture::tag_specs())
    fixtures::expect_field_room(*card, fmt::format("Capture tag {}", tag.label), fixtures::inset(5, 8));
  fixtures::expect_button_room(*card, "Show Dataset", fixtures::inset(3, 0));
}

}  // namespace
}  // namespace rudivedava::gui::features::dataset_cards
