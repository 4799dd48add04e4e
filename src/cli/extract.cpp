// The readers of the command records that take more than a line: the
// groups of subcommands and the records with their own conversions. The
// grammar has already checked every value, so the conversions here cannot
// fail on a command line the parser accepted.

#include <charconv>
#include <cstdlib>

#include "cli/cli.hpp"
#include "cli/report.hpp"
#include "cli/rows.hpp"

namespace rudivedava::cli {

namespace {

[[noreturn]] void missing(std::string_view id) {
  throw invalid_input("the following required argument was not provided: " + std::string(id));
}

std::uint64_t to_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

}  // namespace

std::string Take::text(std::string_view id) const {
  auto v = m_.value(id);
  if (!v) missing(id);
  return *v;
}
std::optional<std::string> Take::opt_text(std::string_view id) const { return m_.value(id); }
std::vector<std::string> Take::list(std::string_view id) const { return m_.values(id); }
std::optional<std::vector<std::string>> Take::opt_list(std::string_view id) const {
  if (!m_.has(id)) return std::nullopt;
  return m_.values(id);
}
Path Take::path(std::string_view id) const { return Path(text(id)); }
std::optional<Path> Take::opt_path(std::string_view id) const {
  auto v = m_.value(id);
  return v ? std::optional<Path>(Path(*v)) : std::nullopt;
}
bool Take::flag(std::string_view id) const { return m_.flag(id); }
std::uint64_t Take::u64(std::string_view id) const { return to_u64(text(id)); }
std::optional<std::uint64_t> Take::opt_u64(std::string_view id) const {
  auto v = m_.value(id);
  return v ? std::optional<std::uint64_t>(to_u64(*v)) : std::nullopt;
}
std::uint32_t Take::u32(std::string_view id) const { return static_cast<std::uint32_t>(u64(id)); }
std::optional<std::uint32_t> Take::opt_u32(std::string_view id) const {
  auto v = opt_u64(id);
  return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}
std::uint16_t Take::u16(std::string_view id) const { return static_cast<std::uint16_t>(u64(id)); }
double Take::f64(std::string_view id) const { return std::strtod(text(id).c_str(), nullptr); }
std::optional<double> Take::opt_f64(std::string_view id) const {
  auto v = m_.value(id);
  return v ? std::optional<double>(std::strtod(v->c_str(), nullptr)) : std::nullopt;
}
std::optional<double> Take::balance(std::string_view id) const {
  auto v = m_.value(id);
  return v ? parse_balance(*v) : std::nullopt;
}
std::vector<KeyValue> Take::pairs(std::string_view id) const {
  std::vector<KeyValue> out;
  for (const auto& v : m_.values(id)) {
    const std::size_t eq = v.find('=');
    out.push_back({v.substr(0, eq), v.substr(eq + 1)});
  }
  return out;
}
StorageArgs Take::storage() const {
  return {opt_text("max_space"), opt_u32("max_files"), flag("delete_oldest"), opt_text("on_full"), opt_text("max_age"), flag("no_max_age")};
}
AutoArgs Take::auto_args() const { return {flag("auto"), balance("balance")}; }
DatasetArg Take::dataset() const { return {opt_path("dataset")}; }

namespace {

// The chosen subcommand of a level that requires one.
const Matches& sub_of(const Matches& m) {
  if (!m.sub) throw invalid_input("a subcommand is required but one was not provided");
  return *m.sub;
}

[[noreturn]] void unknown(const Matches& m) { throw invalid_input("the subcommand '" + m.name + "' wasn't recognized"); }

template <class E>
E word_of(std::string_view word, std::initializer_list<std::pair<const char*, E>> table) {
  for (const auto& [w, e] : table) {
    if (word == w) return e;
  }
  // The value list of the grammar refused every other word already.
  return table.begin()->second;
}

}  // namespace

WorkflowCommand read_workflow(const Take& top) {
  const Matches& parent = top.matches();
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "validate") return {WorkflowCommand::Validate{t.path("file")}};
  if (m.name == "apply") return {WorkflowCommand::Apply{t.path("file"), t.flag("dry_run")}};
  unknown(m);
}

OnvifCommand read_onvif(const Take& top) {
  const Matches& parent = top.matches();
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "discover") return {OnvifCommand::Discover{}};
  if (m.name == "resolve") {
    return {OnvifCommand::Resolve{t.text("endpoint"), t.opt_text("username"), t.opt_text("password"), t.opt_text("profile")}};
  }
  unknown(m);
}

