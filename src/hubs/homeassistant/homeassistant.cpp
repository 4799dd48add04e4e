#include "hubs/homeassistant/homeassistant.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace rudivedava::hubs::homeassistant {

using client::Json;
using pump::Failure;

namespace {

bool state_duplicate(const std::vector<std::string>& path, std::string_view key) {
  if (path.empty() || path.back() == "[]") return key == "entity_id" || key == "state" || key == "attributes";
  if (path.back() == "attributes") return key == "friendly_name";
  return false;
}

std::optional<State> read_state(const Json& v) {
  if (!v.is_object() && !v.is_array()) return std::nullopt;
  try {
    State s;
    const Json* id = client::member(v, "entity_id", 0);
    if (!id || !id->is_string()) return std::nullopt;
    s.entity_id = id->get<std::string>();
    if (const Json* st = client::member(v, "state", 1)) {
      if (!st->is_string()) return std::nullopt;
      s.state = st->get<std::string>();
    }
    if (const Json* a = client::member(v, "attributes", 2); a && !a->is_null()) {
      if (!a->is_object() && !a->is_array()) return std::nullopt;
      s.friendly_name = client::text_member(*a, "friendly_name", 0);
    }
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The next token, with the library's reading of each character made in
// place: left out of line, as the library leaves it, that call took a third
// of a large list's time. Out of line itself, so that it is made once.
template <class Lexer>
[[gnu::flatten, gnu::noinline]] typename Lexer::token_type next_token(Lexer& lexer) {
  return lexer.scan();
}

// The camera entities of a state list read as the text goes by: no value is
// built, and of each entity only its id, state and display name are held
// until it is known to be a camera. It takes the library's tokens in the
// order its own parser does, so it accepts the same texts (the tokens give
// every check of characters, numbers and escapes), and it refuses what the
// whole-list reading refuses, a repeated member included: there a member is
// refused twice in an object by the key that leads to the object (see
// state_duplicate), at any depth, so each open object keeps which of those
// few keys it has met. The nesting is held one byte a level, never on the
// stack.
class CameraStates final {
 public:
  using string_t = Json::string_t;

  std::vector<State> cameras;

  // The text of one document, read to its end.
  template <class Lexer>
  bool read(Lexer& lexer) {
    using Token = typename Lexer::token_type;
    Token t = next_token(lexer);
    for (;;) {
      // `t` starts a value.
      switch (t) {
        case Token::begin_object:
        case Token::begin_array: {
          const bool object = t == Token::begin_object;
          if (!open(object)) return false;
          t = next_token(lexer);
          if (t == (object ? Token::end_object : Token::end_array)) {
            if (!close()) return false;
            break;
          }
          if (object && !member(lexer, t)) return false;
          continue;
        }
        case Token::value_string:
          if (!scalar(Scalar::text, &lexer.get_string())) return false;
          break;
        case Token::literal_null:
          if (!scalar(Scalar::null, nullptr)) return false;
          break;
        case Token::value_float:
          if (!std::isfinite(lexer.get_number_float())) return false;
          [[fallthrough]];
        case Token::literal_true:
        case Token::literal_false:
        case Token::value_unsigned:
        case Token::value_integer:
          if (!scalar(Scalar::other, nullptr)) return false;
          break;
        default:
          return false;
      }
      // A value has ended: a separator and the next, or the end of its container.
      for (;;) {
        if (levels_.empty()) return next_token(lexer) == Token::end_of_input;
        const bool object = levels_.back() & kObject;
        t = next_token(lexer);
        if (t == Token::value_separator) {
          t = next_token(lexer);
          if (object && !member(lexer, t)) return false;
          break;
        }
        if (t != (object ? Token::end_object : Token::end_array) || !close()) return false;
      }
    }
  }

 private:
  // A member's key in `t` and its colon; `t` left on the start of its value.
  template <class Lexer>
  bool member(Lexer& lexer, typename Lexer::token_type& t) {
    using Token = typename Lexer::token_type;
    if (t != Token::value_string || !key(lexer.get_string()) || next_token(lexer) != Token::name_separator) return false;
    t = next_token(lexer);
    return true;
  }

  bool key(string_t& k) {
    std::uint8_t& level = levels_.back();
    const Key which = key_of(k);
    // The bit of a key the object refuses twice, if it is one.
    std::uint8_t bit = 0;
    if ((level & kPolicy) == kEntityKeys) {
      if (which == Key::entity_id) bit = kSeen0;
      if (which == Key::state) bit = kSeen0 << 1;
      if (which == Key::attributes) bit = kSeen0 << 2;
    } else if ((level & kPolicy) == kNameKey && which == Key::friendly_name) {
      bit = kSeen0;
    }
    if (level & bit) return false;
    level = static_cast<std::uint8_t>((level | bit) & ~kLastKey);
    if (which == Key::array_mark) level |= kLastMark;
    if (which == Key::attributes) level |= kLastAttributes;
    key_ = which;
    return true;
  }

  enum class Scalar : std::uint8_t { null, text, other };
  enum class Key : std::uint8_t { other, entity_id, state, attributes, friendly_name, array_mark };
  // What the value about to be read is to its entity.
  enum class Role : std::uint8_t { none, entity_id, state, attributes, friendly_name };
  // A display name as the last member of that name left it.
  enum class Name : std::uint8_t { absent, text, wrong };

  // One byte per open container: whether it is an object, which keys it
  // refuses twice, those of them met, and what its last key was.
  static constexpr std::uint8_t kObject = 1;
  static constexpr std::uint8_t kPolicy = 3 << 1, kEntityKeys = 1 << 1, kNameKey = 2 << 1;
  static constexpr std::uint8_t kSeen0 = 1 << 3;  // three bits
  static constexpr std::uint8_t kLastKey = 3 << 6, kLastMark = 1 << 6, kLastAttributes = 2 << 6;

  static Key key_of(std::string_view k) {
    if (k == "entity_id") return Key::entity_id;
    if (k == "state") return Key::state;
    if (k == "attributes") return Key::attributes;
    if (k == "friendly_name") return Key::friendly_name;
    if (k == "[]") return Key::array_mark;  // the name array elements go by in a path
    return Key::other;
  }

  // The role of the next value in the container open at `levels_.size()`.
  Role role() {
    const std::size_t depth = levels_.size();
    if (depth != 2 && !(depth == 3 && in_attributes_)) return Role::none;
    const bool object = levels_.back() & kObject;
    if (depth == 2) {
      if (object) {
        if (key_ == Key::entity_id) return Role::entity_id;
        if (key_ == Key::state) return Role::state;
        if (key_ == Key::attributes) return Role::attributes;
        return Role::none;
      }
      const std::size_t i = entity_index_++;
      return i == 0 ? Role::entity_id : i == 1 ? Role::state : i == 2 ? Role::attributes : Role::none;
    }
    if (object) return key_ == Key::friendly_name ? Role::friendly_name : Role::none;
    return attributes_index_++ == 0 ? Role::friendly_name : Role::none;
  }

  bool scalar(Scalar kind, string_t* text) {
    if (levels_.size() == 1) return false;  // an entity that is no record
    if (levels_.empty()) return false;       // a document that is no list
    switch (role()) {
      case Role::none:
        return true;
      case Role::entity_id:
        if (kind != Scalar::text) return false;
        entity_.entity_id.assign(*text);
        has_id_ = true;
        return true;
      case Role::state:
        if (kind != Scalar::text) return false;
        entity_.state.assign(*text);
        return true;
      case Role::attributes:
        return kind == Scalar::null;
      case Role::friendly_name:
        name_ = kind == Scalar::text ? Name::text : kind == Scalar::null ? Name::absent : Name::wrong;
        if (kind == Scalar::text) name_text_.assign(*text);
        return true;
    }
    return true;
  }

  bool open(bool object) {
    const std::size_t depth = levels_.size();
    if (depth == 0 && object) return false;  // a document that is no list
    if (depth >= client::kDeepestJson) return false;
    std::uint8_t policy = kEntityKeys;       // an array's element, or the outermost value
    Role r = Role::none;
    if (depth > 0) {
      const std::uint8_t parent = levels_.back();
      if (parent & kObject) {
        const std::uint8_t last = parent & kLastKey;
        policy = last == kLastMark ? kEntityKeys : last == kLastAttributes ? kNameKey : 0;
      }
      r = role();
    }
    if (depth == 1) {
      entity_.entity_id.clear();
      entity_.state.clear();
      entity_.friendly_name.reset();
      has_id_ = false;
      entity_index_ = 0;
    }
    if (r == Role::entity_id || r == Role::state) return false;
    if (r == Role::friendly_name) name_ = Name::wrong;
    if (depth == 2) {
      in_attributes_ = r == Role::attributes;
      if (in_attributes_) {
        attributes_index_ = 0;
        name_ = Name::absent;
      }
    }
    levels_.push_back(static_cast<std::uint8_t>((object ? kObject : 0) | (object ? policy : 0)));
    return true;
  }

  bool close() {
    const std::size_t depth = levels_.size();
    levels_.pop_back();
    if (depth == 3 && in_attributes_) {
      in_attributes_ = false;
      if (name_ == Name::wrong) return false;
      if (name_ == Name::text) entity_.friendly_name = name_text_;
    }
    if (depth == 2) {
      if (!has_id_) return false;
      if (entity_.entity_id.starts_with("camera.")) cameras.push_back(entity_);
    }
    return true;
  }

  std::vector<std::uint8_t> levels_;
  Key key_ = Key::other;
  State entity_;
  bool has_id_ = false;
  std::size_t entity_index_ = 0, attributes_index_ = 0;
  bool in_attributes_ = false;
  Name name_ = Name::absent;
  std::string name_text_;
};

// A response's body as an iterator over one long text, read in pieces as
// they come: at the end of a piece, the comparison with the end (the
// default iterator) reads the next.
class BodyBytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  struct Source {
    http::Response& response;
    std::unique_ptr<char[]> piece = std::make_unique<char[]>(kPiece);
    // The rest of the body, unread: a failure to read it is the answer's.
    void drain() {
      while (response.read(std::span<char>(piece.get(), kPiece)) != 0) {
      }
    }
  };

  BodyBytes() = default;
  explicit BodyBytes(Source& source) : source_(&source) {}

  char operator*() const { return *at_; }
  BodyBytes& operator++() {
    ++at_;
    return *this;
  }
  BodyBytes operator++(int) {
    BodyBytes before = *this;
    ++at_;
    return before;
  }
  friend bool operator!=(BodyBytes& a, const BodyBytes&) { return a.at_ != a.end_ || a.next(); }

 private:
  // Out of line: the reader's loop over each byte stays small.
  [[gnu::noinline]] bool next() {
    if (!source_) return false;
    const std::size_t n = source_->response.read(std::span<char>(source_->piece.get(), kPiece));
    at_ = source_->piece.get();
    end_ = at_ + n;
    if (n == 0) source_ = nullptr;
    return n != 0;
  }

  static constexpr std::size_t kPiece = 256 * 1024;
  Source* source_ = nullptr;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

template <class Bytes>
bool read_cameras(Bytes first, Bytes last, CameraStates& read) {
  auto input = nlohmann::detail::input_adapter(std::move(first), std::move(last));
  nlohmann::detail::lexer<Json, decltype(input)> lexer(std::move(input), false);
  return read.read(lexer);
}

}  // namespace

std::optional<State> parse_state(std::string_view text) {
  auto v = client::parse_json(text, state_duplicate);
  if (!v) return std::nullopt;
  return read_state(*v);
}

std::optional<std::vector<State>> parse_states(std::string_view text) {
  return client::read_list(client::parse_json(text, state_duplicate), read_state);
}

std::optional<std::vector<State>> parse_camera_states(std::string_view text) {
  CameraStates read;
  try {
    if (!read_cameras(text.begin(), text.end(), read)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(read.cameras);
}

std::optional<std::vector<State>> read_camera_states(http::Response& response) {
  BodyBytes::Source source{response};
  CameraStates read;
  bool ok = false;
  try {
    ok = read_cameras(BodyBytes(source), BodyBytes(), read);
  } catch (const Error&) {
    throw;
  } catch (const std::exception&) {
  }
  if (ok) return std::move(read.cameras);
  source.drain();
  return std::nullopt;
}

Result<Config, Failure> config(const registry::Hub& hub, http::Response& response) {
  auto body = client::read_body(response, 1 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto unreadable = [&] {
    return client::refusal(fmt::format("Home Assistant hub {} sent an unreadable configuration", hub.name));
  };
  auto v = client::parse_json(*body, [](const std::vector<std::string>& path, std::string_view key) {
    return path.empty() && (key == "version" || key == "location_name");
  });
  if (!v || (!v->is_object() && !v->is_array())) return unexpected(unreadable());
  try {
    return Config{client::text_member(*v, "version", 0), client::text_member(*v, "location_name", 1)};
  } catch (const std::exception&) {
    return unexpected(unreadable());
  }
}

Result<http::Response, Failure> send(const registry::Hub& hub, const client::Connection& connection,
                                     const http::Request& request, std::string_view token,
                                     std::shared_ptr<http::CancelState> cancel, const client::Item& item) {
  return client::send(hub, connection, request, http::Auth::bearer(token), std::move(cancel), item);
}

Result<http::Response, Failure> get(const registry::Hub& hub, const client::Connection& connection,
                                    std::string_view token, const client::Item& item, std::string path,
                                    http::Limits limits, std::shared_ptr<http::CancelState> cancel) {
  http::Request r = client::json_get(std::move(path), item.what, 0, {}, {}, {});
  r.limits = limits;
  return send(hub, connection, r, token, std::move(cancel), item);
}

Failure not_home_assistant(const registry::Hub& hub) {
  std::string base;
  try {
    base = registry::parse_url(hub.url).base();
  } catch (const Error&) {
  }
  return client::refusal(fmt::format("hub {} at {} did not answer like Home Assistant", hub.name, base));
}

Result<http::Response, Failure> HaAccess::media(const sources::MediaRequest& request,
                                                std::shared_ptr<http::CancelState> cancel) const {
  return send(hub_, connection_, request.request(), token_->text(), std::move(cancel), {request.what, entity_});
}

}  // namespace rudivedava::hubs::homeassistant
