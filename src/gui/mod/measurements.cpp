// The prompt-measurement panel's tick: the credential worker's answer, a
// change of provider once no worker runs, and the chart drawn on one of
// the window's workers, read from the store at most every 5 s while the
// panel shows and redrawn from memory when only the look changed.
#include <fmt/format.h>

#include "gui/mod/workbench.hpp"

namespace rudivedava::gui {

namespace {

// The worker's answer in the panel's form: what a save or removal changed.
video_analytics::CredentialReply panel_reply(CredentialAnswer answer, KeyRequest request) {
  // A failure travels as the reply's string alternative; tick_video_analytics tells it from a
  // status by that type.
  if (answer.failure) return std::move(*answer.failure);
  using video_analytics::KeyChange;
  // A plain status request counts as unchanged, which keeps the tick from marking a key as saved
  // or removed.
  const KeyChange change = request == KeyRequest::save     ? KeyChange::saved
                           : request == KeyRequest::remove ? KeyChange::removed
                                                           : KeyChange::unchanged;
  return video_analytics::CredentialStatus{std::move(answer.status), std::move(answer.confirmation), change};
}

}  // namespace

// Starts one credential request and returns at once; tick_video_analytics collects the answer.
// While a worker is still there, a further request is dropped, not queued.
void Workbench::panel_credentials(KeyRequest request) {
  auto& panel = measurement_panel;
  if (panel.credential_worker) return;
  const auto provider = video_analytics::panel_provider(panel.provider);
  if (!key_store || !provider) {
    panel.credential_error = "The OS credential store is not available in this window.";
    return;
  }
  // A save takes the typed key with it; the panel's copy is wiped.
  auto key = std::make_shared<sys::SecretBuffer>();
  if (request == KeyRequest::save) *key = std::move(panel.key_text);
  panel.credentials(workers.get(), [store = key_store, provider = *provider, request, key] {
    auto reply = panel_reply(run_credentials(*store, provider, request, key.get()), request);
    // The key is released as soon as the request has been carried out, without waiting for the
    // closure to be destroyed.
    key->release();
    return reply;
  });
}

// Width, theme and contrast are what a drawing depends on here. Comparing two of these values
// decides whether a chart still fits the window.
video_analytics::ChartLook Workbench::measurement_look() const {
  return video_analytics::chart_look(window_size.width, dark(), display_flags().increase_contrast);
}

// Polls without blocking, in a fixed order: the credential answer, a waiting change of provider,
// the chart's answer, then a new chart job if one is due. Each finished worker is cleared before
// the step that may start the next.
void Workbench::tick_video_analytics() {
  auto& panel = measurement_panel;
  const auto look = [this] { return measurement_look(); };

  bool worker_running = false;
  if (panel.credential_worker) {
    std::optional<video_analytics::CredentialReply> got;
    using Poll = jobs::Channel<video_analytics::CredentialReply>::Poll;
    const Poll poll = panel.credential_worker->try_receive(got);
    if (poll == Poll::value) {
      panel.credential_worker.reset();
      if (auto* failure = std::get_if<std::string>(&*got)) {
        panel.credential_error = std::move(*failure);
      } else {
        auto& status = std::get<video_analytics::CredentialStatus>(*got);
        panel.credential_status = std::move(status.line);
        panel.credential_notice = std::move(status.confirmation);
        panel.credential_error.reset();
        const auto entry = video_analytics::catalogue_entry(panel.provider);
        if (status.change != video_analytics::KeyChange::unchanged && entry) {
          assistant_settings.mark_key(*entry, status.change == video_analytics::KeyChange::saved);
          assistant_settings.request_status();
        }
      }
    } else if (poll == Poll::empty) {
      worker_running = true;  // a provider choice waits for its answer
    } else {
      panel.credential_worker.reset();
      panel.credential_error = "The credential worker stopped.";
    }
  }

  if (!worker_running) {
    // The choice is taken out as it is read, so it acts once, even when it names the current
    // provider. While a worker runs this is skipped and the choice stays for a later tick.
    const std::uint8_t choice = std::exchange(panel.provider_choice, video_analytics::kNoChoice);
    if (choice != video_analytics::kNoChoice && choice != panel.provider) {
      panel.provider = choice;
      // A key typed for the former provider must not be saved under the new one.
      panel.wipe_key();
      panel.credential_status.reset();
      panel.credential_notice.reset();
      if (!panel.credential_worker) panel_credentials(KeyRequest::status);
    }
  }

  if (panel.chart_worker) {
    std::optional<video_analytics::ChartReply> got;
    using Poll = jobs::Channel<video_analytics::ChartReply>::Poll;
    const Poll poll = panel.chart_worker->try_receive(got);
    if (poll == Poll::disconnected) {
      panel.chart_worker.reset();
      panel.chart_error = "The measurement history worker stopped.";
    } else if (poll == Poll::value) {
      panel.chart_worker.reset();
      if (const auto* failure = std::get_if<std::string>(&*got)) {
        panel.chart_error = fmt::format("Could not load measurement history: {}", *failure);
      } else {
        auto& drawing = std::get<video_analytics::ChartDrawing>(*got);
        panel.samples = std::move(drawing.samples);
        // The samples are kept whatever the look, but a drawing made for an outdated look is
        // discarded. The code below then finds that the look differs from the requested one and
        // redraws from those samples.
        if (drawing.look == look()) {
          panel.chart = SvgImage{std::make_shared<const std::string>(std::move(drawing.svg))};
          panel.chart_look = drawing.look;
        }
        panel.chart_error.reset();
      }
    }
  }

  // One chart job at a time, and none while the sheet is closed or shows its charts page.
  if (!analytics_sheet.open || analytics_sheet.page == gui::analytics::Page::charts || panel.chart_worker) return;
  const video_analytics::ChartLook now_look = look();
  const bool reload = !panel.chart_loaded_at || now - *panel.chart_loaded_at >= video_analytics::kReloadAfter;
  std::optional<std::vector<video_analytics::MeasurementSample>> given;
  // A due reload wins over a changed look, so the store is read and the new look comes with it.
  // With the same look and no reload due there is nothing to do. A window resized shortly after a
  // load takes the other branch and redraws from memory.
  if (panel.requested_look == now_look || reload) {
    if (!reload) return;
    // Stamped at the request, not at the answer, so a failed load also waits the full interval
    // before the next try.
    panel.chart_loaded_at = now;
  } else {
    if (panel.samples.empty()) return;
    given = panel.samples;  // the job's own copy: the panel's list stays here
  }
  // Recorded before the start, so a start that throws is not repeated on each tick for the same
  // look.
  panel.requested_look = now_look;
  auto [tx, rx] = jobs::Channel<video_analytics::ChartReply>::make();
  try {
    if (!workers) throw Error("no worker threads in this window");
    workers->start("rudivedava-measurements-view",
                   [job = std::make_shared<video_analytics::ChartJob>(
                        video_analytics::ChartJob{std::move(tx), std::move(given), session, now_look})](std::stop_token) {
                     video_analytics::run_chart_job(std::move(*job));
                   });
  } catch (const std::exception& e) {
    panel.chart_error = fmt::format("Could not load measurement history: {}", e.what());
    return;
  }
  // Kept only once the start has succeeded; after a throw chart_worker stays empty and a later
  // tick can try again.
  panel.chart_worker = std::move(rx);
}

void Workbench::switch_analytics_view(gui::analytics::Page page) {
  if (!analytics_sheet.open || analytics_sheet.page == page) return;
  analytics_sheet.page = page;
  // The view shown now loads at once.
  if (page == gui::analytics::Page::measurements) measurement_panel.chart_loaded_at.reset();
  // If a chart job is still running this starts none, but the cleared load time makes the first
  // tick after it ends read the store.
  tick_video_analytics();
}

}  // namespace rudivedava::gui
