#include "session/handle.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>

#include "camera/failures.hpp"
#include "camera/selector.hpp"
#include "engine/capture.hpp"
#include "error/error.hpp"
#include "media/url.hpp"
#include "runtime/threads.hpp"
#include "scheduling/time.hpp"
#include "session/coordinator.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/handlers.hpp"
#include "session_protocol/replies.hpp"
#include "setup/match.hpp"
#include "setup/store.hpp"
#include "transport/gige/family.hpp"

namespace rudivedava::session {

using namespace std::chrono_literals;

// Every command runs on a thread of its own, one of the process's threads.
// A thread whose command has ended waits a while for the next one, so that
// a command usually starts on a warm thread: starting a new one costs more
// than a whole exchange with a camera worker. The threads are never joined
// by their session (the last holder of a session may be one of them): each
// keeps the pool alive, and the process's set joins whatever still runs
// when it stops.
class CommandThreads : public std::enable_shared_from_this<CommandThreads> {
 public:
  using Task = std::function<void(std::stop_token)>;

  explicit CommandThreads(runtime::Threads& threads) : threads_(threads) {}

  // Hands the task to a waiting thread, or starts one for it.
  void run(Task task) {
    {
      std::lock_guard lock(mutex_);
      if (idle_ > waiting_.size()) {
        waiting_.push_back(std::move(task));
        handed_.notify_one();
        return;
      }
    }
    threads_.start("rudivedava-command", [self = shared_from_this(), task = std::move(task)](std::stop_token stop) mutable {
      self->serve(std::move(task), stop);
    });
  }

 private:
  static constexpr auto kIdle = std::chrono::seconds(2);

