// The window's share of the resources sheet: its context (the process's
// monitor and preview hints, the window's workers, clock and cameras), its
// messages, the status line the toolbar and the sheet show, the sheet over
// the window (its registration in the sheet layer) and its screenshot
// scenes.
#include <utility>

#include "gui/features/layout/layout.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/resources/resources_view.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/lift/lift.hpp"
#include "gui/performance/performance.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace {

namespace feature = features::resources;

}  // namespace

feature::Context Workbench::resources_context() const {
  // The notice drops this routine warning while an error or an unread
  // warning shows (or a scene pinned it).
  const bool blocked = !features::notices::takes(*notices, notice::Level::warning, true);
  return {.monitor = resource_monitor.get(),
          .threads = workers.get(),
          .now = now,
          .screenshot = screenshot_run.has_value(),
          .cameras = snapshot.cameras,
          .efficiency = &efficiency.get(),
          .notice_blocked = blocked};
}

Task Workbench::resources_message(const feature::Msg& m) {
  if (const auto* o = std::get_if<feature::Open>(&m); o && o->open && !resources->open) {
    // The Settings give way to the sheet; anything else in front keeps it closed.
    if (settings->shown) {
      Task t = settings_message(features::settings_window::ShowSettings{false});
      t.join(Task::message(resources_msg(feature::Open{true})));
      return t;
    }
    if (sheet_covers(*this) || features::sheets::prompting(*sheets) || measurements->sheet.open)
      return {};
  }
  return deliver<msg::Resources>(feature::update(*resources, m, resources_context()));
}

Task Workbench::tick_resources(bool cameras_as_before) {
  feature::Context c = resources_context();
  c.cameras_as_before = cameras_as_before;
  return deliver<msg::Resources>(feature::tick(*resources, c));
}

feature::Storage resources_storage(const Workbench& w) {
  return {w.storage_limits->cache.state, w.storage_limits->cache.usage, features::storage_limits::limits(w.prefs)};
}

feature::Status resources_status(const Workbench& w) {
  return feature::status_text(*w.resources, w.now, feature::storage_level(resources_storage(w)));
}

ui::Element<Message> resources_sheet(const Workbench& w, const Palette& palette) {
  const efficiency::Decision decision = w.efficiency.get().current();
  feature::SheetModel m{.state = *w.resources,
                        .now = w.now,
                        .storage = resources_storage(w),
                        .status = resources_status(w),
                        .protection = performance::protection_text(w.prefs.performance, decision),
                        .window_width = w.layout->window_size.width,
                        .window_height = w.layout->window_size.height};
  feature::Editors editors;
  editors.performance = embed<msg::Resources>(
      lifted<msg::SettingsWindow>(features::settings_window::performance_view(w.prefs.performance, decision, palette)));
  editors.storage_form = embed<msg::Resources>(lifted<msg::StorageLimits>(features::storage_limits::limits_form(
      features::storage_limits::model(*w.storage_limits, limits_context(w)), palette)));
  return lifted<msg::Resources>(feature::sheet_view(m, std::move(editors), palette));
}

namespace {

struct ResourcesSheet {
  static constexpr std::string_view name = "resources";
  static constexpr bool modal = true;
  static bool open(const Workbench& w) { return w.resources->open; }
  static Message close(const Workbench&) { return resources_msg(feature::Open{false}); }
  static features::sheets::Escape escape(const Workbench&) { return features::sheets::EscapeCloses{}; }
  static features::sheets::Front card(const Workbench& w, const Palette& palette) {
    return {resources_sheet(w, palette), std::nullopt};
  }
};

}  // namespace

extern const features::sheets::Row<Workbench> resources_registration;
const features::sheets::Row<Workbench> resources_registration = features::sheets::registration<Workbench, ResourcesSheet>;

namespace {

// The sheet over the window with fixed figures, and the storage panel's
// policy and usage beside them; nothing is measured or read again.
void stage_scene(Workbench& w, std::string_view name, Instant now) {
  feature::stage_scene(*w.resources, now, name, false);
  namespace limits = features::storage_limits;
  limits::Reply reply;
  if (feature::scene_storage(name) == feature::SceneStorage::unavailable) {
    reply.policy = std::string("The storage policy cannot be read.");
  } else {
    reply.policy = limits::Policy{.max_age = std::nullopt, .max_bytes = 10'737'418'240ull, .max_files = 10'000,
                                  .delete_oldest = false};
    reply.usage = limits::Usage{.used_bytes = 2'147'483'648ull, .used_files = 1280, .free = 25'769'803'776ull};
  }
  w.storage_limits->cache.apply(reply, now);
  w.storage_limits->fixture = true;
}

template <std::size_t... I>
constexpr std::array<scene::Entry<Workbench>, sizeof...(I)> scene_entries(std::index_sequence<I...>) {
  return {scene::Entry<Workbench>{feature::kSceneNames[I], scene::Phase::start_up,
                                  [](Workbench& w, const scene::Moment& m) {
                                    stage_scene(w, feature::kSceneNames[I], m.now);
                                  }}...};
}

}  // namespace

std::span<const scene::Entry<Workbench>> Workbench::resources_scene_words() {
  static constexpr auto kWords = scene_entries(std::make_index_sequence<feature::kSceneNames.size()>{});
  return kWords;
}

}  // namespace rudivedava::gui
