// The export request's shared pieces: format defaults and names, media
// tables and the per-table time range.

#include <gtest/gtest.h>

#include "dataset/export.hpp"
#include "fixtures/error_of.hpp"

using namespace rudivedava::dataset;
using rdv_fixtures::error_of;
using F = ExportFormat;

TEST(ExportRequest, FormatsDefaultAndNames) {
  EXPECT_EQ(or_default({}), (std::vector<F>{F::parquet, F::csv}));
  const std::vector<F> repeated{F::csv, F::csv, F::json};
  EXPECT_EQ(or_default(repeated), (std::vector<F>{F::csv, F::json}));
  EXPECT_EQ(rudivedava::json::dump(export_::formats_json(repeated)), R"(["csv","csv","json"])");
  EXPECT_EQ(format_from_name("jsonl"), F::jsonl);
  EXPECT_EQ(copy_options(F::parquet), "FORMAT parquet, COMPRESSION zstd");
  for (const char* bad : {"CSV", " csv", "xlsx"}) {
    const std::string text = error_of([&] { format_from_name(bad); });
    EXPECT_NE(text.find("unknown variant"), std::string::npos) << bad << ": " << text;
    EXPECT_NE(text.find("parquet"), std::string::npos) << text;
  }
  EXPECT_EQ(rudivedava::json::dump(media_json(MediaExport::images)), R"("images")");
}

TEST(ExportRequest, MediaTablesAndTimeFilters) {
  EXPECT_TRUE(export_::media_tables(MediaExport::none, {}).empty());
  EXPECT_EQ(export_::media_tables(MediaExport::all, {}), (std::vector<std::string_view>{"captures", "recordings"}));
  const std::vector<std::string> only{"events", "recordings"};
  EXPECT_EQ(export_::media_tables(MediaExport::all, only), (std::vector<std::string_view>{"recordings"}));

  export_::ExportRequest r;
  EXPECT_EQ(export_::time_filter("captures", r), "");
  r.since_ms = 5;
  EXPECT_EQ(export_::time_filter("captures", r), " WHERE wall_ms >= 5");
  EXPECT_EQ(export_::time_filter("recordings", r), " WHERE start_ms >= 5");
  r.until_ms = 5;
  EXPECT_EQ(export_::time_filter("events", r), " WHERE wall_ms >= 5 AND wall_ms <= 5");
  r.since_ms.reset();
  EXPECT_EQ(export_::time_filter("captures", r), " WHERE wall_ms <= 5");
  EXPECT_EQ(export_::time_filter("frames", r), "");
}
