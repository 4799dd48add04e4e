/*
 * Runs the sheet's slow work away from the window and reports back through channels. Each of the
 * four jobs (a turn, an apply, an export, a gather) goes through spawn, which makes a channel,
 * starts a named body on the services and returns the receiving end, or nothing if the start
 * failed. The body calls the services' method of the same name, turns errors into values and sends
 * its result last; turns and applies may send progress before it. Two sets of services stand
 * behind this: one that answers with fixed failures when there is no session, and one that works
 * on the running session.
 */
#include "gui/features/assistant/quick/runner.hpp"

#include <exception>
#include <stop_token>

#include "assistant/http/provider_error.hpp"
#include "runtime/threads.hpp"
#include "tools/context/host.hpp"
#include "tools/run/run.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::runner {

namespace {

namespace ctx_ns = tools::context;

// The reason of anything thrown, as the person may read it.
Failure failure_of_current() {
  // Rethrows the exception being handled in order to sort it by type, so it may be called only
  // from inside a catch block. Error comes first, so that a provider's record is kept.
  try {
    throw;
  } catch (const Error& e) {
    return failure_of(e);
  } catch (const std::exception& e) {
    return Failure{tools::redact::for_output_text(e.what()), std::nullopt};
  }
}

// The picture's data pointer refers to the bytes inside the part but shares ownership of the whole
// data object, so nothing is copied and the bytes live as long as either holder. A part without
// data gives a picture with a null pointer.
tools::read::Image read_image(const rudivedava::assistant::conversation::ImagePart& part) {
  tools::read::Image image;
  image.caption = part.label;
  image.mime = part.mime;
  // Shares the bytes the event holds.
  if (part.data) image.data = std::shared_ptr<const std::string>(part.data, &part.data->bytes);
  image.width = part.width;
  image.height = part.height;
  return image;
}

// One matching step is enough. The answer decides whether the run's context is given data
// permission, so a new tool that works on datasets has to be added to this list.
bool touches_datasets(const std::vector<tools::check::PlanStep>& steps) {
  for (const auto& [id, call] : steps)
    if (call.tool == "open_dataset" || call.tool == "close_dataset" || call.tool == "export_dataset" ||
        call.tool == "annotate_dataset")
      return true;
  return false;
}

// Sends one event of a job, waiting while the channel is full; dropped
// when the window's end is gone or the thread must stop.
template <class T>
struct Out {
  // A reference, so the sender must outlive this object; spawn keeps it alive until the job's body
  // has returned.
  typename Channel<T>::Sender& tx;
  std::stop_token stop;
  void send(T value) const { (void)tx.send(std::move(value), stop); }
};

// Starts one job whose body gets the sending end of a new channel.
template <class T, class Job>
std::optional<typename Channel<T>::Receiver> spawn(const SharedServices& services, std::string name, Job job) {
  auto [tx, rx] = Channel<T>::make(kChannelCapacity);
  // Services take the body as a std::function, which must be copyable. Holding the sender through
  // a shared pointer keeps this capture copyable, and lets the body give it up at a chosen moment.
  auto sender = std::make_shared<typename Channel<T>::Sender>(std::move(tx));
  // The body holds its own share of the services, so they stay alive while the job runs even if
  // the window lets go of them.
  const bool started = services->start(std::move(name), [sender, services, job = std::move(job)](std::stop_token stop) mutable {
    job(*services, Out<T>{*sender, stop});
    // The window sees the end once it has read what was sent.
    sender.reset();
  });
  if (!started) return std::nullopt;
  // A structured binding is not moved from on return by itself, so the move is written out.
  return std::move(rx);
}

}  // namespace

// A provider's error gives its own text and, if its details are an object with a string under
// "provider_message", that message as well. Other errors give their redacted text and no provider
// message.
Failure failure_of(const Error& error) {
  if (const auto* provider = error.record<rudivedava::assistant::http::ProviderError>()) {
    Failure f{provider->text(), std::nullopt};
    const json::Value details = provider->details();
    if (details.is_object()) {
      const auto it = details.find("provider_message");
      if (it != details.end() && it->is_string()) f.provider_message = it->get<std::string>();
    }
    return f;
  }
  return Failure{tools::redact::for_output_text(error.text()), std::nullopt};
}

// With `own` as "7" the first field becomes "assistant:7".
session::SessionActor assistant_actor(std::string_view own) {
  return session::SessionActor{"assistant:" + std::string(own), "Assistant", session::ActorKind::agent};
}

