#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "dataset/saved.hpp"
#include "error/error.hpp"
#include "scrub/scrub.hpp"
#include "json/json.hpp"
#include "engine/worker/worker.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/worker_reply.hpp"
#include "sys/fd.hpp"
#include "types/types.hpp"

namespace rudivedava::engine {

namespace {

// Lines of standard input, one at a time, each at most kMaxCommandLine
// bytes with its line feed.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line feed; none at the end of input.
  std::optional<std::string> next() {
    while (true) {
      auto lf = pending_.find('\n', scanned_);
      if (lf != std::string::npos) {
        if (lf + 1 > kMaxCommandLine) throw Error("worker command exceeds 1 MiB");
        std::string line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = pending_.size();
      if (pending_.size() > kMaxCommandLine) throw Error("worker command exceeds 1 MiB");
      if (ended_ || fill() == 0) {
        ended_ = true;
        if (pending_.empty()) return std::nullopt;
        throw Error("worker command exceeds 1 MiB");
      }
    }
  }

  // Whether the input has ended, asked without waiting: what has come
  // meanwhile is kept for next().
  bool ended_now() {
    if (ended_) return true;
    pollfd p{fd_, POLLIN, 0};
    if (sys::restart_interrupted([&] { return ::poll(&p, 1, 0); }) <= 0) return false;
    if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    // Room is kept for one byte beyond a line; next() refuses more.
    if (pending_.size() > kMaxCommandLine) return (p.revents & POLLHUP) != 0;
    try {
      ended_ = fill() == 0;
    } catch (const Error&) {
      // next() meets the same failure and ends the loop with it.
      return false;
    }
    return ended_;
  }

 private:
  // One read onto the pending bytes; 0 at the end of input.
  std::size_t fill() {
    char buf[65536];
    // Never more than one byte beyond the limit is held for a line.
    std::size_t want = std::min(sizeof buf, kMaxCommandLine + 1 - pending_.size());
    const ssize_t n = sys::restart_interrupted([&] { return ::read(fd_, buf, want); });
    if (n < 0) throw Error::os(errno, "read worker command");
    pending_.append(buf, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }

  int fd_;
  std::string pending_;
  std::size_t scanned_ = 0;
  bool ended_ = false;
};

// Whether the session that started this worker is gone: its end of the
// input closed, or this process handed to another parent. Asked while an
// operation runs, since the loop reads no line then.
class SessionWatch {
 public:
  explicit SessionWatch(LineReader& input) : input_(input), parent_(::getppid()) {}
  bool gone() { return ::getppid() != parent_ || input_.ended_now(); }

 private:
  LineReader& input_;
  const pid_t parent_;
};

// What the parent already holds from earlier replies.
struct LastSent {
  std::vector<genicam::FeatureInfo> features;
  session::CameraHistoryStatus history;
  session::log::LogList logs;
};

struct Refresh {
  std::optional<std::string> efficiency;
  bool full = false;
};

Refresh read_refresh(const json::Value& v) {
  Refresh r;
  auto efficiency = [&](const json::Value& e) {
    if (e.is_null()) return;
    if (!e.is_string()) throw Error(fmt::format("invalid type: {}, expected a string for `efficiency`", e.type_name()));
    r.efficiency = e.get<std::string>();
  };
  auto full = [&](const json::Value& f) {
    if (!f.is_boolean()) throw Error(fmt::format("invalid type: {}, expected a boolean for `full`", f.type_name()));
    r.full = f.get<bool>();
  };
  if (v.is_array()) {
    if (v.size() > 2) throw Error(fmt::format("invalid length {}, expected at most 2 elements", v.size()));
    if (v.size() > 0) efficiency(v[0]);
    if (v.size() > 1) full(v[1]);
    return r;
  }
  if (!v.is_object()) throw Error(fmt::format("invalid type: {}, expected struct Refresh", v.type_name()));
  for (const auto& [key, value] : v.items()) {
    if (key == "efficiency") efficiency(value);
    else if (key == "full") full(value);
    else throw Error(fmt::format("unknown field `{}`, expected `efficiency` or `full`", key));
  }
  return r;
}

// None for a line that carries no operation (a refresh, a status).
using LineOutcome = std::optional<Result<json::Value>>;

// How often a running operation looks whether its session is still there.
constexpr auto kSessionWatch = std::chrono::milliseconds(100);

// The line came over a pipe: the worker checks it here, once, and the
// engine runs the checked operation as it is. A session that goes away
// meanwhile interrupts the operation as a shutdown does (the file in hand
// is finished, no frame more is taken) and sets `orphaned`.
LineOutcome run_operation(const WorkerHandle& worker, session::SessionCommand op, SessionWatch& session,
                          bool& orphaned) {
  if (op.is<session::Status>()) return std::nullopt;
  auto checked = session::CheckedCommand::check(std::move(op), worker->families);
  if (!checked) return unexpected(std::move(checked).error());
  if (worker->interrupt.load()) return unexpected(session::shutting_down());
  auto reply = std::make_shared<std::promise<Outcome>>();
  auto answer = reply->get_future();
  if (!worker->commands.push(Request{std::move(*checked), std::move(reply)}))
    return unexpected(Error("sending on a closed channel").context("camera command queue is full or closed"));
  while (!orphaned && answer.wait_for(kSessionWatch) != std::future_status::ready) {
    if (session.gone()) {
      orphaned = true;
      worker.interrupt();
    }
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return unexpected(Error("camera worker stopped"));
  }
}

// The reply line for one handled line, its result taken; brings `last` up
// to date.
std::string reply_line(const WorkerHandle& worker, LineOutcome& outcome, LastSent& last) {
  session::ParentReply reply;
  session::SessionSnapshot copy = read_shared(worker);
  reply.ok = !(outcome && !*outcome);
  if (outcome && *outcome) reply.result = std::move(**outcome);
  if (!reply.ok) {
    reply.error = outcome->error().text();
    if (auto code = types::error_transport_code(outcome->error())) reply.code = std::string(*code);
    // Beside the category word, which is all the parent's reading needs,
    // the codes let the session decide by code as the worker would.
    for (auto name : outcome->error().code_names()) reply.codes.emplace_back(name);
  }
  if (scrub::count() > 0) {
    if (reply.error) reply.error = scrub::scrubbed(*reply.error);
    if (copy.last_error) copy.last_error = scrub::scrubbed(*copy.last_error);
    std::vector<session::log::LogEntry> logs = copy.logs;
    for (auto& e : logs) e.message = scrub::scrubbed(e.message);
    copy.logs = std::move(logs);
  }

  reply.kept.features = *copy.features == last.features;
  if (reply.kept.features)
    copy.features = std::make_shared<const std::vector<genicam::FeatureInfo>>();
  else
    last.features = *copy.features;
  reply.kept.history = copy.history == last.history;
  if (reply.kept.history)
    copy.history = session::CameraHistoryStatus{};
  else
    last.history = copy.history;
  std::size_t k = std::min(copy.logs.size(), last.logs.size());
  for (; k > 0; --k)
    if (std::equal(copy.logs.begin(), copy.logs.begin() + static_cast<std::ptrdiff_t>(k),
                   last.logs.end() - static_cast<std::ptrdiff_t>(k)))
      break;
  last.logs = copy.logs;
  copy.logs.erase_front(k);
  reply.kept.logs = k;
  reply.snapshot = std::move(copy);

  dataset::SavedBatch batch;
  auto [items, lost] = worker->saved.take();
  batch.items = std::move(items);
  batch.lost = lost;
  if (!batch.empty()) {
    std::shared_lock lock(worker->snapshot_lock);
    if (worker->snapshot.connected) batch.camera = dataset::SavedCamera::from(*worker->snapshot.connected);
    reply.saved = std::move(batch);
  }
  return reply.line();
}

}  // namespace

void command_loop(const WorkerHandle& worker, int in, int out, const EfficiencyHook& efficiency) {
  LineReader reader(in);
  SessionWatch session(reader);
  LastSent last;
  bool orphaned = false;
  while (auto line = reader.next()) {
    std::optional<json::Value> doc;
    try {
      doc = json::parse(*line);
    } catch (const Error&) {
      // Not a control line; decoding it as an operation says why.
    }
    if (doc && doc->is_object()) {
      auto shutdown = doc->find("shutdown");
      if (shutdown != doc->end() && shutdown->is_boolean() && shutdown->get<bool>()) return;
    }
    LineOutcome outcome;
    if (doc && doc->is_object() && doc->contains("refresh")) {
      Refresh r = read_refresh((*doc)["refresh"]);
      if (r.efficiency && efficiency) efficiency(*r.efficiency);
      if (r.full) last = LastSent{};
    } else if (doc && doc->is_object() && doc->contains("facts")) {
      outcome = run_operation(worker, session::SessionCommand(session::ConnectLine::read(json::In(*doc))), session,
                              orphaned);
    } else {
      outcome = run_operation(worker, session::SessionCommand::from_json_slice(*line), session, orphaned);
    }
    // Nobody is left to read the reply: the worker ends as at the end of
    // its input, and the saved files' records go with the reply.
    if (orphaned) return;
    sys::write_all(out, reply_line(worker, outcome, last));
  }
}

}  // namespace rudivedava::engine
