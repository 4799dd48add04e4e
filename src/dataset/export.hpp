#pragma once
// What every dataset export shares: the request, its formats with their
// default, the media tables, and the time range of each table.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/command.hpp"
#include "json/json.hpp"

namespace rudivedava::dataset {

// The name, which is also the file extension and the JSON form.
std::string_view name_of(ExportFormat format);
// The COPY options of the plain export.
std::string_view copy_options(ExportFormat format);
// The format named exactly (lower case, no trimming), else the reader's
// unknown-variant error listing the four names.
ExportFormat format_from_name(std::string_view name);
// Repeats dropped, first occurrence kept; parquet then csv when empty.
std::vector<ExportFormat> or_default(std::span<const ExportFormat> formats);
json::Value media_json(MediaExport media);

namespace export_ {

// The eight fields of an export, as the session operation carries them.
using ExportRequest = Export;

json::Value formats_json(std::span<const ExportFormat> formats);
// The tables whose media the mode copies, limited to the requested tables
// when the request names any.
std::vector<std::string_view> media_tables(MediaExport media, std::span<const std::string> tables);
// "" or " WHERE <column> >= since AND <column> <= until" for the table's time column.
std::string time_filter(std::string_view table, const ExportRequest& request);

}  // namespace export_

}  // namespace rudivedava::dataset
