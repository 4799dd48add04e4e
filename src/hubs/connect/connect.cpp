/*
 * Gets a first frame from one of a hub camera's sources, then hands source, signals and frame to a
 * pump thread and returns a connection around it. The overload taking text only resolves it and
 * calls the other. Flags in each Failure steer the work: `rejected` records a mark in the store,
 * and `try_next` decides whether another source gets its turn. A success clears a mark the hub
 * record carried.
 */
#include "hubs/connect/connect.hpp"

#include <fmt/format.h>

#include "hubs/discovery/discovery.hpp"
#include "hubs/connect/open.hpp"
#include "hubs/pump/backend.hpp"
#include "hubs/registry/store.hpp"
#include "hubs/selector/selector.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::hubs {

using namespace std::chrono_literals;

namespace {

void mark(const registry::Store& store, const registry::Hub& hub, const registry::Fingerprint& digest, bool set,
          std::uint16_t status) {
  try {
    store.set_rejected(hub.name, digest, set, status, registry::MarkWait::once);
  } catch (const std::exception&) {
    // A hint for discovery only; the camera's own answer says what happened.
  }
}

}  // namespace

camera::Connection connect(std::string_view selector_text, std::chrono::milliseconds timeout,
                           const ConnectOptions& options) {
  const auto [hub, selector] = resolve(selector_text);
  return connect(hub, selector, timeout, options);
}

camera::Connection connect(const registry::Hub& hub, const Selector& selector, std::chrono::milliseconds timeout,
                           const ConnectOptions& options) {
  const registry::Store store = registry::Store::system();
  const registry::Fingerprint digest = hub.digest();
  std::optional<secret::Secret> secret = secret::resolve(hub);
  // The identifier goes into the address, the error texts and the returned camera info, so one
  // holding a secret is refused before any of these is built.
  if (scrub::scrub(selector.camera))
    throw Error::categorized(Category::operation_failed, "the hub camera identifier contains a secret");
  client::Connection connection;
  try {
    connection = options.ca_file.empty() ? client::connection(hub) : client::connection(hub, options.ca_file);
  } catch (const Error& e) {
    // Only the text is carried over; the category becomes operation_failed whatever it was.
    throw Error::categorized(Category::operation_failed, e.text());
  }
  auto opened = client::open(hub, std::move(secret), selector, connection, options.work);
  if (!opened) {
    if (opened.error().rejected) mark(store, hub, digest, true, *opened.error().rejected);
    throw opened.error().error();
  }
  const std::string address = fmt::format("hub:{}/{}", hub.name, encode(selector.camera));
  // Without this check the loop would not run, and `source` and `got` would be used empty below.
  if (opened->sources.empty()) throw Error(fmt::format("hub camera {} offers no stream", address));

  std::shared_ptr<const pump::SourceFactory> source;
  std::unique_ptr<pump::Signals> signals;
  std::optional<pump::First> got;
  for (std::size_t i = 0; i < opened->sources.size(); ++i) {
    const auto& candidate = opened->sources[i];
    // The longer wait wins: a source allowing 10 s still gets it when the caller asks for 5 s.
    const auto wait = std::max(candidate->first_frame_allowance(), timeout);
    // Each attempt has its own signals, so nothing set during a failed one reaches the next source
    // or the pump.
    auto attempt = std::make_unique<pump::Signals>();
    auto first = pump::first(*candidate, *attempt, wait, address);
    if (first) {
      source = candidate;
      signals = std::move(attempt);
      got = *std::move(first);
      break;
    }
    const pump::Failure& f = first.error();
    if (f.rejected) mark(store, hub, digest, true, *f.rejected);
    // The last source's failure is thrown even if it permits a next one. Leaving the loop without
    // a throw therefore means `source`, `signals` and `got` are all set.
    if (!f.try_next || i + 1 == opened->sources.size()) throw f.error();
  }
  // Judged by the record as it was resolved, so the store is written only if that record had a
  // mark.
  if (hub.rejected) mark(store, hub, digest, false, 0);

  // Copied now because the frame is moved into the pump below, while the back end still needs its
  // size.
  const std::uint32_t width = got->frame.width, height = got->frame.height;
  auto state = std::make_shared<pump::Pump>();
  state->hub = hub.name;
  state->state_dir = store.dir();
  state->digest = digest;
  state->source = source;
  state->signals = std::move(signals);
  auto shared = pump::start(options.threads, std::move(state), *std::move(got));
  auto backend = std::make_unique<pump::HubBackend>(shared, std::string(registry::label(hub.kind)), source->mode(),
                                                    source->snapshot_fps(), width, height);
  camera::Connection out;
  out.info.id = address;
  out.info.transport = hubs::transport;
  out.info.vendor = std::string(registry::label(hub.kind));
  out.info.model = opened->name;
  out.info.serial = fmt::format("{}/{}", hub.name, encode(selector.camera));
  out.info.address = selector.address();
  out.backend = std::move(backend);
  return out;
}

}  // namespace rudivedava::hubs