// Tries the conversion to JSON and throws the result away; only a failure matters. An empty answer
// means the document can be written. The sheet asks this before its dialog, and the native export
// asks again before writing.
std::optional<std::string> export_refusal(const tools::plan::PlanDocument& document) {
  try {
    (void)tools::plan::to_json(document);
    return std::nullopt;
  } catch (const Error& e) {
    return tools::redact::for_output_text(e.message());
  }
}

TurnEvent turn_event_of(const agent::ProgressEvent& progress) {
  using E = agent::ProgressEvent;
  return std::visit(
      [](const auto& e) -> TurnEvent {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Activity>) {
          return turn_event::Asking{e.text};
        } else if constexpr (std::is_same_v<T, E::Text>) {
          return turn_event::Reply{e.text};
        } else if constexpr (std::is_same_v<T, E::Plan>) {
          return turn_event::PlanChanged{e.plan};
        } else if constexpr (std::is_same_v<T, E::Usage>) {
          return turn_event::Usage{e.usage};
        } else if constexpr (std::is_same_v<T, E::Notice>) {
          return turn_event::Notice{e.text};
        } else {
          // What remains is an observation. Its pictures are decoded here, before the event is
          // sent, so the receiver of the event does not have to do it.
          turn_event::Observation o{e.call, e.value, {}};
          for (const auto& part : e.images) o.images.push_back(sheet::decode_image(read_image(part)));
          return o;
        }
      },
      progress.v);
}

// ---- the jobs ---------------------------------------------------------------

std::optional<Channel<TurnEvent>::Receiver> turn(const SharedServices& services,
                                                 rudivedava::assistant::settings::Settings settings,
                                                 agent::PlanRequest request, SecretSource secrets, StopFlag stop) {
  return spawn<TurnEvent>(
      services, "rudivedava-assistant-plan",
      [settings = std::move(settings), request = std::move(request), secrets = std::move(secrets),
       stop = std::move(stop)](const Services& s, const Out<TurnEvent>& tx) mutable {
        // The window's threads stopping (the window closing, Ctrl-C) stops
        // the request as Stop does, so that nothing waits on the provider.
        std::stop_callback on_stop(tx.stop, [stop] { stop->store(true); });
        // The sink refers to `tx` on this body's frame, so it must not be used after the body
        // returns.
        const agent::ProgressSink progress = [&tx](const agent::ProgressEvent& e) { tx.send(turn_event_of(e)); };
        turn_event::Finished finished;
        try {
          auto outcome = s.turn(std::move(settings), std::move(request), std::move(secrets), progress, stop);
          if (outcome) {
            // A returned error and a thrown one both end up as a Failure in the same field, so the
            // window handles a single closing event.
            finished.result = std::make_unique<agent::PlanTurnOutcome>(std::move(*outcome));
          } else {
            finished.result = failure_of(outcome.error());
          }
        } catch (...) {
          finished.result = failure_of_current();
        }
        // Sent after all progress, as the turn's last event.
        tx.send(std::move(finished));
      });
}

std::optional<Channel<ApplyEvent>::Receiver> apply(const SharedServices& services,
                                                   std::vector<tools::check::PlanStep> steps,
                                                   std::vector<tools::exec::Checked> approved, SecretSource secrets,
                                                   StopFlag stop) {
  return spawn<ApplyEvent>(
      services, "rudivedava-assistant-apply",
      [steps = std::move(steps), approved = std::move(approved), secrets = std::move(secrets),
       stop = std::move(stop)](const Services& s, const Out<ApplyEvent>& tx) mutable {
        // The job's own copy of the flag is set when its thread is asked to stop, so closing the
        // window ends the run in the same way as Stop.
        std::stop_callback on_stop(tx.stop, [stop] { stop->store(true); });
        // Read before the steps are moved away, because the handler below still needs it.
        const std::uint64_t count = steps.size();
        const StepProgressSink progress = [&tx](StepProgress p) { tx.send(apply_event::Progress{std::move(p)}); };
        std::optional<ApplyOutcome> outcome;
        try {
          outcome = s.apply(std::move(steps), std::move(approved), std::move(secrets), progress, stop);
        } catch (const Error& e) {
          // An error thrown out of the services counts as a failed plan with no results: for three
          // steps the record holds an empty array, 1 and 3.
          outcome = PlanFailed{tools::exec::PlanFailure{json::Value::array(), 1, count}, e};
        }
        apply_event::Finished finished{std::move(*outcome), nullptr};
        try {
          // Gathered after the run, so the window gets the state the steps left behind, also when
          // they failed. If it cannot be gathered, the context stays null.
          if (auto ctx = s.gather()) finished.context = std::make_unique<tools::context::Context>(std::move(*ctx));
        } catch (const Error&) {
          // The outcome still arrives, without fresh details.
        }
        tx.send(std::move(finished));
      });
}

