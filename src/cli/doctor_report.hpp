#pragma once
// The `doctor` result: what this build can do here (compiled facilities,
// scanner support, JPEG encoders, directories, interfaces, update checks),
// completed by the host diagnostics with their checks.

#include "efficiency/efficiency.hpp"
#include "json/json.hpp"

namespace rudivedava::media {
class Programs;
}

namespace rudivedava::cli {

// The capabilities part alone; probes record their failures inside it.
json::Value doctor_report();
// The whole result: the host probes run while the capabilities are read.
// `decided` is the calling process's efficiency decision (its --efficiency
// included), `programs` its FFmpeg programs.
json::Value doctor_result(const efficiency::Decision& decided, media::Programs& programs);

}  // namespace rudivedava::cli
