/*
 * Takes control of a GigE Vision camera, keeps that control alive from a background thread and
 * serves byte-addressed memory access on top of it. open acquires the privilege, reads what the
 * camera supports, sets its heartbeat time-out and then moves the Control into a SharedControl,
 * whose one lock serialises the heartbeat thread and the callers. Heartbeat records the outcome of
 * its latest register read, and the memory calls look at that record before they touch the camera.
 * Teardown has a fixed order: the beats end first, then the stream is stopped, then the time-out
 * and the privilege are given back.
 */
#include "transport/gige/gige.hpp"

#include <cerrno>
#include <pthread.h>
#include <system_error>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "network/network.hpp"

namespace rudivedava::transport::gige {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// ---- Heartbeat --------------------------------------------------------------

std::unique_ptr<Heartbeat> Heartbeat::start(std::shared_ptr<SharedControl> control, nanoseconds interval,
                                            nanoseconds lapse) {
  std::unique_ptr<Heartbeat> h(new Heartbeat());
  h->control_ = std::move(control);
  h->interval_ = interval;
  h->lapse_ = lapse;
  // Open has just read the privilege register.
  h->last_beat_ = Clock::now().time_since_epoch().count();
  // The hook keeps a bare pointer to the Heartbeat, so stop must clear it before the object goes.
  // If the thread below cannot be started, dropping h runs stop, which does that.
  h->control_->with_even_broken([p = h.get()](Control& c) {
    c.keep_alive = [p](Control& held) { p->beat_if_due(held); };
  });
  h->thread_ = std::thread([p = h.get()] { p->run(); });
  // Linux keeps 15 bytes of a thread name.
  pthread_setname_np(h->thread_.native_handle(), "rdv-gige-heartb");
  return h;
}

Heartbeat::~Heartbeat() { stop(); }

Clock::time_point Heartbeat::last_beat() const { return Clock::time_point(Clock::duration(last_beat_.load())); }

void Heartbeat::run() {
  for (;;) {
    {
      std::unique_lock lock(stop_mutex_);
      for (;;) {
        if (stopped_) return;
        // A holder of the control may have beaten meanwhile.
        auto due = last_beat() + interval_;
        if (Clock::now() >= due) break;
        // A wake-up, spurious or not, leads back to the top of the loop, where the stop flag and a
        // freshly computed due time decide what happens.
        wake_.wait_until(lock, due);
      }
    }
    // The stop lock is free by now, so stop can set its flag while this beat waits for the control
    // or for the camera. beat_if_due tests the time again, since another holder may have beaten
    // during the wait.
    control_->with_even_broken([this](Control& c) { beat_if_due(c); });
  }
}

void Heartbeat::beat_if_due(Control& c) {
  // beating_ ends a recursion: read_register goes through transact, which calls keep_alive, which
  // lands here again. Once the privilege is lost no further beat runs, so the failure recorded
  // then stays.
  if (beating_ || beats_stopped_ || privilege_lost_ || Clock::now() < last_beat() + interval_) return;
  beating_ = true;
  std::optional<Error> failure;
  try {
    std::uint32_t ccp = c.read_register(reg::ccp);
    // The camera has forgotten this controller (it restarted, or another
    // took it): it is opened again, never taken back behind its back. The
    // register tells only that some controller holds it, so a later read
    // that shows one (another application) does not make it ours again.
    if ((ccp & 3) == 0) {
      failure = Error(camera::reopen_code, "camera controller privilege was lost");
      privilege_lost_ = true;
    }
  } catch (const std::exception& e) {
    failure = Error(std::string("camera heartbeat failed: ") + e.what());
  }
  beating_ = false;
  // A failed beat counts as well, so a silent camera is asked again after an interval and not at
  // every command.
  last_beat_ = Clock::now().time_since_epoch().count();
  std::lock_guard lock(failure_mutex_);
  // Set at the first failure of a row only. If beats fail at 10 s and 13 s this stays at 10 s, and
  // one answered beat clears failure_ and ends the row.
  if (failure && !failure_) failing_since_ = Clock::now();
  failure_ = std::move(failure);
}

void Heartbeat::check() const {
  std::lock_guard lock(failure_mutex_);
  if (failure_) throw *failure_;
}

void Heartbeat::check_stream() const {
  std::lock_guard lock(failure_mutex_);
  if (!failure_) return;
  // With a lapse of 3 s and the first failed beat at 10 s, the stream is left alone until 13 s. A
  // lost privilege skips the wait.
  if (!privilege_lost_ && Clock::now() - failing_since_ < lapse_) return;
  throw *failure_;
}

// May run more than once, since a joined thread is no longer joinable. Never call it with the
// control locked: the thread may be waiting for that lock while join waits for the thread, and
// clearing the hook takes the same lock.
void Heartbeat::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  beats_stopped_ = true;
  if (control_) control_->with_even_broken([](Control& c) { c.keep_alive = nullptr; });
}

