// Cost of the retained-workspace commands against the bare work they do.
//   removal/10000-files   remove_workspace of a workspace of 10,000 files
//                         (100 folders of 100 files of 10,000 bytes, 100 MB)
//                         through the task storage with its proof, against a
//                         descriptor-relative unlinkat walk of an identical
//                         tree (target <= 2x)
//   copy/1GiB             copy_workspace of a 1 GiB task.duckdb, against
//                         reading it in pieces of the copy's own size
//                         (1 MiB), writing them to a new file, computing
//                         their SHA-256 in one loop and syncing the new file
//                         once, as the copy syncs its output (target <=
//                         1.2x); the same loop without the fsync is shown
//                         beside, for what the sync costs
// Each iteration times ours and the reference alternately, on trees made
// outside the clock, so a change in the machine's load reaches both alike;
// one untimed round warms the disk, and its pending writes are flushed
// before each timed copy. The copies are compared by their medians.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "fixtures/ledgers.hpp"
#include "common/ratio_reporter.hpp"
#include "common/scratch.hpp"
#include "common/turns.hpp"
#include "statefile/statefile.hpp"
#include "storage/manager.hpp"
#include "storage_namespace/workspace.hpp"
#include "storage/policy.hpp"
#include "storage/state.hpp"
#include "storage/status.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kGiB = 1ull << 30;
// The piece copy_workspace reads and writes at a time.
constexpr std::size_t kCopyPiece = 1u << 20;

fs::path root() { return rdv_bench::scratch_root("task-storage"); }
fs::path state() { return root() / "state"; }

storage::Identity identity_of(const fs::path& p) {
  return storage::Identity::from_metadata(statefile::status(p, statefile::Follow::no).value());
}

void write_bytes(const fs::path& path, std::size_t size, char fill) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::string chunk(1 << 20, fill);
  for (std::size_t done = 0; done < size;) {
    std::size_t n = std::min(chunk.size(), size - done);
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) std::abort();
    done += n;
  }
  ::close(fd);
}

void make_tree(const fs::path& dir) {
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  const std::string bytes(10000, 'w');
  for (int d = 0; d < 100; ++d) {
    fs::path sub = dir / fmt::format("spill{:03}", d);
    ::mkdir(sub.c_str(), 0700);
    for (int f = 0; f < 100; ++f) {
      int fd = ::open((sub / fmt::format("{:03}.bin", f)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
      ::close(fd);
    }
  }
}

// Reserves a namespace folder as a program that runs tasks would have, and
// takes it over as `storage task-data` does.
storage::namespace_::RecoveredRef reserve_and_list(const fs::path& dir, std::uint64_t cap) {
  storage::Entry e;
  e.id = storage::reservation_nonce();
  e.path = dir.string();
  e.base = dir.parent_path().string();
  e.identity = identity_of(dir);
  e.created = 1;
  e.reserved = cap;
  e.changed = true;
  e.namespace_ = storage::NamespaceRecord{cap, storage::Phase::retained, false, identity_of(dir.parent_path())};
  {
    auto held = storage::open_ledger(rdv_fixtures::ledgers(), state());
    held.push(e);
    storage::append_journal(held);
  }
  for (auto& r : storage::namespace_::list_workspaces(rdv_fixtures::ledgers())) {
    if (r.id == e.id && r.recovered) return r.recovered;
  }
  std::abort();
}

void unlink_walk(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) std::abort();
  DIR* d = ::fdopendir(fd);
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* ent = ::readdir(d)) {
    std::string n = ent->d_name;
    if (n == "." || n == "..") continue;
    entries.emplace_back(n, ent->d_type == DT_DIR);
  }
  for (const auto& [n, dir] : entries) {
    if (dir) {
      unlink_walk(::dirfd(d), n.c_str());
    } else if (::unlinkat(::dirfd(d), n.c_str(), 0) != 0) {
      std::abort();
    }
  }
  ::closedir(d);
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) std::abort();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_Removal(benchmark::State& st) {
  const fs::path base = root() / "removal";
  fs::create_directories(base);
  ::chmod(base.c_str(), 0700);
  Clock::duration ours{}, reference{};
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const fs::path ns = base / fmt::format("ns{}", round);
    const fs::path plain = base / fmt::format("plain{}", round);
    make_tree(ns);
    make_tree(plain);
    auto recovered = reserve_and_list(ns, 200ull << 20);
    int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    st.ResumeTiming();
    for (int k = 0; k < 2; ++k) {
      const auto t0 = Clock::now();
      if ((k == 0) == (round % 2 == 0)) {
        storage::namespace_::remove_workspace(*recovered);
        ours += Clock::now() - t0;
      } else {
        unlink_walk(base_fd, plain.filename().c_str());
        reference += Clock::now() - t0;
      }
    }
    ::close(base_fd);
    ++round;
  }
  st.counters["ours_ms"] = ms(ours) / round;
  st.counters["reference_ms"] = ms(reference) / round;
  st.counters["ratio"] = ms(ours) / ms(reference);
}

