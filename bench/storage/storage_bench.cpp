// Cost of the storage path against the bare minimum it stands on.
//   save-and-references/1MiB, in turn within every round:
//     save               admission + budgeted writer with digest + ledger commit
//     plain              write + fsync + SHA-256 of the same bytes
//     plain synced       the same with the other syncs a save's durability
//                        rules require: the folder of the new file, and a
//                        journal line appended and flushed before and after
//   admission/N          storage::reserve with N entries in the ledger
//   ledger/read, /write  the ledger file's text of 100000 entries, both ways
//   admission-retention/32  storage::reserve whose delete-oldest pass
//                        verifies and deletes 32 small captures
// The run ends with the ratios save/plain synced (target <= 1.5: the same
// work with the same syncs), save/plain (one fsync, for reference) and
// admission/100000 over admission/1000 (target <= 2).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "common/ratio_reporter.hpp"
#include "storage/admission.hpp"
#include "storage/ledger.hpp"
#include "storage/manager.hpp"
#include "storage/policy.hpp"
#include "storage/writer.hpp"
#include "statefile/statefile.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using namespace rudivedava::storage;

namespace {

constexpr std::size_t kMiB = 1 << 20;

fs::path scratch_root() {
  static fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "rdv-bench-storage-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return root;
}

// A fresh state directory and capture folder per benchmark.
struct Scene {
  explicit Scene(const std::string& name) : state(scratch_root() / (name + "-state")), captures(scratch_root() / (name + "-out")) {
    fs::remove_all(state);
    fs::remove_all(captures);
    fs::create_directories(captures);
    ::setenv("RUDIVEDAVA_SESSION_DIR", state.c_str(), 1);
  }
  ~Scene() {
    std::error_code ec;
    fs::remove_all(state, ec);
    fs::remove_all(captures, ec);
  }
  fs::path state, captures;
  // Its own, so that nothing is kept from another benchmark.
  mutable Ledgers ledgers;
};

const std::string& payload() {
  static std::string bytes = [] {
    std::string b(kMiB, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
    return b;
  }();
  return bytes;
}

void write_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const std::string& bytes = payload();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) std::abort();
    done += static_cast<std::size_t>(w);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  benchmark::DoNotOptimize(md);
  ::fsync(fd);
  ::close(fd);
}

void append_line_and_sync(int fd) {
  static const std::string line(200, 'j');
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
  ::fsync(fd);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A save through storage and its two references in turn within every
// round (the disk's speed drifts a lot on a shared machine); medians.
void BM_SaveAndReferences(benchmark::State& state) {
  Scene save("save"), plain("plain"), synced("synced");
  StoragePolicy policy;
  policy.max_bytes = 1ull << 40;
  ::setenv("RUDIVEDAVA_SESSION_DIR", save.state.c_str(), 1);
  fs::create_directories(synced.state);
  const int log = ::open((synced.state / "journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int folder = ::open(synced.captures.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (log < 0 || folder < 0) std::abort();
  std::vector<double> through_storage, bare, bare_synced;
  std::size_t n = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      switch ((k + n) % 3) {
        case 0: benchmark::DoNotOptimize(save_bytes(save.ledgers, payload(), save.captures / fmt::format("f{}.raw", n), policy)); break;
        case 1: write_file(plain.captures / fmt::format("f{}.raw", n)); break;
        default:
          append_line_and_sync(log);  // the reservation
          write_file(synced.captures / fmt::format("f{}.raw", n));
          ::fsync(folder);            // the new file's name
          append_line_and_sync(log);  // the confirmation
          break;
      }
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      (k + n) % 3 == 0 ? through_storage.push_back(ms) : (k + n) % 3 == 1 ? bare.push_back(ms) : bare_synced.push_back(ms);
    }
    ++n;
  }
  ::close(log);
  ::close(folder);
  const double s = median(through_storage), p = median(bare), q = median(bare_synced);
  state.counters["save_ms"] = s;
  state.counters["plain_ms"] = p;
  state.counters["plain_synced_ms"] = q;
}

// Entries that need no file: finished, unleased, so only a full check (at
// most once a minute) would look at them.
Ledger seeded(std::size_t count) {
  Ledger l;
  l.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Entry e;
    e.id = fmt::format("{:032x}", i + 1);
    e.base = "/seeded/captures/2024-01-01";
    e.path = fmt::format("{}/camera-0001-{:08}.png", e.base, i);
    e.identity = Identity{1, i + 100, 1700000000000000000ull + i};
    e.created = 1700000000 + i;
    e.bytes = 4 << 20;
    e.sha256 = std::string(64, 'c');
    e.modified_ns = 1700000000000000000ull + i;
    l.entries.push_back(std::move(e));
  }
  return l;
}