std::optional<Channel<ExportResult>::Receiver> export_plan(const SharedServices& services, std::filesystem::path path,
                                                           tools::plan::PlanDocument document) {
  return spawn<ExportResult>(services, "rudivedava-assistant-export",
                             [path = std::move(path), document = std::move(document)](
                                 const Services& s, const Out<ExportResult>& tx) {
                               // Only a starting value, since the result type needs one; the call
                               // or the handler replaces it.
                               ExportResult result = ExportFailed{std::string(kNotConfigured)};
                               try {
                                 result = s.export_plan(path, document);
                               } catch (const Error& e) {
                                 result = ExportFailed{tools::redact::for_output_text(e.text())};
                               }
                               tx.send(std::move(result));
                             });
}

std::optional<Channel<GatherResult>::Receiver> gather(const SharedServices& services) {
  return spawn<GatherResult>(services, "rudivedava-assistant-context",
                             [](const Services& s, const Out<GatherResult>& tx) {
                               // An empty failure to begin with. It is replaced by the context, by
                               // the error that was returned or by the one that was thrown.
                               GatherResult result = Failure{};
                               try {
                                 auto ctx = s.gather();
                                 if (ctx) {
                                   result = std::move(*ctx);
                                 } else {
                                   result = failure_of(ctx.error());
                                 }
                               } catch (...) {
                                 result = failure_of_current();
                               }
                               tx.send(std::move(result));
                             });
}

// ---- no session ---------------------------------------------------------------

Result<tools::context::Context> Unavailable::gather() const { return unexpected(Error(std::string(kNoSession))); }

Result<agent::PlanTurnOutcome> Unavailable::turn(rudivedava::assistant::settings::Settings, agent::PlanRequest,
                                                 SecretSource, const agent::ProgressSink&, const StopFlag&) const {
  return unexpected(Error(std::string(kNotConfigured)));
}

// Runs nothing and reports the plan as failed, with an empty array of results. The number of steps
// is the only thing taken from the arguments.
ApplyOutcome Unavailable::apply(std::vector<tools::check::PlanStep> steps, std::vector<tools::exec::Checked>,
                                SecretSource, const StepProgressSink&, const StopFlag&) const {
  return PlanFailed{tools::exec::PlanFailure{json::Value::array(), 1, steps.size()}, Error(std::string(kNotConfigured))};
}

ExportResult Unavailable::export_plan(const std::filesystem::path&, const tools::plan::PlanDocument&) const {
  return ExportFailed{std::string(kNotConfigured)};
}

// Runs the body at once on the caller's thread, with a token that can never ask it to stop. Its
// event is therefore sent before spawn returns the receiver, and the channel must have room for
// it. One place is enough, as these services report no progress and each job sends just its
// result.
bool Unavailable::start(std::string, std::function<void(std::stop_token)> body) const {
  body(std::stop_token());
  return true;
}

// ---- the running session --------------------------------------------------------

NativeServices::NativeServices(NativeParts parts, runtime::Threads& threads,
                               rudivedava::assistant::credentials::TokenCache& tokens,
                               std::shared_ptr<rudivedava::assistant::vision::VisionCache> vision)
    : parts_(std::move(parts)), threads_(threads), tokens_(tokens), vision_(std::move(vision)) {}

// Makes a new host on each call, under the assistant's actor and with desktop reach.
tools::context::SharedHost NativeServices::host() const {
  ctx_ns::Reach reach;
  reach.desktop = true;
  return std::make_shared<const ctx_ns::SessionHost>(parts_.actor, parts_.session, reach);
}

// A thrown Error becomes a returned one, so callers have one way to test for failure. `sources` is
// dereferenced here and must not be null.
Result<tools::context::Context> NativeServices::gather() const {
  try {
    return ctx_ns::Context::gather(*host(), parts_.capture_root, parts_.storage,
                                   ctx_ns::RecordingDefaults{parts_.forward_codec, parts_.forward_bitrate, parts_.forward_fps},
                                   *parts_.sources);
  } catch (const Error& e) {
    return unexpected(e);
  }
}