// ---- open -------------------------------------------------------------------

namespace {

// Undo of a half-done open: GVCP configuration back, privilege given up.
void clean_up(Control& c) {
  // The configuration goes back while the privilege is still held. The saved value is dropped
  // before the write, so it is not restored twice, and errors are swallowed so that the caller's
  // own error is the one reported.
  if (c.saved_gvcp_configuration) {
    std::uint32_t v = *c.saved_gvcp_configuration;
    c.saved_gvcp_configuration.reset();
    try {
      c.write_register(reg::gvcp_configuration, v);
    } catch (const Error&) {
    }
  }
  try {
    c.write_register(reg::ccp, 0);
  } catch (const Error&) {
  }
  c.socket.reset();
}

// Runs a step that open cannot do without. An Error from it undoes the open and then goes on to
// the caller unchanged.
template <class F>
auto or_clean_up(Control& c, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Error&) {
    clean_up(c);
    throw;
  }
}

}  // namespace

std::unique_ptr<types::Backend> open(const types::CameraInfo& info, nanoseconds timeout) {
  if (!info.address) throw Error("GigE camera has no address");
  auto address = Ipv4::parse(*info.address);
  if (!address) {
    throw Error(fmt::format("{:?} is not a dotted IPv4 address", *info.address)).context("invalid camera IPv4 address");
  }
  Control c = Control::connect(*address, timeout);
  int err = 0;
  auto local = local_endpoint(c.socket.get(), &err);
  if (!local) throw Error::os(err);

  // Looked at before anything is written, so a camera under another controller is left as it was.
  std::uint32_t ccp = c.read_register(reg::ccp);
  if (ccp & 3) {
    // A client that went away without letting go holds the camera only until
    // its heartbeat time-out lapses, which the camera tells anyone who asks.
    std::string lapse = "the camera's heartbeat time-out";
    try {
      lapse += " of " + format_duration(milliseconds(c.read_register(reg::heartbeat_timeout)));
    } catch (const Error&) {
    }
    throw Error(camera::held_code,
                fmt::format("camera is controlled by another application; if that application has gone, its control "
                            "lapses within {}",
                            lapse),
                Category::unavailable);
  }
  try {
    c.write_register(reg::ccp, 2);
  } catch (const Error& e) {
    throw e.context("acquiring camera controller privilege");
  }
  // The acknowledged write is not taken as proof; the register must show a controller afterwards.
  ccp = or_clean_up(c, [&] { return c.read_register(reg::ccp); });
  if ((ccp & 3) == 0) {
    clean_up(c);
    throw Error("camera did not grant controller privilege");
  }

  // For registers the open can do without: an Error becomes an empty value and each use below
  // picks its own fallback.
  auto try_read = [&c](std::uint32_t r) -> std::optional<std::uint32_t> {
    try {
      return c.read_register(r);
    } catch (const Error&) {
      return std::nullopt;
    }
  };
  // A channel still open is an earlier controller's, gone without closing
  // it: closed now, and told, for its camera may still be acquiring.
  bool left_streaming = false;
  if (auto port = try_read(reg::stream_port); port && (*port & 0xFFFF) != 0) {
    left_streaming = true;
    try {
      c.write_register(reg::stream_port, 0);
    } catch (const Error&) {
    }
  }
  auto mode = try_read(reg::device_mode);
  c.little_endian = mode && (*mode & 0x80000000u) == 0;
  auto capability = try_read(reg::gvcp_capability);
  bool resend = capability && (*capability & 4);
  // When the capability cannot be read, block writes are assumed to work; Control::write_memory
  // falls back to single registers if the camera does not implement them.
  c.writemem = capability ? (*capability & 2) != 0 : true;
  // Must come before c.budget() below, which is computed from it. Values outside 1 to 5000 ms are
  // ignored and the default stays.
  if (auto pending = try_read(reg::pending_timeout); pending && *pending >= 1 && *pending <= 5000) {
    c.pending_timeout = milliseconds(*pending);
  }
  if (capability && (*capability & 0x20)) {
    if (auto conf = try_read(reg::gvcp_configuration); conf && (*conf & 2) == 0) {
      try {
        // Bit 1 is known to be clear here, so adding 2 sets it and changes no other bit. The old
        // value is saved only after the write succeeded, so there is nothing to restore otherwise.
        c.write_register(reg::gvcp_configuration, *conf + 2);
        c.saved_gvcp_configuration = *conf;
      } catch (const Error&) {
      }
    }
  }
  std::uint32_t h0 = or_clean_up(c, [&] { return c.read_register(reg::heartbeat_timeout); });
  auto t_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(c.budget()).count());
  // The time-out must outlast two full command budgets plus a second, and is never set below the
  // camera's own value or 3000 ms. A budget of 2000 ms with h0 at 3000 gives 5000.
  auto h = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::max<std::uint64_t>({2 * t_ms + 1000, h0, 3000}), 0xFFFFFFFFu));
  or_clean_up(c, [&] { c.write_register(reg::heartbeat_timeout, h); });
  // Two thirds of the time-out, so waiting on a pending command ends before the camera gives up on
  // this controller: 5000 ms gives 3333 ms. The doubling is done in 64 bits because h may fill 32.
  c.pending_limit = milliseconds(2 * std::uint64_t{h} / 3);

  auto high = try_read(reg::tick_high);
  auto low = try_read(reg::tick_low);
  // Zero stands for an unknown frequency, also when only one half could be read.
  std::uint64_t ticks = high && low ? (std::uint64_t{*high} << 32) | *low : 0;

  std::unique_ptr<GigE> g(new GigE());
  // c is moved from here on; later access goes through the shared lock.
  g->control_ = std::make_shared<SharedControl>(std::move(c));
  // Known before anything else can fail: dropping a half-built backend gives
  // the camera its own heartbeat time-out back.
  g->previous_heartbeat_ = h0;
  try {
    g->heartbeat_ = Heartbeat::start(g->control_, std::chrono::seconds(1), milliseconds(h));
  } catch (const std::system_error& e) {
    if (!g->control_->broken()) {
      g->control_->with([h0](Control& ctl) { ctl.release(h0); });
    }
    // Released once: the drop of the half-built backend must not release
    // again with a heartbeat time-out it never read.
    g->control_.reset();
    throw Error::os(e.code().value(), "starting GigE heartbeat thread");
  }
  g->camera_ = *address;
  g->host_ = local->address;
  g->tick_frequency_ = ticks;
  g->resend_capable_ = resend;
  g->left_streaming_ = left_streaming;
  g->quirk_ = info.vendor == "Point Grey Research" &&
              (info.model == "Blackfly BFLY-PGE-31S4M" || info.model == "Blackfly BFLY-PGE-14S2C");
  return g;
}