void seed_ledger(const fs::path& state_dir, std::size_t count) {
  ensure_state_dir(state_dir);
  write_private(state_dir, kLedgerFile, serialize_ledger(seeded(count)), Durability::cached);
}

void BM_LedgerRead(benchmark::State& state) {
  const std::string text = serialize_ledger(seeded(100000));
  for (auto _ : state) {
    Ledger l = parse_ledger(text);
    benchmark::DoNotOptimize(l);
  }
}

void BM_LedgerWrite(benchmark::State& state) {
  const Ledger l = seeded(100000);
  for (auto _ : state) {
    std::string text = serialize_ledger(l);
    benchmark::DoNotOptimize(text);
  }
}

void BM_Admission(benchmark::State& state) {
  Scene scene(fmt::format("admit{}", state.range(0)));
  seed_ledger(scene.state, static_cast<std::size_t>(state.range(0)));
  StoragePolicy policy;
  policy.max_bytes = 1ull << 50;
  policy.max_files = 100000;
  // The first open of a process reads the whole ledger, and the first append
  // starts the journal; a running program is past both.
  reserve(scene.ledgers, scene.state, scene.captures / "warm.raw", policy, kMiB).abort();
  std::size_t n = 0;
  for (auto _ : state) {
    StorageWriter w = reserve(scene.ledgers, scene.state, scene.captures / fmt::format("a{}.raw", n++), policy, kMiB);
    state.PauseTiming();
    w.abort();  // keeps the ledger at its size
    state.ResumeTiming();
  }
}

// 32 finished captures of 4 KiB, journaled, that the next admission's pass
// must all delete.
void seed_victims(const Scene& scene, std::size_t round, std::size_t count) {
  std::string bytes(4096, 'v');
  Locked held = open_ledger(scene.ledgers, scene.state);
  for (std::size_t i = 0; i < count; ++i) {
    fs::path path = fs::canonical(scene.captures) / fmt::format("v{}-{}.raw", round, i);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    auto st = statefile::status(path, statefile::Follow::no);
    if (!st) std::abort();
    Entry e;
    e.id = reservation_nonce();
    e.path = path.native();
    e.base = path.parent_path().native();
    e.identity = Identity::from_metadata(*st);
    e.created = 1000 + i;
    e.bytes = bytes.size();
    e.sha256 = file_sha256(path);
    e.modified_ns = st->modified_ns;
    held.push(std::move(e));
  }
  append_journal(held);
}

void BM_AdmissionWithRetention(benchmark::State& state) {
  Scene scene("retain");
  const auto victims = static_cast<std::size_t>(state.range(0));
  StoragePolicy policy;
  policy.max_bytes = 1ull << 50;
  policy.max_files = 1;
  policy.on_full = "delete-oldest";
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    seed_victims(scene, n, victims);
    state.ResumeTiming();
    StorageWriter w = reserve(scene.ledgers, scene.state, scene.captures / fmt::format("r{}.raw", n++), policy, kMiB);
    state.PauseTiming();
    w.abort();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SaveAndReferences)->Name("save-and-references/1MiB")->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LedgerRead)->Name("ledger/read")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedgerWrite)->Name("ledger/write")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Admission)->Name("admission")->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AdmissionWithRetention)
    ->Name("admission-retention")
    ->Arg(32)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  const std::string save = "save-and-references/1MiB/iterations:60/real_time";
  r.print_value_ratio("save / plain with the same four syncs (1 MiB)", r.counter(save, "save_ms"),
                      r.counter(save, "plain_synced_ms"), "target <= 1.5");
  r.print_value_ratio("save / plain (1 MiB)", r.counter(save, "save_ms"), r.counter(save, "plain_ms"),
                      "for reference: one fsync, where a save's durability rules sync four times");
  r.print_ratio("admission, 100000 / 1000 entries", "admission/100000/real_time", "admission/1000/real_time",
                "target <= 2");
  std::error_code ec;
  fs::remove_all(scratch_root(), ec);
  benchmark::Shutdown();
  return 0;
}
