// The session's slot before the dataset layer is loaded: what it can answer
// without the engine, and the refusal that names the missing module when an
// operation needs it (this test program does not link the layer).

#include "fixtures/ledgers.hpp"
#include "dataset/layer.hpp"

#include <gtest/gtest.h>

namespace rudivedava::dataset {
namespace {

TEST(LazySlot, AnswersWithoutTheLayerWhatNeedsNoDataset) {
  LazySlot slot{rdv_fixtures::ledgers()};
  EXPECT_EQ(slot.run(Status{}), json::Value(nullptr));
  EXPECT_EQ(slot.run(Close{}), json::parse(R"({"closed":null})"));
  EXPECT_EQ(slot.status_cached(), std::nullopt);
  EXPECT_EQ(slot.auto_error(), std::nullopt);
  SavedBatch batch;
  batch.lost = 2;
  slot.record_saved(std::move(batch), 1);
  slot.close_quiet();
}

TEST(LazySlot, AnOperationNeedingTheMissingLayerNamesItAndTheFix) {
  LazySlot slot{rdv_fixtures::ledgers()};
  for (const SlotOperation& op : {SlotOperation{Query{"SELECT 1", 10, 0}}, SlotOperation{Open{"/d/a.duckdb"}}}) {
    try {
      slot.run(op);
      ADD_FAILURE() << "ran without the dataset layer";
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), Category::unavailable);
      EXPECT_NE(e.text().find("librudivedava-dataset.so"), std::string::npos) << e.text();
      EXPECT_NE(e.text().find("beside the executable"), std::string::npos) << e.text();
    }
  }
  // Still nothing open, and the status still answers.
  EXPECT_EQ(slot.run(Status{}), json::Value(nullptr));
}

}  // namespace
}  // namespace rudivedava::dataset
