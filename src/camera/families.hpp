#pragma once
// Source families: the transports and media through which selectors are
// checked, cameras are discovered and cameras are opened. The camera layer
// knows them only through `SourceFamily`; each transport module implements
// one, and the program lists the families it has in one `SourceFamilies`
// registry (`sources::families`, a module above every transport), which
// the selector, discovery and opening functions iterate. A selector the
// families checked is kept as a CheckedSelector, with the family's own
// parse of it, for the later checks of the same connect.
//
// Every selector and every camera record is claimed by one family: the
// strongest claim wins, and of equal claims the family registered first.
// A family this build lacks is registered as an `UnbuiltFamily`, which
// claims its selectors and records so that they are refused as
// unsupported, naming it, and which discovers nothing.
//
// Implementations are called from several threads at once during
// discovery, so every operation must be safe to call concurrently. The
// questions (`claims`, `owns`, `discovery`, `describe`, and the facts'
// `redact` and `meant`) never fail; every other operation reports failure
// by throwing Error with its own message.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "camera/facts.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::runtime {
class Settings;
}  // namespace rudivedava::runtime

namespace rudivedava::camera {

using types::Backend;
using types::CameraInfo;
using types::Duration;

// A sign-in given for one opening; handed only to ONVIF and media sources.
// The password is never written to a message or a log.
struct Login {
  std::string user;
  std::string password;
};

// An identity together with the backend that plays it.
struct Connection {
  CameraInfo info;
  std::unique_ptr<Backend> backend;
};

// The step of selector handling for which a family is asked to claim a
// selector. Families may take different selectors at each step: a file is
// checked and opened as media, while its name alone is only a name.
enum class Step : std::uint8_t {
  check_shape,  // syntax only: no file, network or device access
  validate,     // the checks that touch the host
  open,         // identifying the camera to open
};

// How strongly a family claims a selector or a camera record.
enum class Claim : std::uint8_t {
  none,
  leftover,  // taken only when no family wants it otherwise: bare addresses
  form,      // by the text's form: media URLs and files, media records
  own,       // the family's own prefix, or a record of its own transport
};

// A selector prefix, compared as exact bytes or with the ASCII letters A-Z
// folded. A text shorter than the prefix never matches.
struct Prefix {
  std::string_view text;
  bool fold_case = false;
  bool matches(std::string_view selector) const;
};

class SourceFamilies;

// One discovery pass as the families see it.
class DiscoveryRequest {
 public:
  DiscoveryRequest(const SourceFamilies& families, Duration timeout, bool simulated, bool include_hubs,
                   runtime::Settings& settings)
      : timeout(timeout), simulated(simulated), include_hubs(include_hubs), settings(settings), families_(families) {}

  Duration timeout;   // handed unchanged to every family
  // Asked when the answer is no longer wanted (its session is closing):
  // families that wait for answers end their wait early.
  std::stop_token stop;
  bool simulated;     // adds the built-in pattern camera
  bool include_hubs;  // adds the cameras of saved hubs
  // The process's settings: what the families' own helpers (such as a
  // device listing program) may use.
  runtime::Settings& settings;

  // The private state directory: RUDIVEDAVA_SESSION_DIR when set and not
  // empty, else the registry's default. Fails when neither is known. May
  // be called from any thread.
  std::filesystem::path state_dir() const;