GigE::~GigE() {
  // The thread and its hook must be gone before the release below, or a beat could still run
  // between those writes.
  if (heartbeat_) heartbeat_->stop();
  // A camera that has forgotten this controller takes nothing more from it:
  // its channel and its control may be another's by now.
  if (heartbeat_ && heartbeat_->privilege_lost()) {
    receiver_.reset();
    return;
  }
  try {
    stop();
  } catch (...) {
  }
  if (control_ && !control_->broken()) {
    try {
      control_->with([this](Control& c) { c.release(previous_heartbeat_); });
    } catch (...) {
    }
  }
}

// ---- memory -----------------------------------------------------------------

namespace {
void check_range(std::uint64_t a, std::size_t n) {
  // The order of these checks matters: with both values bounded, a + n cannot wrap in 64 bits. A
  // range may end exactly at 4 GiB, and an empty one still needs a valid address.
  if (n > 134217728) throw Error("memory request exceeds 128 MiB safety limit");
  if (a >= (std::uint64_t{1} << 32)) throw Error("GigE Vision 1.x memory addresses are limited to 32 bits");
  if (n && a + n > (std::uint64_t{1} << 32)) throw Error("GigE Vision memory range exceeds 32-bit address space");
}
}  // namespace

std::vector<std::uint8_t> GigE::read_memory(std::uint64_t address, std::size_t length) {
  heartbeat_->check();
  return control_->with([&](Control& c) {
    check_range(address, length);
    if (length == 0) return std::vector<std::uint8_t>{};
    // Widened to whole words, as the camera reads nothing smaller here. Address 0x1002 with length
    // 5 reads 0x1000 to 0x1008 and returns the five bytes from offset 2.
    std::uint64_t start = address & ~std::uint64_t{3};
    std::uint64_t end = (address + length + 3) & ~std::uint64_t{3};
    auto span = c.read_memory(static_cast<std::uint32_t>(start), static_cast<std::size_t>(end - start));
    auto from = span.begin() + static_cast<std::ptrdiff_t>(address - start);
    return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(length));
  });
}

