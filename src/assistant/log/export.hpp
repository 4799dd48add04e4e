#pragma once
// A run's action log exported to a file of the person's choosing.

#include <filesystem>
#include <string_view>

#include "error/error.hpp"

namespace rudivedava::assistant::log {

// Writes every record of the run's log, in order, one compact JSON object and
// "\n" a line, to `path`, created new with permission 0600 whatever the
// creation mask, synced to storage. Every line passes the process's secret
// scrubber. Throws the reader's error before anything is created, "file name
// contained an unexpected NUL byte", or the operating system's error (an
// existing name is refused and left unchanged); after a failure the file it
// created is removed, so no partial export looks like a whole one.
std::filesystem::path export_log(std::string_view run_id, const std::filesystem::path& path);

}  // namespace rudivedava::assistant::log