MemoryCommand read_memory(const Take& top) {
  const Matches& parent = top.matches();
  const Matches& m = sub_of(parent);
  Take t(m);
  auto address = [&] {
    auto parsed = parse_address(t.text("address"));
    return parsed ? *parsed : 0;
  };
  if (m.name == "read") return {MemoryCommand::Read{address(), t.u32("length")}};
  if (m.name == "write") return {MemoryCommand::Write{address(), t.text("data")}};
  unknown(m);
}

DatasetCommand read_dataset(const Take& top) {
  const Matches& parent = top.matches();
  using D = DatasetCommand;
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "open") return {D::Open{t.path("path"), t.flag("new"), t.flag("existing"), t.opt_text("max_bytes")}};
  if (m.name == "close") return {D::Close{}};
  if (m.name == "status") return {D::Status{t.opt_path("file")}};
  if (m.name == "note") return {D::Note{t.text("text"), t.pairs("context")}};
  if (m.name == "query") return {D::Query{t.opt_path("file"), t.text("sql"), t.u32("limit")}};
  if (m.name == "export") {
    D::Export e;
    e.file = t.opt_path("file");
    e.output = t.path("output");
    for (const auto& f : t.list("format")) {
      e.format.push_back(word_of<dataset::ExportFormat>(f, {{"csv", dataset::ExportFormat::csv},
                                                            {"parquet", dataset::ExportFormat::parquet},
                                                            {"json", dataset::ExportFormat::json},
                                                            {"jsonl", dataset::ExportFormat::jsonl}}));
    }
    e.tables = t.list("tables");
    e.media = word_of<dataset::MediaExport>(
        t.text("media"), {{"none", dataset::MediaExport::none}, {"images", dataset::MediaExport::images}, {"all", dataset::MediaExport::all}});
    e.group_by = t.opt_text("group_by");
    e.since = t.opt_text("since");
    e.until = t.opt_text("until");
    e.storage = t.storage();
    return {std::move(e)};
  }
  unknown(m);
}

DestinationCommand read_destination(const Take& top) {
  const Matches& parent = top.matches();
  using D = DestinationCommand;
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "list") return {D::List{}};
  if (m.name == "add-folder") return {D::AddFolder{t.text("name"), t.path("path")}};
  if (m.name == "remove") return {D::Remove{t.text("name")}};
  if (m.name == "test") return {D::Test{t.text("name")}};
  unknown(m);
}

namespace {

TaskDataCommand task_data(const Matches& parent) {
  using D = TaskDataCommand;
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "list") return {D::List{}};
  if (m.name == "copy") return {D::Copy{t.text("id"), t.path("output")}};
  if (m.name == "remove") return {D::Remove{t.text("id"), t.flag("confirmed_by_user")}};
  unknown(m);
}

}  // namespace

std::optional<StorageCommand> read_storage(const Take& top) {
  const Matches& parent = top.matches();
  if (!parent.sub) return std::nullopt;
  const Matches& m = *parent.sub;
  if (m.name == "status") return StorageCommand{StorageCommand::Status{}};
  if (m.name == "task-data") return StorageCommand{StorageCommand::TaskData{task_data(m)}};
  if (m.name == "configure") return StorageCommand{StorageCommand::Configure{Take(m).storage()}};
  return std::nullopt;
}

SimulationCommand read_simulation(const Take& top) {
  const Matches& parent = top.matches();
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "presets") return {SimulationCommand::Presets{}};
  if (m.name == "run") {
    SimulationCommand::RunOptions o;
    o.preset = word_of<Preset>(t.text("preset"), {{"gige", Preset::gige}, {"rtsp", Preset::rtsp}, {"onvif", Preset::onvif}, {"vision", Preset::vision}});
    o.source = t.opt_path("source");
    o.bind = t.text("bind");
    o.advertise = t.opt_text("advertise");
    o.gige_port = t.u16("gige_port");
    o.rtsp_port = t.u16("rtsp_port");
    o.onvif_port = t.u16("onvif_port");
    o.name = t.text("name");
    o.width = t.opt_u32("width");
    o.height = t.opt_u32("height");
    o.fps = t.opt_f64("fps");
    o.bitrate = t.opt_text("bitrate");
    o.duration = t.opt_text("duration");
    return {SimulationCommand::Run{std::move(o)}};
  }
  unknown(m);
}

