// Every refusal of the dataset operations' checks, in their fixed order.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset/command.hpp"
#include "fixtures/error_of.hpp"

using namespace rudivedava::dataset;
using rdv_fixtures::error_of;

namespace {

// Well-formed tokens that belong to no open dataset, which is enough here because these checks
// look at the form of a token and not at a slot.
const std::string kToken(32, 'a');
const std::string kToken2 = "0123456789abcdef0123456789abcdef";
constexpr const char* kOk = "(no error)";
constexpr const char* kSlot = "dataset slot identity must be the opaque 32-character token from dataset status";
constexpr const char* kExt = "dataset files use the .duckdb extension";
constexpr const char* kNote = "dataset note must be 1..4096 bytes without control characters";
constexpr const char* kSql = "dataset query must be 1 byte to 64 KiB of SQL";
// Starts with a space because the tests put "--group-by" and the offending key in front of it.
constexpr const char* kGroup =
    " needs a tag key that starts with a lowercase letter and uses only a-z, 0-9 and _, such as part or label";

// Runs the checks without carrying out the operation, and turns the outcome into a string: the
// refusal's text, or kOk when nothing is thrown.
template <class Op>
std::string check(const Op& op) {
  return error_of([&] { validate_command(op); }, kOk);
}

Open open_at(std::string path, std::optional<std::uint64_t> max = std::nullopt) { return Open{std::move(path), OpenMode::auto_, max}; }

}  // namespace

// The extension is compared without regard to case, and a trailing slash or "/." does not hide the
// file name. A name that is just ".duckdb" is refused, since it has no stem before the extension.
// The size limit is met at exactly 16 x 1024 x 1024 = 16777216 bytes and missed one byte below.
TEST(DatasetCommandChecks, OpenPaths) {
  const std::vector<std::pair<Open, std::string>> cases = {
      {open_at("/data/plant.DuckDB"), kOk},
      {open_at("/data/plant.duckdb/"), kOk},
      {open_at("/data//plant.duckdb/./"), kOk},
      {open_at("data/plant.duckdb"), kOk},  // relative paths fail when run
      {open_at("/data/.duckdb"), kExt},
      {open_at("/data/plant.duck"), kExt},
      {open_at("/data/.."), kExt},
      {open_at("/data/."), kExt},
      {open_at("/"), kExt},
      {open_at(""), "dataset path must be nonempty without control characters"},
      {open_at("/data/a\tb.duckdb"), "dataset path must be nonempty without control characters"},
      {open_at("/data/x.duckdb", 16777215), "dataset size limit must be at least 16 MiB"},
      {open_at("/data/x.duckdb", 16777216), kOk},
  };
  for (const auto& [op, message] : cases) EXPECT_EQ(check(op), message) << op.path;
  // An absent token passes the check, while a malformed one is refused.
  EXPECT_EQ(check(OpenIf{std::nullopt, "/d/x.duckdb"}), kOk);
  EXPECT_EQ(check(OpenIf{std::string(32, 'A'), "/d/x.duck"}), kSlot);  // token first
}

TEST(DatasetCommandChecks, SlotTokens) {
  // One fault each: uppercase letters, one character short, one too long, and a letter outside a-f
  // at the right length.
  for (const std::string& bad : {std::string(32, 'A'), std::string(31, 'a'), std::string(33, 'a'),
                                 std::string(31, 'a') + "g"}) {
    EXPECT_EQ(check(CloseIf{bad}), kSlot) << bad;
    // The empty SQL and the zero row and byte limits would each be refused by themselves, so
    // getting the token message proves the order.
    EXPECT_EQ(check(QueryIf{bad, "", 0, 0, 0}), kSlot) << bad;  // before any other check
  }
  EXPECT_EQ(check(CloseIf{kToken2}), kOk);
}