 private:
  const SourceFamilies& families_;
};

// What one family's discovery found.
struct Found {
  std::vector<CameraInfo> cameras;
  std::vector<std::string> warnings;  // reported by the family itself
};

// How a family takes part in one discovery pass.
struct DiscoveryRole {
  // Names the family in warnings: "GigE" in "GigE discovery: ...".
  std::string_view label;
  enum class Run : std::uint8_t {
    own_thread,      // alongside the others; "{label} discovery worker stopped" when it ends abnormally
    calling_thread,  // after every threaded family ended; "{label} discovery: ended unexpectedly"
  } run = Run::own_thread;
  enum class Place : std::uint8_t {
    merged,    // joins the list sorted and de-duplicated by id
    appended,  // after that list in its own order, its warnings after all others; an abnormal end is silent
  } place = Place::merged;
};

// What opening needs besides the family's own knowledge.
struct OpenRequest {
  std::string_view selector;          // as the caller gave it
  std::span<const CameraInfo> known;  // usually the last discovery's cameras
  Duration timeout;
  const std::optional<Login>& login;
  // The process's settings: what the opened source's own processing may
  // use.
  runtime::Settings& settings;
  // What checking the selector read from the host (SourceFamily::checked),
  // in this process or in the session that started this worker: the family
  // opens from it rather than reading the host again. Null when unknown.
  const json::Value* checked = nullptr;
};

// What connecting to a typed text will try, said before anything is
// contacted ("Will try a simulated camera").
struct ConnectPlan {
  std::string text;
  // A local file of the typed name is tried before this (a bare address).
  bool after_files = false;
};

// What a family is, stated once when it is made.
struct FamilyFacts {
  // The family's word in selector facts ("gige", "onvif" ...).
  std::string_view word;
  // The transport of the records it owns as its own; none for a family
  // whose cameras are recognised by their id (ONVIF cameras play as media).
  std::optional<types::Transport> transport;
  // For a family this build lacks, its name in the refusal of what it
  // claims; such a family is never asked to act.
  std::optional<std::string> unbuilt_name;
  // The text with sign-in details replaced, for the family that knows how
  // they are written; null for the others.
  std::string (*redact)(std::string_view) = nullptr;
  // The selector of the family a name that matched no camera was most
  // likely meant to be ("sim:1" for "sim1"); nothing when it does not look
  // like one; null for families with no such names.
  std::optional<std::string> (*meant)(std::string_view) = nullptr;
  // Its `identify` checks the selector as check_shape and validate would,
  // against the state it opens from: opening then skips those two, so that
  // state is read and the selector parsed once per open.
  bool checks_when_opening = false;
};

class SourceFamily;

// A selector its family has checked, with what the checks made of it: the
// family's own parsed form, which its later checks take rather than
// parsing the text again, and, once the checks that touch the host ran,
// what they read there. Only the camera layer's checks make one
// (camera/selector.hpp), so holding one means its text passed them. It
// lives in one process: a worker that receives the selector as text checks
// it again.
class CheckedSelector {
 public:
  const std::string& text() const { return text_; }
  // The checks that touch the host ran too, not only the shape check.
  bool validated() const { return validated_; }
  // What they read there (SourceFamily::checked), a value that may cross
  // the worker pipe.
  const std::optional<json::Value>& read() const { return read_; }
  // The form `family` parsed the text into (SourceFamily::parse_shape);
  // null when another family, or none, checked its shape.
  const void* parsed_by(const SourceFamily& family) const { return family_ == &family ? parsed_.get() : nullptr; }

 private:
  friend struct SelectorChecks;
  CheckedSelector() = default;

  std::string text_;
  const SourceFamily* family_ = nullptr;
  std::shared_ptr<const void> parsed_;
  std::optional<json::Value> read_;
  bool validated_ = false;
};

class SourceFamily {
 public:
  explicit SourceFamily(FamilyFacts facts = {}) : facts_(std::move(facts)) {}
  virtual ~SourceFamily() = default;

  const FamilyFacts& facts() const { return facts_; }

  // Selectors. `check_shape` and `validate` are asked only of the family
  // that claimed the selector for that step.
  virtual Claim claims(std::string_view selector, Step step) const = 0;
  virtual void check_shape(std::string_view) const {}
  // `check_shape`, returning the form it parsed the selector into when the
  // family's `checked` takes it; nothing by default.
  virtual std::shared_ptr<const void> parse_shape(std::string_view selector) const {
    check_shape(selector);
    return nullptr;
  }
  virtual void validate(std::string_view) const {}
  // `validate` of a selector whose shape passed (its own parse of it, if
  // this family checked that, in `shaped`), returning what the check read
  // from the host when opening needs it again (a saved hub's record), as a
  // value that may cross the worker pipe; nothing by default.
  virtual std::optional<json::Value> checked(const CheckedSelector& shaped) const {
    validate(shaped.text());
    return std::nullopt;
  }

  // Discovery: how the family takes part in this pass, or nothing when it
  // takes no part; then what it found.
  virtual std::optional<DiscoveryRole> discovery(const DiscoveryRequest&) const { return std::nullopt; }
  virtual Found discover(const DiscoveryRequest&) const { return {}; }