void copy_plain(const fs::path& from, const fs::path& to, bool sync) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (in < 0 || out < 0) std::abort();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  static std::vector<char> piece(kCopyPiece);
  char* const buf = piece.data();
  for (;;) {
    ssize_t n = ::read(in, buf, piece.size());
    if (n < 0) std::abort();
    if (n == 0) break;
    if (::write(out, buf, static_cast<std::size_t>(n)) != n) std::abort();
    EVP_DigestUpdate(ctx, buf, static_cast<std::size_t>(n));
  }
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  benchmark::DoNotOptimize(digest);
  EVP_MD_CTX_free(ctx);
  if (sync && ::fsync(out) != 0) std::abort();
  ::close(in);
  ::close(out);
}

void BM_Copy(benchmark::State& st) {
  const fs::path base = root() / "copy";
  const fs::path ns = base / "ns";
  fs::create_directories(ns);
  ::chmod(base.c_str(), 0700);
  ::chmod(ns.c_str(), 0700);
  write_bytes(ns / storage::namespace_::kDatabaseFile, kGiB, 'd');
  storage::StoragePolicy roomy;
  roomy.max_bytes = 1ull << 40;
  storage::configure_policy(rdv_fixtures::ledgers(), roomy);
  auto recovered = reserve_and_list(ns, 2 * kGiB);
  // One untimed round first: the disk is still settling the removal's
  // files, and the first timed copy would pay for that alone.
  storage::namespace_::copy_workspace(*recovered, base / "warm-copy", roomy);
  copy_plain(ns / storage::namespace_::kDatabaseFile, base / "warm-plain", true);
  fs::remove_all(base / "warm-copy");
  fs::remove(base / "warm-plain");
  std::vector<double> ours, reference, synced;
  int round = 0;
  for (auto _ : st) {
    const fs::path copy = base / fmt::format("copy{}", round);
    const fs::path plain = base / fmt::format("plain{}", round);
    const fs::path plain_synced = base / fmt::format("synced{}", round);
    for (int k = 0; k < 3; ++k) {
      const int which = (k + round) % 3;
      // Each copy starts with nothing left to write back: otherwise the one
      // after the unsynced loop, or after the removal's files, pays for them.
      ::sync();
      const auto t0 = Clock::now();
      if (which == 0) {
        storage::namespace_::copy_workspace(*recovered, copy, roomy);
        ours.push_back(ms(Clock::now() - t0));
      } else if (which == 1) {
        copy_plain(ns / storage::namespace_::kDatabaseFile, plain, false);
        reference.push_back(ms(Clock::now() - t0));
      } else {
        copy_plain(ns / storage::namespace_::kDatabaseFile, plain_synced, true);
        synced.push_back(ms(Clock::now() - t0));
      }
    }
    st.PauseTiming();
    fs::remove_all(copy);
    fs::remove(plain);
    fs::remove(plain_synced);
    st.ResumeTiming();
    ++round;
  }
  using rdv_bench::median_of;
  rdv_bench::report_medians(st, median_of(ours), median_of(synced));
  st.counters["reference_unsynced_ms"] = median_of(reference);
  st.counters["ratio_unsynced"] = median_of(ours) / median_of(reference);
}

BENCHMARK(BM_Removal)->Name("removal/10000-files")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Copy)->Name("copy/1GiB")->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  root();
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("workspace removal with proof / unlinkat walk (10,000 files, 100 MB)",
                         "removal/10000-files/iterations:3/real_time", "target <= 2");
  r.print_measured_ratio("workspace copy / 1 MiB read-write-SHA-256 loop with one fsync (1 GiB)",
                         "copy/1GiB/iterations:5/real_time", "target <= 1.2");
  r.print_counter_ratio("workspace copy / the same loop without its fsync (1 GiB)", "copy/1GiB/iterations:5/real_time",
                        "ratio_unsynced", "for reference: a loop that never syncs, where the copy syncs its output");
  benchmark::Shutdown();
  return 0;
}