// Fresh details for a run. It returns a plain context, so a failed gather has to leave as an
// exception, unlike in gather itself.
tools::context::Context NativeServices::run_context(bool datasets) const {
  auto ctx = gather();
  if (!ctx) throw ctx.error();
  ctx->data_permission = datasets;
  // Cleared first, so a run without dataset steps carries no approval. With such steps, the
  // approval covers the dataset open at this moment, by its slot, and none if no dataset is open.
  ctx->approved_dataset.reset();
  if (datasets && ctx->snapshot.dataset) ctx->approved_dataset = ctx->snapshot.dataset->slot_id;
  return std::move(*ctx);
}

Result<agent::PlanTurnOutcome> NativeServices::turn(rudivedava::assistant::settings::Settings settings,
                                                    agent::PlanRequest request, SecretSource secrets,
                                                    const agent::ProgressSink& progress, const StopFlag& stop) const {
  agent::Deps deps = agent::Deps::native(
      host(), std::move(settings), parts_.capture_root, parts_.storage,
      ctx_ns::RecordingDefaults{parts_.forward_codec, parts_.forward_bitrate, parts_.forward_fps}, parts_.sources,
      threads_, tokens_, vision_);
  // A client set on these services takes the place of the one the native setup chose.
  if (http_) deps.http = http_;
  // Tools run during the turn get what the person typed into plan cards.
  deps.secret_source = std::move(secrets);
  return agent::plan_turn(std::move(request), deps, progress, stop);
}

ApplyOutcome NativeServices::apply(std::vector<tools::check::PlanStep> steps,
                                   std::vector<tools::exec::Checked> approved, SecretSource secrets,
                                   const StepProgressSink& progress, const StopFlag& stop) const {
  // Taken before the steps are moved into the inputs; the last failure below reports it.
  const std::uint64_t count = steps.size();
  tools::exec::RunInputs in(tools::exec::Audience::person);
  in.host = host();
  in.secrets = std::move(secrets);
  // Must also come before the move: afterwards the list could be empty and the run would lose its
  // data permission.
  const bool datasets = touches_datasets(steps);
  // Handed over as a function, so the details are gathered when the run asks for them and not when
  // it is set up. It uses this object, which must outlive the run.
  in.context = [this, datasets] { return run_context(datasets); };
  // A plain pointer; these services keep the ownership.
  in.sources = parts_.sources.get();
  in.steps = std::move(steps);
  in.approved = std::move(approved);
  in.stop = stop;
  // Refers to the caller's sink, which is valid because the run ends before this method returns.
  // The `done` mark is turned into one of two states, done or running.
  in.progress = [&progress](const tools::exec::Progress& p) {
    progress(StepProgress{p.text, p.step, p.count, p.done ? StepState::done : StepState::running});
  };
  try {
    return Completed{tools::exec::run_plan(std::move(in)).to_json()};
  } catch (const Error& e) {
    // The failures are told apart by the record they carry. A refused check is returned as it is.
    // A failed plan keeps its record, with the underlying cause as the error if there is one, else
    // the error itself. Anything else is reported as a failed plan without results.
    if (const auto* refused = e.record<tools::exec::CheckFailure>()) return *refused;
    if (const auto* failed = e.record<tools::exec::PlanFailure>()) return PlanFailed{*failed, e.cause().value_or(e)};
    return PlanFailed{tools::exec::PlanFailure{json::Value::array(), 1, count}, e};
  }
}

ExportResult NativeServices::export_plan(const std::filesystem::path& path,
                                         const tools::plan::PlanDocument& document) const {
  // Checked before the path is touched, so a document that cannot be converted gives its reason
  // and leaves no file behind.
  if (auto refused = export_refusal(document)) return ExportFailed{std::move(*refused)};
  try {
    tools::plan::write(path, document);
    return Exported{path};
  } catch (const Error& e) {
    return ExportFailed{tools::redact::for_output_text(e.text())};
  }
}

// A thread that cannot be started gives false, not an exception. spawn then returns nothing, and
// the sheet tells the person that the work could not start.
bool NativeServices::start(std::string name, std::function<void(std::stop_token)> body) const {
  try {
    threads_.start(std::move(name), std::move(body));
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace rudivedava::gui::features::assistant::runner
