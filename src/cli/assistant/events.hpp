#pragma once
// A running task's action log copied, record by record as the runtime
// writes it, to the event writer of `assistant run --events`: the log is
// opened once and checked to be the run's own private file, only whole
// lines are copied, and each must be a record of this run with the next
// sequence number.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/members.hpp"
#include "sys/fd.hpp"

namespace rudivedava::cli::assistant {

inline constexpr std::size_t kEventRead = 8192;
inline constexpr std::size_t kLongestRecord = 65'535;

class EventStream {
 public:
  // `out` writes all of its bytes at once or throws; `flush` pushes them on.
  using Write = std::function<void(std::string_view)>;
  using Flush = std::function<void()>;
  explicit EventStream(Write out, Flush flush = {}) : write_(std::move(out)), flush_(std::move(flush)) {}

  // Copies every whole record the log has gained since the last call. An
  // empty run id: the log does not exist yet, nothing happens. Throws the
  // first problem; records already written stay written.
  void pump(const std::filesystem::path& log_dir, std::string_view run_id);

 private:
  void open(const std::filesystem::path& log_dir, std::string_view run_id);

  // Checks the record at `start` of the held bytes and gives the offset
  // after its line end; kNoRecord while its line end has not come. Throws
  // what is wrong with it. A plain offset: an optional comes back through
  // memory, which held up every record.
  static constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);
  std::size_t next_record(std::size_t start);

  // Writes the whole records from `begin_` up to `end` and drops them.
  void hand_on(std::size_t end);

  Write write_;
  Flush flush_;
  // The held bytes, from the first cache line of `held_`.
  char* held() const;

  // Bytes read and not yet handed on, at [begin_, end_) of held(): reads go
  // straight behind them.
  std::unique_ptr<char[]> held_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string run_id_;
  std::uint64_t next_seq_ = 1;
  std::optional<sys::Fd> log_;
  std::optional<json::CompactLines> lines_;
  bool unfinished_ = false;  // the record at begin_ was read up to end_ and is unfinished
};

}  // namespace rudivedava::cli::assistant