  void serve(Task task, const std::stop_token& stop) {
    for (;;) {
      task(stop);
      task = nullptr;  // what the command held (its session among it) goes now, not at the next one
      std::unique_lock lock(mutex_);
      ++idle_;
      // A task handed over is taken even when stopping: it ends at once
      // with the shutdown message, so no caller is left without a reply.
      const bool handed = handed_.wait_for(lock, stop, kIdle, [&] { return !waiting_.empty(); });
      --idle_;
      if (!handed) return;
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  runtime::Threads& threads_;
  std::mutex mutex_;
  std::condition_variable_any handed_;
  std::deque<Task> waiting_;
  std::size_t idle_ = 0;
};

// Where an operation's reply goes: its promise, or the caller's function,
// which hears of an operation dropped unanswered as well.
struct ReplyTo {
  std::promise<json::Value> promise;
  std::function<void(Result<json::Value>)> answered;
  bool given = false;
  ReplyTo() = default;
  explicit ReplyTo(std::function<void(Result<json::Value>)> to) : answered(std::move(to)) {}
  ReplyTo(ReplyTo&& other) noexcept
      : promise(std::move(other.promise)), answered(std::exchange(other.answered, nullptr)), given(other.given) {}
  ReplyTo& operator=(ReplyTo&& other) noexcept {
    promise = std::move(other.promise);
    answered = std::exchange(other.answered, nullptr);
    given = other.given;
    return *this;
  }
  ~ReplyTo() {
    if (answered && !given) answered(unexpected(shutting_down()));
  }
  void give(std::optional<json::Value> value, const std::optional<Error>& failure) {
    given = true;
    if (answered) {
      if (failure) answered(unexpected(*failure));
      else answered(std::move(*value));
    } else if (failure) {
      promise.set_exception(std::make_exception_ptr(*failure));
    } else {
      promise.set_value(std::move(*value));
    }
  }
};

namespace {

// One unit of the session's admission limit, given back when released.
class QueueSlot {
 public:
  QueueSlot(std::shared_ptr<Coordinator> c, bool inspection) : coordinator_(std::move(c)), inspection_(inspection) {}
  QueueSlot(QueueSlot&& o) noexcept : coordinator_(std::move(o.coordinator_)), inspection_(o.inspection_) {}
  QueueSlot& operator=(QueueSlot&&) = delete;
  ~QueueSlot() { reset(); }
  void reset() {
    if (!coordinator_) return;
    (inspection_ ? coordinator_->waiting_inspections : coordinator_->pending_commands).fetch_sub(1);
    coordinator_.reset();
  }

 private:
  std::shared_ptr<Coordinator> coordinator_;
  bool inspection_ = false;
};

// Everything a command thread takes over. Members are declared in reverse
// of their release order: a dropped command gives back its unit first, then
// its turn, then fails its record, and closes the reply channel last.
struct QueuedCommand {
  explicit QueuedCommand(CheckedCommand checked) : command(std::move(checked)) {}

  ReplyTo reply;
  SessionActor actor;
  bool inspection = false;
  ActivityOrigin origin = ActivityOrigin::client;
  std::optional<std::string> camera;
  CheckedCommand command;
  SessionHandle handle;
  std::optional<activity::ActivityTicket> ticket;
  std::shared_ptr<EarlyStop> stop;  // a capture's own, asked by its client
  std::optional<CommandTurn> turn;
  std::optional<QueueSlot> slot;
};

// Operations about one camera go to the active one when none is asked for.
bool takes_active_camera(Scope scope) { return scope == Scope::camera; }

std::string error_text(const Error& e) { return e.text(); }

// A setup named by apply_setup or setup_diff is loaded from the store
// here, so the worker always receives the setup itself.
SessionCommand with_named_setup(const SessionCommand& command) {
  if (command.is<ApplySetup>()) {
    ApplySetup a = command.as<ApplySetup>();
    a.setup = setup::resolve_setup(a.name, a.setup, a.digest, setup::Store::session());
    a.name.reset();
    return SessionCommand(std::move(a));
  }
  if (command.is<SetupDiff>()) {
    SetupDiff d = command.as<SetupDiff>();
    d.setup = setup::resolve_setup(d.name, d.setup, std::nullopt, setup::Store::session());
    d.name.reset();
    return SessionCommand(std::move(d));
  }
  return command;
}

void run_command(QueuedCommand& q, const std::stop_token& stop) {
  if (q.turn) {
    // A capture whose client asks it to stop while it waits leaves at once.
    if (q.stop) q.stop->attach([&turn = *q.turn] { turn.wake(); });
    q.turn->wait(stop, q.stop.get());
    if (q.stop) q.stop->detach();
  }
  auto& c = *q.handle.coordinator;
  if (q.ticket) c.activity->mark_running(q.ticket->id());
  std::optional<json::Value> value;
  std::optional<Error> failure;
  if (c.stopping.load() || stop.stop_requested()) {
    failure = shutting_down();
  } else if (q.stop && q.stop->requested()) {
    // As the worker answers a capture stopped before its first frame.
    failure = Error(engine::capture_interrupted_code, "capture interrupted");
  } else {
    try {
      value = q.handle.execute(q.camera, with_named_setup(q.command.command()), q.origin, q.actor, q.stop.get());
    } catch (const Error& e) {
      failure = e;
    } catch (const std::exception& e) {
      failure = Error(e.what());
    }
  }
  // A feature the camera lacks fails its request and is no fault of the camera.
  if (!q.inspection && !(failure && failure->has(camera::absent_feature_code))) {
    if (failure)
      q.handle.record_failure(*failure, q.command->word(), q.camera);
    else
      q.handle.record_success(q.command->word(), q.camera);
  }
  if (q.ticket) {
    if (failure)
      q.ticket->finish(*failure);
    else
      q.ticket->finish(*value);
  }
  if (c.stopping.load())
    c.activity->cancel_jobs(std::nullopt, std::nullopt, "session stopped before schedule completed");
  q.reply.give(std::move(value), failure);
  q.turn.reset();
  q.slot.reset();
  q.ticket.reset();
}

}  // namespace

json::Value connect_camera(const SessionHandle& handle, const SessionCommand& command);
json::Value disconnect_camera(const SessionHandle& handle, const std::optional<std::string>& camera,
                              const SessionCommand& command);
json::Value select_camera(const SessionHandle& handle, const SessionCommand& command);
json::Value forward_to_worker(const SessionHandle& handle, const std::optional<std::string>& camera,
                              const SessionCommand& command, EarlyStop* stop);
json::Value camera_status(const SessionHandle& handle, const std::optional<std::string>& camera);
json::Value discover_cameras(const SessionHandle& handle, const SessionCommand& command);
json::Value inspect_camera(const SessionHandle& handle, const std::optional<std::string>& camera,
                           const SessionCommand& command);
void stop_workers(const SessionHandle& handle);
json::Value run_dataset(const SessionHandle& handle, const SessionCommand& command);
void status_refresh_loop(const std::weak_ptr<Coordinator>& weak, const std::shared_ptr<RefreshSignal>& signal,
                         const std::stop_token& stop);

// ---- turns --------------------------------------------------------------------------

CommandTurn::~CommandTurn() {
  if (!order_) return;
  std::lock_guard lock(order_->mutex);
  for (auto it = order_->queue.begin(); it != order_->queue.end(); ++it)
    if (*it == ticket_) {
      order_->queue.erase(it);
      break;
    }
  order_->turn_changed.notify_all();
}

void CommandTurn::wait(const std::stop_token& stop, const EarlyStop* early) const {
  // Registered before the lock is taken: a stop already asked runs the
  // callback at once, and it takes the lock itself.
  std::stop_callback woken(stop, [this] { wake(); });
  std::unique_lock lock(order_->mutex);
  order_->turn_changed.wait(lock, [&] {
    return stop.stop_requested() || (early != nullptr && early->requested()) ||
           (!order_->queue.empty() && order_->queue.front() == ticket_);
  });
}

void CommandTurn::wake() const {
  std::lock_guard lock(order_->mutex);
  order_->turn_changed.notify_all();
}

// ---- coordinator ----------------------------------------------------------------------

void Coordinator::touch() {
  auto now = std::chrono::steady_clock::now();
  std::uint64_t ms = now < started ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  last_activity_ms.store(ms + 1);
  if (cadence.load() == 1 && refresh_signal->running.load()) refresh_signal->notify();
}

void SessionHandle::attach_analytics(std::shared_ptr<SessionAnalytics> store) const {
  std::lock_guard lock(coordinator->analytics_mutex);
  coordinator->analytics = std::move(store);
}

std::shared_ptr<SessionAnalytics> SessionHandle::analytics() const {
  std::lock_guard lock(coordinator->analytics_mutex);
  return coordinator->analytics;
}

void SessionHandle::mark_active() const { coordinator->touch(); }

SessionHandle SessionHandle::create(camera::SourceFamilies families, std::shared_ptr<const media::Programs> programs,
                                    runtime::Threads& threads, runtime::Settings& settings,
                                    resources::Monitor& resources, storage::Ledgers& ledgers, Executor executor) {
  if (!programs) throw Error("a session needs its process's FFmpeg programs");
  SessionHandle h;
  h.coordinator = std::make_shared<Coordinator>(settings, resources, ledgers);
  h.coordinator->commands = std::make_shared<CommandThreads>(threads);
  h.coordinator->families = std::move(families);
  h.coordinator->programs = std::move(programs);
  h.coordinator->started = std::chrono::steady_clock::now();
  h.coordinator->executor = executor ? std::move(executor) : Executor(execute_default);
  h.coordinator->activity->on_change([signal = h.coordinator->change_signal] { signal->notify(); });
  const std::shared_ptr<RefreshSignal>& signal = h.coordinator->refresh_signal;
  signal->running.store(true);
  try {
    threads.start("rudivedava-status", [weak = std::weak_ptr<Coordinator>(h.coordinator), signal](std::stop_token stop) {
      status_refresh_loop(weak, signal, stop);
    });
  } catch (const Error& e) {
    signal->running.store(false);
    std::fprintf(stderr, "rudivedava: status refresh unavailable: %s\n", e.text().c_str());
  }
  return h;
}

void SessionHandle::shutdown() const {
  auto& c = *coordinator;
  if (c.stopping.exchange(true)) {
    std::unique_lock lock(c.finished_mutex);
    c.finished_changed.wait_for(lock, 30s, [&] { return c.finished; });
    return;
  }
  struct Finished {
    Coordinator& c;
    ~Finished() {
      {
        std::lock_guard lock(c.finished_mutex);
        c.finished = true;
      }
      c.finished_changed.notify_all();
      c.change_signal->notify();
    }
  } finished{c};
  c.closing.request_stop();
  c.change_signal->notify();
  c.activity->close();
  c.activity->cancel_jobs(std::nullopt, std::nullopt, "session stopped before schedule completed");
  c.refresh_signal->notify();
  stop_workers(*this);
}

bool SessionHandle::stopping() const { return coordinator->stopping.load(); }

void SessionHandle::wait_until_shut_down() const {
  auto& c = *coordinator;
  std::unique_lock lock(c.finished_mutex);
  c.finished_changed.wait(lock, [&] { return c.finished; });
}

SessionSnapshot SessionHandle::stored() const { return stored_view(std::nullopt); }

SessionSnapshot SessionHandle::stored_view(const std::optional<std::string>& camera) const {
  if (!coordinator->refresh_signal->running.load()) {
    refresh_workers(*this);
    publish();
  }
  SessionSnapshot copy;
  {
    std::shared_lock lock(coordinator->snapshot_lock);
    copy = coordinator->snapshot;
  }
  return viewed(std::move(copy), camera);
}

SessionSnapshot SessionHandle::built_view(const std::optional<std::string>& camera) const {
  return viewed(build_snapshot(), camera);
}

SessionSnapshot SessionHandle::viewed(SessionSnapshot s, const std::optional<std::string>& camera) const {
  if (camera) {
    (void)worker_for(camera);
    // As `status` through a camera: its fields lifted to the top, the
    // session's own (the active camera among them) left as they are.
    std::optional<std::string> active = std::move(s.active_camera);
    s.select_view(camera_key(*camera));
    s.active_camera = std::move(active);
  }
  redact_camera_ids(s);
  return s;
}

std::optional<std::string> SessionHandle::active_camera() const {
  std::shared_lock lock(coordinator->snapshot_lock);
  return coordinator->snapshot.active_camera;
}

std::uint64_t SessionHandle::activity_revision() const { return coordinator->activity->revision(); }

SessionSnapshot SessionHandle::snapshot() const {
  coordinator->touch();
  return built_view(std::nullopt);
}

std::string SessionHandle::camera_key(std::string_view name) const {
  std::shared_lock lock(coordinator->snapshot_lock);
  const auto& s = coordinator->snapshot;
  for (const auto& cam : s.cameras)
    if (cam.info.id == name) return std::string(name);
  if (s.connected && s.connected->id == name) return std::string(name);
  for (const auto& d : s.devices)
    if (d.id == name) return std::string(name);
  // A redacted id, as the session shows it, names the camera it stands for.
  if (name.find(media::kRedacted) != std::string_view::npos) {
    auto shown = [&](const types::CameraInfo& i) { return media::redact_url(i.id) == name; };
    for (const auto& cam : s.cameras)
      if (shown(cam.info)) return cam.info.id;
    if (s.connected && shown(*s.connected)) return s.connected->id;
    for (const auto& d : s.devices)
      if (shown(d)) return d.id;
  }
  // "gige:A.B.C.D" names the camera at that address as the bare address does,
  // so a session recognises a GigE camera it already holds however it is
  // written (opening it again would find it controlled by our own worker).
  const std::optional<std::string_view> gige = transport::gige::address_of(name);
  const auto& families = coordinator->families;
  auto names = [&](const types::CameraInfo& i) {
    if (i.serial == name || (i.address && *i.address == name)) return true;
    return gige && i.address && *i.address == *gige && families.describe(i).capabilities.network_scan;
  };
  for (const auto& cam : s.cameras)
    if (names(cam.info)) return cam.info.id;
  if (s.connected && names(*s.connected)) return s.connected->id;
  for (const auto& d : s.devices)
    if (names(d)) return d.id;
  return std::string(name);
}

json::Value SessionHandle::execute(const std::optional<std::string>& camera, const SessionCommand& command,
                                   ActivityOrigin origin, const SessionActor& actor, EarlyStop* stop) const {
  return coordinator->executor(*this, camera, command, origin, actor, stop);
}

void SessionHandle::record_failure(const Error& error, std::string_view operation,
                                   const std::optional<std::string>& camera) const {
  auto& c = *coordinator;
  std::string message = activity::redact_text(error_text(error));
  {
    std::unique_lock lock(c.snapshot_lock);
    c.snapshot.last_error = message;
    c.failed_operation = Coordinator::FailedOperation{std::string(operation), camera, message};
    c.changes->fetch_add(1);
  }
  {
    std::lock_guard lock(c.log_mutex);
    c.log.append_own("error", std::move(message));
  }
  c.change_signal->notify();
}

void SessionHandle::record_success(std::string_view operation, const std::optional<std::string>& camera) const {
  auto& c = *coordinator;
  {
    std::unique_lock lock(c.snapshot_lock);
    const auto& failed = c.failed_operation;
    if (!failed || failed->word != operation || failed->camera != camera) return;
    if (c.snapshot.last_error == failed->message) c.snapshot.last_error.reset();
    c.failed_operation.reset();
    c.changes->fetch_add(1);
  }
  c.change_signal->notify();
}

// ---- admission --------------------------------------------------------------------------

CheckedCommand SessionHandle::check(SessionCommand command) const {
  return CheckedCommand::check(std::move(command), coordinator->families).value();
}

std::future<json::Value> SessionHandle::submit_target(std::optional<std::string> target, CheckedCommand command,
                                                      ActivityOrigin origin, SessionActor actor,
                                                      std::shared_ptr<EarlyStop> stop) const {
  ReplyTo reply;
  std::future<json::Value> receiver = reply.promise.get_future();
  enqueue(std::move(target), std::move(command), origin, std::move(actor), std::move(stop), std::move(reply));
  return receiver;
}

void SessionHandle::submit_target_then(std::optional<std::string> target, CheckedCommand command, ActivityOrigin origin,
                                       SessionActor actor, std::function<void(Result<json::Value>)> done) const {
  enqueue(std::move(target), std::move(command), origin, std::move(actor), nullptr, ReplyTo(std::move(done)));
}

void SessionHandle::enqueue(std::optional<std::string> target, CheckedCommand checked, ActivityOrigin origin,
                            SessionActor actor, std::shared_ptr<EarlyStop> stop, ReplyTo reply) const {
  // Refused before it is queued: thrown, and the reply is never given.
  reply.given = true;
  auto& c = *coordinator;
  // Checked before it came here; the queue and the command thread take it as it is.
  auto queued = std::make_unique<QueuedCommand>(std::move(checked));
  const SessionCommand& command = queued->command.command();
  actor.validate();
  if (target) camera::validate_selector_shape(c.families, *target);
  if (c.stopping.load()) throw shutting_down();
  const Scope scope = command.row().traits.scope;
  if (command.is<Status>() || command.is<Activity>()) {
    std::optional<json::Value> value;
    std::optional<Error> failure;
    try {
      value = execute(target, command, origin, actor);
    } catch (const Error& e) {
      failure = e;
    }
    reply.give(std::move(value), failure);
    return;
  }
  if (command.is<Grab>()) throw Error("grab is reserved for camera workers; use frame to inspect a camera");

  const bool inspection = command.is<Frame>();
  if (inspection) {
    if (c.waiting_inspections.fetch_add(1) >= 8) {
      c.waiting_inspections.fetch_sub(1);
      throw Error("too many frame inspections are waiting; retry when one returns");
    }
  } else if (c.pending_commands.fetch_add(1) > 31) {
    c.pending_commands.fetch_sub(1);
    throw Error("camera command queue is full");
  }
  queued->slot.emplace(coordinator, inspection);

  std::optional<std::string> camera = std::move(target);
  if (!camera && takes_active_camera(scope)) camera = active_camera();
  if (camera) camera = camera_key(*camera);

  // The order an operation waits its turn in: the session's own, the
  // camera it names or goes to, or none for the dataset's.
  std::optional<std::optional<std::string>> order_key;
  const std::optional<std::string_view> named = command.named_camera();
  if (scope == Scope::dataset) {
  } else if (scope == Scope::session) {
    order_key.emplace();
  } else if (named) {
    order_key.emplace(camera_key(*named));
  } else if (camera) {
    order_key.emplace(*camera);
  }
  if (order_key) {
    std::lock_guard lock(c.orders_mutex);
    std::erase_if(c.orders, [](const auto& entry) { return entry.second.expired(); });
    auto order = c.orders[*order_key].lock();
    if (!order) {
      order = std::make_shared<CommandOrder>();
      c.orders[*order_key] = order;
    }
    std::lock_guard order_lock(order->mutex);
    std::uint64_t ticket = order->next_ticket++;
    order->queue.push_back(ticket);
    queued->turn.emplace(order, ticket);
  }

  if (auto label = command.label()) {
    std::optional<std::string> recorded_camera = named ? std::optional<std::string>(*named) : camera;
    if (recorded_camera) recorded_camera = activity::truncate(activity::redact_text(*recorded_camera), activity::kTextLimit);
    std::optional<std::string> feature;
    if (label->feature) feature = activity::truncate(*label->feature, activity::kFeatureLimit);
    SessionActor recorded = actor;
    recorded.name = activity::truncate(activity::redact_text(recorded.name), activity::kActorNameLimit);
    queued->ticket.emplace(c.activity->begin(origin, std::move(recorded), label->operation, std::move(recorded_camera),
                                             std::move(feature),
                                             activity::truncate(activity::redact_text(label->label), activity::kTextLimit)));
  }

  queued->handle = *this;
  if (command.is<Capture>()) queued->stop = std::move(stop);
  queued->camera = std::move(camera);
  queued->origin = origin;
  queued->inspection = inspection;
  queued->actor = std::move(actor);
  queued->reply = std::move(reply);
  // Queued: from here an operation dropped unanswered is said so.
  queued->reply.given = false;
  std::shared_ptr<QueuedCommand> shared(std::move(queued));
  try {
    c.commands->run([shared](std::stop_token stop) { run_command(*shared, stop); });
  } catch (const Error& e) {
    shared->reply.given = true;  // not queued after all: thrown instead
    throw e.context("start camera command thread");
  }
}

std::future<json::Value> SessionHandle::submit_to_as(std::string_view camera, SessionCommand command,
                                                     ActivityOrigin origin, SessionActor actor) const {
  return submit_target(std::string(camera), check(std::move(command)), origin, std::move(actor));
}

json::Value wait_reply(std::future<json::Value>& reply) {
  try {
    return reply.get();
  } catch (const std::future_error&) {
    throw Error("coordinator stopped");
  }
}

json::Value SessionHandle::request_to_as(std::string_view camera, SessionCommand command, ActivityOrigin origin,
                                         SessionActor actor) const {
  auto reply = submit_to_as(camera, std::move(command), origin, std::move(actor));
  return wait_reply(reply);
}

json::Value SessionHandle::request_as(SessionCommand command, ActivityOrigin origin, SessionActor actor) const {
  auto reply = submit_target(std::nullopt, check(std::move(command)), origin, std::move(actor));
  return wait_reply(reply);
}

json::Value SessionHandle::request(SessionCommand command) const {
  return request_as(std::move(command), ActivityOrigin::client, SessionActor::process(ProcessRole::command_line));
}

// ---- the session's own answers ---------------------------------------------------------------

namespace {

// What the session's handlers are called with.
struct Handled {
  const SessionHandle& handle;
  const std::optional<std::string>& camera;
  ActivityOrigin origin;
  const SessionActor& actor;
  EarlyStop* stop;
};

json::Value activity_answer(const Handled& call, const SessionCommand&, const Activity& a) {
  auto& c = *call.handle.coordinator;
  if (a.after) {
    c.touch();
    c.activity->wait_newer(*a.after, std::chrono::milliseconds(a.timeout_ms));
  }
  c.touch();
  auto [records, revision] = c.activity->list();
  // Nothing new because the session is going away: a waiting client must
  // be able to tell that from a quiet time-out.
  const bool shutting_down = a.after && revision == *a.after && c.activity->closed();
  return activity_reply(revision, records, shutting_down);
}

// What the session does itself; every other operation goes to the worker
// of its camera.
constexpr auto kSessionHandlers = handlers(
    on<Status>([](const Handled& call, const SessionCommand&, const Status&) { return camera_status(call.handle, call.camera); }),
    on<Activity>(activity_answer),
    on<Connect>([](const Handled& call, const SessionCommand& c, const Connect&) { return connect_camera(call.handle, c); }),
    on<Select>([](const Handled& call, const SessionCommand& c, const Select&) { return select_camera(call.handle, c); }),
    on<Disconnect>([](const Handled& call, const SessionCommand& c, const Disconnect&) {
      return disconnect_camera(call.handle, call.camera, c);
    }),
    on<Discover>([](const Handled& call, const SessionCommand& c, const Discover&) { return discover_cameras(call.handle, c); }),
    on<NetworkScan>([](const Handled& call, const SessionCommand&, const NetworkScan& n) {
      return call.handle.scan_network(std::chrono::milliseconds(n.timeout_ms), call.origin, call.actor);
    }),
    on<Frame>([](const Handled& call, const SessionCommand& c, const Frame&) { return inspect_camera(call.handle, call.camera, c); }),
    on_scope<Scope::dataset>([](const Handled& call, const SessionCommand& c, const auto&) { return run_dataset(call.handle, c); }));
static_assert(session_side(kSessionHandlers), "the session handles each of its operations once");

}  // namespace

json::Value execute_default(const SessionHandle& handle, const std::optional<std::string>& camera,
                            const SessionCommand& command, ActivityOrigin origin, const SessionActor& actor,
                            EarlyStop* stop) {
  return dispatch(
      kSessionHandlers, command,
      [](const Handled& call, const SessionCommand& c, const auto&) {
        return forward_to_worker(call.handle, call.camera, c, call.stop);
      },
      Handled{handle, camera, origin, actor, stop});
}

std::optional<LoggedError> camera_error_logged(const std::vector<log::LogEntry>& entries, std::string_view camera) {
  const std::string prefix = activity::redact_text(fmt::format("[{}] ", camera));
  const log::LogEntry* newest = nullptr;
  std::uint64_t newest_ms = 0;
  for (const auto& e : entries) {
    if (e.level != "error" || !e.message.starts_with(prefix)) continue;
    std::uint64_t t = e.timestamp.unix_ms < 0 ? 0 : static_cast<std::uint64_t>(e.timestamp.unix_ms);
    // Of two in one millisecond, the later entry.
    if (newest == nullptr || t >= newest_ms) {
      newest = &e;
      newest_ms = t;
    }
  }
  if (newest == nullptr) return std::nullopt;
  return LoggedError{newest_ms, newest->message.substr(prefix.size())};
}

std::optional<std::uint64_t> camera_error_logged_ms(const std::vector<log::LogEntry>& entries,
                                                    std::string_view camera) {
  const auto logged = camera_error_logged(entries, camera);
  return logged ? std::optional(logged->ms) : std::nullopt;
}

}  // namespace rudivedava::session