  // Opening. For a selector the family claimed at `Step::open`: the camera
  // it names, either opened already or as a record (backend null) for the
  // record's owner to open; nothing when the selector is to be matched
  // among the known cameras.
  virtual std::optional<Connection> identify(const OpenRequest&) const { return std::nullopt; }
  // How strongly it claims a record: by default, its own of its transport.
  virtual Claim owns(const CameraInfo& record) const;
  // Opens a record the family owns; the returned identity may replace it.
  virtual Connection open(const CameraInfo& record, const OpenRequest& request) const = 0;

  // What the family knows of a selector of its own form. Every family is
  // asked about every selector, in registry order, and speaks only of the
  // selectors it recognises; no network or device access.
  virtual void describe(std::string_view, SelectorFacts&) const {}
  // What it knows of a camera record it owns: asked only of the record's
  // owner, which states every capability of its cameras, where its sign-in
  // is kept and what opens it.
  virtual void describe(const CameraInfo&, CameraFacts&) const {}
  // The plan line for a typed text of the family's own form, `known` being
  // the cameras of the last discovery; nothing for other texts. Pure and
  // quick (no file, network or device access): the connect field asks on
  // every pass.
  virtual std::optional<ConnectPlan> plan(std::string_view, std::span<const CameraInfo>) const {
    return std::nullopt;
  }

 private:
  FamilyFacts facts_;
};

// The one registry of source families, in the order discovery merges
// their cameras and breaks ties between equal claims.
class SourceFamilies {
 public:
  // The address under which a sign-in is saved, for a text that takes one.
  using SignInKey = std::function<std::optional<std::string>(std::string_view)>;

  SourceFamilies() = default;
  explicit SourceFamilies(std::vector<std::shared_ptr<const SourceFamily>> families,
                          std::function<std::filesystem::path()> default_state_dir = nullptr,
                          SignInKey sign_in_key = nullptr)
      : families_(std::move(families)),
        default_state_dir_(std::move(default_state_dir)),
        sign_in_key_(std::move(sign_in_key)) {}

  std::span<const std::shared_ptr<const SourceFamily>> all() const { return families_; }
  // The family with the strongest claim, or null.
  const SourceFamily* claimant(std::string_view selector, Step step) const;
  const SourceFamily* owner(const CameraInfo& record) const;
  // The private state directory used when RUDIVEDAVA_SESSION_DIR is unset;
  // null when none is known.
  const std::function<std::filesystem::path()>& default_state_dir() const { return default_state_dir_; }
  const SignInKey& sign_in_key() const { return sign_in_key_; }

  // The selector's facts, from the families and from the known cameras
  // (usually the last discovery's and the connected ones) that it names by
  // id or serial, or, for the permissions, is the address of. Never fails; looks no further than the local file a
  // selector may name.
  SelectorFacts describe(std::string_view selector, std::span<const CameraInfo> known) const;
  // A known camera's facts, from the family that owns its record, with the
  // capabilities its detected profile adds (line scan, depth, thermal, a
  // document scanner); nothing for a record no family owns. Never fails;
  // no file, network or device access.
  CameraFacts describe(const CameraInfo& record) const;

 private:
  std::vector<std::shared_ptr<const SourceFamily>> families_;
  std::function<std::filesystem::path()> default_state_dir_;
  SignInKey sign_in_key_;
};

// Selector texts as they may appear in messages: through the family that
// redacts, or, without one, withheld entirely when they could carry a
// sign-in.
std::string redact(const SourceFamilies& families, std::string_view text);

// A family this build does not include. It claims the selectors with its
// prefix (at every step, so they are refused at the shape check already)
// and the records of its transport (for media records, those whose id has
// the prefix); the camera layer refuses all of them as unsupported, naming
// the family. It takes no part in discovery.
class UnbuiltFamily : public SourceFamily {
 public:
  UnbuiltFamily(std::string name, Prefix prefix, std::optional<types::Transport> transport)
      : SourceFamily({.transport = transport, .unbuilt_name = std::move(name)}), prefix_(prefix) {}

  Claim claims(std::string_view selector, Step step) const override;
  Claim owns(const CameraInfo& record) const override;
  Connection open(const CameraInfo& record, const OpenRequest& request) const override;

 private:
  Prefix prefix_;
};

// Host cameras from the media layer's device document
// {"devices":[{"id":..., "name":...}]}; anything of another shape yields
// nothing.
std::vector<CameraInfo> host_cameras(const json::Value& devices);

}  // namespace rudivedava::camera