void GigE::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  heartbeat_->check();
  control_->with([&](Control& c) {
    check_range(address, bytes.size());
    if (bytes.empty()) return;
    if (address % 4 == 0 && bytes.size() % 4 == 0) {
      c.write_memory(static_cast<std::uint32_t>(address), bytes);
      return;
    }
    // The surrounding words are read, patched and written back under one lock. Two bytes at 0x1003
    // rewrite all eight from 0x1000, so the neighbouring bytes are written too, with the values
    // just read.
    std::uint64_t start = address & ~std::uint64_t{3};
    std::uint64_t end = (address + bytes.size() + 3) & ~std::uint64_t{3};
    auto span = c.read_memory(static_cast<std::uint32_t>(start), static_cast<std::size_t>(end - start));
    std::copy(bytes.begin(), bytes.end(), span.begin() + static_cast<std::ptrdiff_t>(address - start));
    c.write_memory(static_cast<std::uint32_t>(start), span);
  });
}

std::optional<Endpoint> GigE::stream_source(Control& c) {
  if (source_state_ != StreamSourceState::not_looked_up) return source_;
  // Set before the reads, so a failed or empty lookup is remembered and the camera is not asked
  // again while this state stands.
  source_state_ = StreamSourceState::none;
  source_.reset();
  try {
    if (c.read_register(reg::gvsp_capability) & 0x80000000u) {
      std::uint32_t port = c.read_register(reg::stream_source_port) & 0xFFFF;
      if (port) {
        source_ = Endpoint{camera_, static_cast<std::uint16_t>(port)};
        source_state_ = StreamSourceState::known;
      }
    }
  } catch (const Error&) {
  }
  return source_;
}

std::optional<std::uint32_t> interface_mtu(Ipv4 host) {
  try {
    for (const auto& n : network::interfaces_with({})) {
      // An interface reporting an MTU of zero counts as not reporting one.
      if (n.address == host.text() && n.mtu) return n.mtu;
    }
  } catch (const Error&) {
  }
  return std::nullopt;
}

}  // namespace rudivedava::transport::gige
