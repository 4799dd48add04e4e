// Reading and writing any operation through its row.

#include "session_protocol/command.hpp"

#include <fmt/format.h>

#include "session_protocol/rows.hpp"
#include "sys/fd.hpp"

namespace rudivedava::session {

namespace {

// The argument is a null pointer used only to deduce the record types, so it must not be
// dereferenced. The words come out in the order of Fields, so a word's index is also its Op value:
// "discover" is 0, "connect" is 3.
template <class... Ts>
constexpr std::array<std::string_view, sizeof...(Ts)> words_in(const std::variant<Ts...>*) {
  return {Ts::traits.word...};
}
constexpr auto kWords = words_in(static_cast<const Fields*>(nullptr));

const RowForms& forms_of(Op op) { return row_forms()[static_cast<std::size_t>(op)]; }

// Reads the object or the array form. It finds the operation first, since the word decides which
// row's reader takes the remaining keys or elements.
SessionCommand decode(const json::In& in) {
  const json::Value& v = in.value();
  // Fieldless operations accept only "op"; the first other key in byte order is named.
  if (v.is_object() && !v.empty()) {
    auto op_it = v.find("op");
    // A missing or non-string "op" is passed over here, and the object branch below reports it.
    if (op_it != v.end() && op_it->is_string()) {
      const std::string& word = op_it->get_ref<const std::string&>();
      for (std::size_t i = 0; i < kOpCount; ++i) {
        if (kWords[i] != word || !rows()[i].fieldless) continue;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (it.key() != "op") {
            in.fail(fmt::format("unknown field `{}`; this operation only accepts `op`", it.key()));
          }
        }
      }
    }
  }
  // Starts as a default Discover, the variant's first alternative. The row's reader has to leave
  // its own record in it, because the command takes its operation from the variant's index.
  Fields fields;
  if (v.is_object()) {
    json::ObjectIn obj(in);
    std::optional<Op> op;
    // "op" may stand anywhere among the keys, so the members are visited for it before any field
    // is read.
    obj.visit([&](const json::ObjectIn::Member& m) {
      if (m.key == "op") op = SessionCommand::op_index(m.value);
    });
    // An empty object also ends here.
    if (!op) in.fail("missing field `op`");
    forms_of(*op).read_object(obj, fields);
    return SessionCommand(std::move(fields));
  }
  if (v.is_array()) {
    json::ArrayIn a(in);
    if (a.size() == 0) in.fail("missing field `op`");
    const Op op = SessionCommand::op_index(a.at(0));
    // The word itself is not counted: ["stop", 1] has size 2 and fails with "invalid length 1".
    if (row_of(op).fieldless && a.size() > 1) {
      in.fail(fmt::format("invalid length {}, expected 0 elements in sequence", a.size() - 1));
    }
    forms_of(op).read_array(a, fields);
    return SessionCommand(std::move(fields));
  }
  in.fail(fmt::format("invalid type: {}, expected internally tagged enum SessionCommand", json::describe(v)));
}

}  // namespace

std::string_view op_word(Op op) { return kWords[static_cast<std::size_t>(op)]; }
// The argument only selects the overload; its value is ignored.
json::WordSet words_of(Op) { return {kWords, "variant identifier"}; }
bool is_fieldless(Op op) { return row_of(op).fieldless; }

Op SessionCommand::op_index(const json::In& in) {
  const json::Value& v = in.value();
  if (!v.is_string()) in.fail(fmt::format("invalid type: {}, expected variant identifier", json::describe(v)));
  const std::string& word = v.get_ref<const std::string&>();
  // Words match exactly, case included.
  for (std::size_t i = 0; i < kOpCount; ++i) {
    if (kWords[i] == word) return static_cast<Op>(i);
  }
  in.fail(fmt::format("unknown variant `{}`, expected {}", word, json::one_of(kWords)));
}

SessionCommand SessionCommand::deserialize(const json::In& in) { return decode(in); }

SessionCommand SessionCommand::from_json_slice(std::string_view bytes) {
  // Faults of the text carry their position; faults of the operation do not.
  json::Value doc = json::parse(bytes);
  return decode(json::In(doc));
}

// The view points at text held by the command's own fields, so it must not outlive the command.
std::optional<std::string_view> SessionCommand::output() const {
  const std::string* path = row().output(fields_);
  return path ? std::optional<std::string_view>(*path) : std::nullopt;
}

// The trait is tested too, so a schedule with output "-" answers false. An operation without an
// output compares unequal to "-".
bool SessionCommand::writes_stdout() const { return row().traits.may_write_stdout && output() == "-"; }

std::optional<std::string_view> SessionCommand::named_camera() const {
  const std::string* camera = row().camera(fields_);
  return camera ? std::optional<std::string_view>(*camera) : std::nullopt;
}

json::Value SessionCommand::to_value() const {
  json::Value out = json::Value::object();
  out["op"] = std::string(word());
  forms_of(op()).value(out, fields_);
  return out;
}

void SessionCommand::write_value(std::string& out) const {
  json::Writer w(out);
  write(w);
}

void SessionCommand::write(json::Writer& w) const {
  w.begin_object();
  w.key("op").string(word());
  forms_of(op()).write(w, fields_);
  w.end_object();
}

void SessionCommand::write_to(int fd) const {
  // Built in memory, then handed over in as few writes as the descriptor takes.
  std::string text;
  write_value(text);
  sys::write_all(fd, text);
}

}  // namespace rudivedava::session