// Tabs and line feeds are allowed in a note although they are control characters; a carriage
// return and U+0085 are not. The length limit includes 4096 itself.
TEST(DatasetCommandChecks, NotesAndQueries) {
  const std::vector<std::pair<std::string, std::string>> notes = {
      {std::string(4096, 'n'), kOk}, {std::string(4097, 'n'), kNote}, {"a\tb\nc", kOk},
      {"a\rb", kNote},               {"a\xc2\x85" "b", kNote},         {"", kNote},
  };
  // Prints the length on failure, as the text may be thousands of equal letters.
  for (const auto& [text, message] : notes) EXPECT_EQ(check(Note{text}), message) << text.size();
  // An empty camera name is refused, unlike a note that names no camera.
  EXPECT_EQ(check(Note{"x", {}, std::string("")}), "note camera must be nonempty without control characters");

  struct Q {
    std::string sql;
    std::uint32_t limit;
    std::uint64_t timeout;
    std::string message;
  };
  // SQL made of blanks counts as empty, and that includes the Unicode spaces U+3000 and U+00A0.
  // The 64 KiB limit is 65536 bytes, inclusive. A timeout of 0 passes, as does the maximum of
  // 300000.
  const std::vector<Q> queries = {
      {" \n ", 10, 0, kSql},
      {"\u3000\u00a0", 10, 0, kSql},
      {std::string(65536, 's'), 10, 0, kOk},
      {std::string(65537, 's'), 10, 0, kSql},
      {"SELECT 1", 0, 0, "dataset query limit must be 1..10000"},
      {"SELECT 1", 10001, 0, "dataset query limit must be 1..10000"},
      {"SELECT 1", 10000, 300000, kOk},
      {"SELECT 1", 1, 300001, "dataset query timeout must be at most 300000 milliseconds"},
  };
  for (const auto& q : queries) EXPECT_EQ(check(Query{q.sql, q.limit, q.timeout}), q.message) << q.sql.size();
  for (auto [bytes, message] : std::vector<std::pair<std::uint32_t, std::string>>{
           {255, "dataset query result limit must be 256..8388608 bytes"},
           {8388609, "dataset query result limit must be 256..8388608 bytes"},
           {256, kOk},
           {8388608, kOk}}) {
    EXPECT_EQ(check(QueryIf{kToken, "SELECT 1", 10, 0, bytes}), message) << bytes;
  }
}

TEST(DatasetCommandChecks, Exports) {
  // Starts from an export that passes and applies one change, so a refusal comes from that change.
  auto ex = [](auto change) {
    Export e;
    e.output = "/out";
    change(e);
    return check(e);
  };
  EXPECT_EQ(ex([](Export& e) { e.group_by = "part_1"; e.media = MediaExport::images; }), kOk);
  // The output is empty as well, so this also shows that the grouping rule is checked before the
  // folder.
  EXPECT_EQ(ex([](Export& e) { e.group_by = "part"; e.output = ""; }), "--group-by needs --media images or --media all");
  for (const std::string& key : {std::string("Part"), std::string("1part"), std::string(""), std::string(33, 'k')}) {
    EXPECT_EQ(ex([&](Export& e) { e.group_by = key; e.media = MediaExport::all; }), "--group-by " + key + kGroup);
  }
  // The key is escaped before it is quoted, which keeps its line feed from breaking the message in
  // two.
  EXPECT_EQ(ex([](Export& e) { e.group_by = "a\"b\n"; e.media = MediaExport::all; }),
            std::string("--group-by a\\\"b\\n") + kGroup);
  EXPECT_EQ(ex([](Export& e) { e.output = ""; }), "export folder must be nonempty without control characters");
  EXPECT_EQ(ex([](Export& e) { e.formats.assign(5, ExportFormat::csv); }), "export accepts at most 4 formats");
  // Repeated formats are accepted and each one counts towards the limit: four times csv passes,
  // five times does not.
  EXPECT_EQ(ex([](Export& e) { e.formats.assign(4, ExportFormat::csv); }), kOk);
  EXPECT_EQ(ex([](Export& e) { e.tables = {"captures", "frames"}; }),
            "unknown dataset table frames; choose from captures, recordings, events");
  // A range whose two ends are equal is valid; a start one millisecond past the end is not.
  EXPECT_EQ(ex([](Export& e) { e.since_ms = 5; e.until_ms = 5; }), kOk);
  EXPECT_EQ(ex([](Export& e) { e.since_ms = 6; e.until_ms = 5; }), "--since must not be after --until");

  // The base uses 1 for the byte limit and the timeout, the smallest value each accepts. Unlike a
  // query's timeout, an export's may not be 0.
  auto exif = [](auto change) {
    ExportIf e;
    e.slot_id = kToken;
    e.output = "/out";
    e.max_bytes = 1;
    e.timeout_ms = 1;
    change(e);
    return check(e);
  };
  EXPECT_EQ(exif([](ExportIf&) {}), kOk);
  EXPECT_EQ(exif([](ExportIf& e) { e.timeout_ms = 0; }), "dataset export timeout must be 1..600000 milliseconds");
  EXPECT_EQ(exif([](ExportIf& e) { e.timeout_ms = 600001; }), "dataset export timeout must be 1..600000 milliseconds");
  EXPECT_EQ(exif([](ExportIf& e) { e.max_bytes = 0; }), "dataset export byte limit must be positive");
  EXPECT_EQ(exif([](ExportIf& e) { e.approved_root = "exports"; }), "approved export root must be absolute");
  // An empty root is not absolute either, so this message shows that the check for empty text
  // comes first.
  EXPECT_EQ(exif([](ExportIf& e) { e.approved_root = ""; }),
            "approved export root must be nonempty without control characters");
}
