#pragma once
// The sources of a gathering on this computer: the saved destinations,
// storage policy and use of the private state directory, the session's
// setup store, the file systems, and the encoder list of the process's
// FFmpeg programs (listed once per owner, never once per gathering).

#include <memory>

#include "tools/context/tool_context.hpp"

namespace rudivedava::media {
class Programs;
}
namespace rudivedava::storage {
class Ledgers;
}

namespace rudivedava::tools::context {

class System final : public Sources {
 public:
  // The storage use is read through the owner's `ledgers`.
  System(media::Programs& programs, camera::SourceFamilies families, storage::Ledgers& ledgers);

  std::vector<destination::Destination> destinations() override;
  storage::StoragePolicy configured_policy() override;
  json::Value quota_status() override;
  std::optional<std::string> volume_problem(const std::filesystem::path& folder) override;
  std::optional<std::uint64_t> free_space(const std::filesystem::path& path) override;
  SetupsRead setups() override;
  std::vector<std::string> encoder_names() override;
  camera::SourceFamilies families() override { return families_; }

 private:
  media::Programs& programs_;
  camera::SourceFamilies families_;
  storage::Ledgers& ledgers_;
};

}  // namespace rudivedava::tools::context