HubCommand read_hub(const Take& top) {
  const Matches& parent = top.matches();
  using H = HubCommand;
  const Matches& m = sub_of(parent);
  Take t(m);
  auto server = [&] {
    return H::Server{t.text("url"),        t.flag("secret_stdin"),       t.opt_text("secret_env"), t.opt_text("certificate"),
                     t.flag("accept_certificate"), t.opt_text("tls_server_name"), t.flag("no_check")};
  };
  if (m.name == "list") return {H::List{}};
  if (m.name == "cameras") return {H::Cameras{t.opt_text("name")}};
  if (m.name == "test") return {H::Test{t.text("name")}};
  if (m.name == "add-home-assistant") return {H::AddHomeAssistant{t.text("name"), server()}};
  if (m.name == "add-frigate") return {H::AddFrigate{t.text("name"), t.opt_text("user"), t.u16("rtsp_port"), server()}};
  if (m.name == "add-go2rtc") return {H::AddGo2rtc{t.text("name"), t.opt_text("user"), server()}};
  if (m.name == "add-unifi-protect") return {H::AddUnifiProtect{t.text("name"), server()}};
  if (m.name == "remove") return {H::Remove{t.text("name"), t.flag("forget_secret")}};
  unknown(m);
}

ToolsCommand read_tools(const Take& top) {
  const Matches& parent = top.matches();
  using T = ToolsCommand;
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "list") return {T::List{t.flag("compact")}};
  if (m.name == "describe") return {T::Describe{t.text("name")}};
  if (m.name == "call") {
    return {T::Call{t.text("name"), t.opt_text("args"), t.opt_path("args_file"), t.flag("dry_run"), t.flag("secret_stdin"),
                    t.flag("confirmed_by_user"), t.opt_path("image_out"), t.flag("inline_image")}};
  }
  if (m.name == "apply") return {T::Apply{t.path("file"), t.flag("dry_run"), t.flag("secret_stdin"), t.flag("confirmed_by_user")}};
  unknown(m);
}

SetupCommand read_setup(const Take& top) {
  const Matches& parent = top.matches();
  using S = SetupCommand;
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "save") return {S::Save{t.text("name"), t.opt_text("note"), t.flag("replace")}};
  if (m.name == "list") return {S::List{}};
  if (m.name == "show") return {S::Show{t.text("name")}};
  if (m.name == "diff") return {S::Diff{t.opt_text("name"), t.opt_path("file"), t.flag("allow_other_model")}};
  if (m.name == "apply") {
    return {S::Apply{t.opt_text("name"), t.opt_path("file"), t.flag("dry_run"), t.flag("strict"), t.flag("allow_other_model"), t.flag("yes")}};
  }
  if (m.name == "delete") return {S::Delete{t.text("name")}};
  if (m.name == "import") return {S::Import{t.path("file"), t.opt_text("name"), t.flag("replace")}};
  unknown(m);
}

LoginCommand read_login(const Take& top) {
  const Matches& parent = top.matches();
  using L = LoginCommand;
  const Matches& m = sub_of(parent);
  Take t(m);
  if (m.name == "add") return {L::Add{t.text("address"), t.opt_text("user"), t.flag("password_stdin"), t.flag("no_check")}};
  if (m.name == "list") return {L::List{}};
  if (m.name == "remove") return {L::Remove{t.text("address")}};
  unknown(m);
}

std::optional<ResourcesCommand> read_resources(const Take& top) {
  const Matches& parent = top.matches();
  using R = ResourcesCommand;
  if (!parent.sub) return std::nullopt;
  const Matches& m = *parent.sub;
  Take t(m);
  if (m.name == "status") return R{R::Status{}};
  if (m.name == "configure") return R{R::Configure{t.opt_text("cpu_threads"), t.opt_text("camera_buffers")}};
  if (m.name == "reset") return R{R::Reset{}};
  return std::nullopt;
}

AssistantCommand read_assistant(const Take& top) {
  const Matches& parent = top.matches();
  using A = AssistantCommand;
  const Matches& m = sub_of(parent);
  Take t(m);
  auto prompt = [&] { return A::PromptArgs{t.list("prompt"), t.opt_path("prompt_file")}; };
  if (m.name == "providers") return {A::Providers{t.flag("check_keychain")}};
  if (m.name == "use") {
    return {A::Use{t.text("provider"),
                   {t.opt_text("model"), t.opt_text("base_url"), t.opt_text("account_id"), t.opt_text("gateway_id"), t.opt_text("region"),
                    t.opt_text("profile"), t.opt_text("project"), t.opt_text("location"), t.opt_text("endpoint"), t.opt_text("effort"),
                    t.opt_text("vision")}}};
  }
  if (m.name == "key") {
    const Matches& k = sub_of(m);
    Take kt(k);
    if (k.name == "set") {
      if (!kt.flag("key_stdin")) missing("key_stdin");
      return {A::Key{{A::KeyCommand::Set{kt.text("provider"), true}}}};
    }
    if (k.name == "remove") return {A::Key{{A::KeyCommand::Remove{kt.text("provider")}}}};
    unknown(k);
  }
  if (m.name == "test") return {A::Test{t.opt_text("provider"), t.flag("vision")}};
  if (m.name == "ask") {
    return {A::Ask{prompt(), t.opt_text("provider"), t.opt_text("model"), t.flag("apply"), t.opt_list("allow_tools"), t.opt_path("plan_out"),
                   t.flag("allow_data")}};
  }
  if (m.name == "run") {
    A::Run r;
    r.request = prompt();
    r.camera = t.list("camera");
    r.dataset = t.opt_text("dataset");
    r.allow_data = t.flag("allow_data");
    r.destination = t.list("destination");
    r.see_images = t.flag("see_images");
    r.mode = t.text("mode");
    r.approvals = t.opt_text("approvals");
    r.limits = {t.opt_u32("max_rounds"),     t.opt_text("max_time"),       t.opt_f64("max_cost"),         t.opt_u64("max_input_tokens"),
                t.opt_u64("max_output_tokens"), t.opt_u32("max_images"),    t.opt_u32("max_captures"),     t.opt_text("max_size"),
                t.opt_u32("max_recordings"), t.opt_text("max_recording"), t.opt_text("approval_timeout"), t.opt_text("max_data_size")};
    r.on_human_change = t.text("on_human_change");
    r.events = t.opt_path("events");
    return {std::move(r)};
  }
  if (m.name == "runs") return {A::Runs{}};
  if (m.name == "log") return {A::Log{t.text("run_id")}};
  unknown(m);
}

