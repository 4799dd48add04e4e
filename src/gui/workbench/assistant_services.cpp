// The assistant's services as this window gives them: the quick command's
// and the task sheet's, attached once the session and the process's parts
// are there, and the export card's command preview.
#include <algorithm>

// The window's header first: read before the assistant's, it takes the
// compiler less memory.
#include "gui/workbench/workbench.hpp"

#include "gui/features/assistant/assistant.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/assistant/quick/quick_view.hpp"

namespace rudivedava::gui {

namespace fa = features::assistant;

void Workbench::assistant_transcript() {
  auto& a = assistant;
  if (a->services_fixed) return;
  const session::SessionActor agent = fa::runner::assistant_actor(actor.id);
  a->own_agent_actors.insert(agent.id);
  const auto& settings = a->settings.loaded ? a->settings.settings : a->quick_command.settings;
  if (a->settings.loaded) a->quick_command.settings = a->settings.settings;
  // Without a session or the process's parts nothing can be reached: the
  // sheets keep services that say so.
  if (!session || !workers || !assistant_parts.sources || !assistant_parts.tokens) return;
  const storage::StoragePolicy policy = fa::storage_policy(
      {prefs.quota_gib, prefs.quota_files, prefs.retention_enabled, prefs.retention_days, prefs.quota_action});
  const std::filesystem::path root = storage::capture_root();
  fa::runner::NativeParts parts{.storage = policy,
                                .actor = agent,
                                .capture_root = root,
                                .forward_codec = prefs.forward_codec,
                                .forward_bitrate = prefs.forward_bitrate,
                                .forward_fps = prefs.forward_fps,
                                .session = session,
                                .sources = assistant_parts.sources};
  a->quick_command.services = std::make_shared<fa::runner::NativeServices>(
      std::move(parts), *workers, *assistant_parts.tokens, assistant_parts.vision);
  fa::tasks_worker::NativeConfig config;
  // The task acts as an actor of its own; these services stand for the
  // person at this window, whose approvals the task takes as a person's.
  config.actor = actor;
  config.session = session;
  config.capture_root = root;
  config.policy = policy;
  config.defaults = {prefs.forward_codec, prefs.forward_bitrate, prefs.forward_fps};
  config.sources = assistant_parts.sources;
  config.threads = workers.get();
  config.tokens = assistant_parts.tokens;
  config.vision = assistant_parts.vision;
  config.credential_workers = credential_workers;
  config.ask_file = a->file_dialogs.ask_file();  // shown by the tick on this thread
  a->task_sheet.attach_worker(settings, std::make_shared<fa::tasks_worker::NativeServices>(std::move(config)));
}

std::optional<features::assistant::cards::ExportPreview> export_preview(
    const std::optional<std::filesystem::path>& plan, const std::filesystem::path& folder,
    const agents::CommandContext& context, std::string_view session) {
  if (!plan) return std::nullopt;
  const auto plan_path = agents::absolute_path(plan->string(), context);
  const auto folder_path = agents::absolute_path(folder.string(), context);
  const auto program = agent_command_line(context, session);
  if (!plan_path || !folder_path || !program) return std::nullopt;
  const Quoting quoting = context.shell == 1 ? Quoting::powershell : Quoting::posix;
  const std::string apply = *program + " tools apply " + quote_arg(*plan_path, quoting) + " --dry-run";
  features::assistant::cards::ExportPreview p;
  p.folder = *folder_path;
  if (context.shell == 1) {
    p.shell = "PowerShell";
    p.command = "& { Push-Location -LiteralPath " + quote_arg(*folder_path, quoting) + " -ErrorAction Stop; try { " +
                apply + " } finally { Pop-Location } }";
  } else {
    p.shell = "bash or zsh";
    p.command = "(cd " + quote_arg(*folder_path, quoting) + " && " + apply + ")";
  }
  return p;
}

}  // namespace rudivedava::gui