namespace {

// The fields capture and forward share after their own: where the files
// go, what happens to a taken name, the tags and the three option groups.
template <class R>
void fill_output_tail(R& r, const Take& t) {
  r.destination = t.opt_text("destination");
  r.on_exists = naming::OnExists::from_name(t.text("on_exists"));
  r.context = t.pairs("context");
  r.storage = t.storage();
  r.auto_args = t.auto_args();
  r.dataset = t.dataset();
}

}  // namespace

cmd::Forward read_forward(const Take& t) {
  cmd::Forward f;
  f.output = t.text("output");
  f.codec = t.text("codec");
  f.encoder = t.text("encoder");
  f.fps = t.f64("fps");
  f.bitrate = t.text("bitrate");
  f.duration = t.opt_text("duration");
  f.max_file_size = t.text("max_file_size");
  fill_output_tail(f, t);
  return f;
}

cmd::Capture read_capture(const Take& t) {
  cmd::Capture c;
  c.output = t.text("output");
  c.count = t.u32("count");
  if (auto f = t.opt_text("format")) {
    c.format = word_of<ImageFormat>(
        *f, {{"png", ImageFormat::png}, {"jpeg", ImageFormat::jpeg}, {"raw", ImageFormat::raw}, {"pgm", ImageFormat::pgm}, {"ppm", ImageFormat::ppm}});
  }
  c.settings = t.list("settings");
  c.at = t.opt_text("at");
  c.delay = t.opt_text("delay");
  c.interval = t.opt_text("interval");
  fill_output_tail(c, t);
  return c;
}

cmd::Serve read_serve(const Take& t) {
  cmd::Serve s;
  s.name = t.text("name");
  s.stream = t.flag("stream");
  if (auto listen = t.opt_text("listen")) {
    const std::size_t colon = listen->rfind(':');
    std::string ip = listen->substr(0, colon);
    if (ip.starts_with('[')) ip = ip.substr(1, ip.size() - 2);
    s.listen = SocketAddress{ip, static_cast<std::uint16_t>(to_u64(std::string_view(*listen).substr(colon + 1)))};
  }
  s.web_dir = t.opt_path("web_dir");
  s.allow_hubs = t.flag("allow_hubs");
  s.allow_saved_sign_ins = t.flag("allow_saved_sign_ins");
  s.auto_args = t.auto_args();
  s.dataset = t.dataset();
  return s;
}

cmd::Completions read_completions(const Take& t) {
  return cmd::Completions{word_of<Shell>(t.text("shell"), {{"bash", Shell::bash},
                                                            {"elvish", Shell::elvish},
                                                            {"fish", Shell::fish},
                                                            {"powershell", Shell::powershell},
                                                            {"zsh", Shell::zsh}})};
}

std::string_view image_format_word(ImageFormat f) {
  switch (f) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::raw: return "raw";
    case ImageFormat::pgm: return "pgm";
    case ImageFormat::ppm: return "ppm";
  }
  return "png";
}

std::string_view shell_word(Shell s) {
  switch (s) {
    case Shell::bash: return "bash";
    case Shell::elvish: return "elvish";
    case Shell::fish: return "fish";
    case Shell::powershell: return "powershell";
    case Shell::zsh: return "zsh";
  }
  return "bash";
}

std::string Command::display() const {
  std::string out;
  for (const auto& p : path) out += (out.empty() ? "" : " ") + p;
  return out;
}

}  // namespace rudivedava::cli
