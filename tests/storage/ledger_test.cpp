/*
 * Checks the ledger's rules and text formats in memory, without a state directory. Two sample
 * entries, one finished capture and one task namespace, are valid as built, and tests change
 * single fields to see which rule refuses them. The format tests serialize and parse the ledger
 * and the journal lines and pin the exact text. Parsing covers only the form, while validate_entry
 * and validate_ledger judge the values, so a text can parse and still hold entries that validation
 * would refuse.
 */
#include <gtest/gtest.h>

#include "storage/ledger.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;

namespace {

// An id is 32 hex digits, and the mixed case shows that both cases are accepted.
const std::string kId = "0123456789abcdef0123456789ABCDEF";

// A capture whose save is complete: it has a digest and no lease. Each call builds a new value, so
// tests can alter it freely.
Entry finished_entry() {
  Entry e;
  e.id = kId;
  e.path = "/data/a.png";
  e.base = "/data";
  e.identity = Identity{2049, 77, 1700000000123456789ull};
  e.created = 1700000000;
  e.bytes = 10;
  e.sha256 = std::string(64, 'a');
  // Nanosecond times this large do not fit a double exactly. The final 1 would be lost if a number
  // passed through floating point, and the round trip below would fail.
  e.modified_ns = 1700000000000000001ull;
  return e;
}

// A namespace holds space without being a file, so it has no digest and no bytes, is marked
// changed, and reserves exactly its cap of 4096. The parent identity has no creation time, which
// covers the null form in the text.
Entry namespace_entry() {
  Entry e = finished_entry();
  e.sha256.reset();
  e.bytes = 0;
  e.reserved = 4096;
  e.changed = true;
  e.namespace_ = NamespaceRecord{4096, Phase::active, false, Identity{2049, 2, std::nullopt}};
  return e;
}

}  // namespace

TEST(LedgerEntry, ValidationRules) {
  struct Case {
    std::function<void(Entry&)> change;
    std::string error;
  };
  // The first row changes nothing and proves the sample valid. A base of "/data/" passes because
  // paths are compared by component, while "/" fails because it names no file. A lease must carry
  // the entry's own id, so another well-formed id is refused.
  const Case cases[] = {
      {[](Entry&) {}, "(no error)"},
      {[](Entry& e) { e.base = "/data/"; }, "(no error)"},
      {[](Entry& e) { e.id.pop_back(); }, "invalid storage ledger reservation id"},
      {[](Entry& e) { e.id += "a"; }, "invalid storage ledger reservation id"},
      {[](Entry& e) { e.id[3] = 'g'; }, "invalid storage ledger reservation id"},
      {[](Entry& e) { e.base = "/other"; }, "invalid storage ledger capture path"},
      {[](Entry& e) { e.path = "data/a.png"; }, "invalid storage ledger capture path"},
      {[](Entry& e) { e.path = "/"; e.base = "/"; }, "invalid storage ledger capture path"},
      {[](Entry& e) { e.lease = "storage-" + kId + ".lease"; }, "(no error)"},
      {[](Entry& e) { e.lease = "storage-ffffffffffffffffffffffffffffffff.lease"; }, "invalid storage reservation lease"},
      {[](Entry& e) { e.sha256 = std::string(63, 'a'); }, "invalid storage capture hash"},
      {[](Entry& e) { e.sha256 = std::string(64, 'G'); }, "invalid storage capture hash"},
  };
  for (const auto& c : cases) {
    Entry e = finished_entry();
    c.change(e);
    EXPECT_EQ(error_of([&] { validate_entry(e); }), c.error) << e.id << " " << e.path << " " << e.base;
  }
}

TEST(LedgerEntry, NamespaceReservationShape) {
  EXPECT_EQ(error_of([] { validate_entry(namespace_entry()); }), "(no error)");
  // Each change breaks one part of the shape, for example reserving 1 against a cap of 4096, and
  // every one gives the same message.
  const std::function<void(Entry&)> breaks[] = {
      [](Entry& e) { e.changed = false; },
      [](Entry& e) { e.bytes = 1; },
      [](Entry& e) { e.reserved = 1; },
      [](Entry& e) { e.sha256 = std::string(64, 'a'); },
      [](Entry& e) { e.pending_upload = true; },
  };
  for (const auto& b : breaks) {
    Entry e = namespace_entry();
    b(e);
    EXPECT_EQ(error_of([&] { validate_entry(e); }), "invalid retained task namespace reservation");
  }
  std::vector<Entry> entries{namespace_entry()};
  // The entry is valid by itself. The ledger's version 2 is what refuses it.
  EXPECT_EQ(error_of([&] { validate_ledger(2, entries); }), "task namespaces require storage ledger version 3");
}

TEST(LedgerEntry, DuplicatesAreRefusedByComponent) {
  Entry a = finished_entry(), b = finished_entry();
  // Different ids leave the path as the only possible clash in the first check.
  b.id = "ffffffffffffffffffffffffffffffff";
  // As strings the two paths differ, but both have the components a and b.png. A plain string
  // comparison would let one file have two entries.
  a.path = "/a//b.png";
  a.base = "/a";
  b.path = "/a/b.png";
  b.base = "/a";
  std::vector<Entry> both{a, b};
  EXPECT_EQ(error_of([&] { validate_ledger(3, both); }), "invalid storage ledger capture path");
  b.path = "/a/c.png";
  // Now the paths differ and the id is shared, so the other rule has to catch it.
  b.id = a.id;
  std::vector<Entry> same_id{a, b};
  EXPECT_EQ(error_of([&] { validate_ledger(3, same_id); }), "invalid storage ledger reservation id");
}

TEST(LedgerFormat, WritesTheExactCompactForm) {
  Ledger l;
  l.sequence = 7;
  Entry e = finished_entry();
  e.id = std::string(32, 'a');
  e.lease = "storage-" + e.id + ".lease";
  e.reserved = 100;
  l.entries.push_back(e);
  // Absent values are left out and not written as null: there is no namespace, pending_upload or
  // stalled member here.
  EXPECT_EQ(serialize_ledger(l),
            R"({"version":3,"sequence":7,"entries":[{"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","path":"/data/a.png",)"
            R"("base":"/data","identity":{"device":2049,"inode":77,"created_ns":1700000000123456789},)"
            R"("created":1700000000,"bytes":10,"reserved":100,"lease":"storage-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.lease",)"
            R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
            R"("modified_ns":1700000000000000001,"changed":false}]})");
  // The stalled member is written only when the list has devices, and it comes after the entries.
  l.stalled = {5};
  l.entries = {namespace_entry()};
  l.entries[0].pending_upload = false;
  std::string text = serialize_ledger(l);
  EXPECT_NE(text.find(R"("changed":true,"namespace":{"cap":4096,"phase":"active","uncertain":false,)"
                      R"("parent_identity":{"device":2049,"inode":2,"created_ns":null}}}],"stalled":[5]})"),
            std::string::npos)
      << text;
  // What is written reads back the same.
  Ledger back = parse_ledger(text);
  EXPECT_EQ(back.entries, l.entries);
  EXPECT_EQ(back.stalled, l.stalled);

  std::string record;
  append_remove_record(record, 9, "abc");
  // Every journal line ends with a newline, which lets a reader tell a complete record from a torn
  // one.
  EXPECT_EQ(record, "{\"seq\":9,\"remove\":\"abc\"}\n");
  EXPECT_EQ(serialize_journal_header({3, "xyz"}), "{\"version\":3,\"journal\":\"xyz\"}\n");
}

TEST(LedgerFormat, NonUtf8PathsCannotBeWritten) {
  Entry e = finished_entry();
  // The byte 0xff cannot occur in UTF-8, so the path has no exact form in JSON.
  e.path = "/data/\xff.png";
  std::string out;
  EXPECT_EQ(error_of([&] { append_put_record(out, 1, e); }), "path contains invalid UTF-8 characters");
  // A failed record leaves nothing in the buffer, so half a line cannot reach the journal with the
  // records around it.
  EXPECT_TRUE(out.empty());
}

TEST(LedgerFormat, ReadingDefaultsSkipsAndRefusals) {
  Ledger l = parse_ledger(R"({"version":2,"entries":[],"extra":{"x":1}})");
  // Without a sequence member the count starts at 0, and the unknown extra member is skipped.
  EXPECT_EQ(l.version, 2u);
  EXPECT_EQ(l.sequence, 0u);
  EXPECT_TRUE(l.stalled.empty());
  // The array form gives version, sequence, entries and then an optional stalled list, by
  // position.
  EXPECT_EQ(parse_ledger(R"([3,4,[]])").sequence, 4u);
  EXPECT_EQ(parse_ledger(R"([3,4,[],[9]])").stalled, std::vector<std::uint64_t>{9});

  struct Case {
    std::string text, error;
  };
  // The start of an entry that each text finishes in its own way. The id "a" would fail validation
  // but is good enough for parsing.
  const std::string entry_head = R"({"id":"a","path":"/p","base":"/","identity":{"device":1,"inode":2},)";
  // Columns count from 1 and point at the last character read. The second "version" key closes at
  // column 22, and the stray x stands at column 28. Unlike an entry, a namespace record refuses
  // unknown members.
  const Case cases[] = {
      {R"({"entries":[]})", "missing field `version`"},
      {R"({"version":3})", "missing field `entries`"},
      {R"({"version":3,"version":3,"entries":[]})", "duplicate field `version` at line 1 column 22"},
      {R"({"version":3,"entries":[{"id":"a"}]})", "missing field `path`"},
      {R"({"version":3,"entries":[)" + entry_head + R"("created":1,"bytes":0}]})", "missing field `reserved`"},
      {R"({"version":3,"entries":[)" + entry_head +
           R"("created":1,"bytes":0,"reserved":0,"namespace":{"cap":1,"phase":"retained","uncertain":false,)"
           R"("parent_identity":{"device":1,"inode":1},"more":1}}]})",
       "unknown field `more`, expected one of `cap`, `phase`, `uncertain`, `parent_identity`"},
      {R"({"version":3,"entries":[)" + entry_head +
           R"("created":1,"bytes":0,"reserved":0,"namespace":{"cap":1,"phase":"gone","uncertain":false,)"
           R"("parent_identity":{"device":1,"inode":1}}}]})",
       "unknown variant `gone`, expected one of `pending`, `active`, `retained`"},
      {R"({"version":3,"entries":[]} x)", "trailing characters at line 1 column 28"},
  };
  for (const auto& c : cases) {
    std::string e = error_of([&] { parse_ledger(c.text); });
    EXPECT_EQ(e, c.error) << c.text;
  }
  // An entry's unknown members are skipped; null means absent.
  Ledger ok = parse_ledger(R"({"version":3,"entries":[)" + entry_head +
                           R"("created":1,"bytes":0,"reserved":0,"lease":null,"note":"x","namespace":null}]})");
  ASSERT_EQ(ok.entries.size(), 1u);
  EXPECT_FALSE(ok.entries[0].lease);
  EXPECT_FALSE(ok.entries[0].namespace_);
  // A namespace record may also come as an array of exactly four.
  Ledger arr = parse_ledger(R"({"version":3,"entries":[)" + entry_head +
                            R"("created":1,"bytes":0,"reserved":0,"namespace":[1,{"pending":null},true,)"
                            R"({"device":1,"inode":1}]}]})");
  // The array order is cap, phase, uncertain and parent identity, and a phase may also be an
  // object with its name as the key and null as the value.
  EXPECT_EQ(arr.entries[0].namespace_->phase, Phase::pending);
}

TEST(LedgerFormat, JournalLinesAreStrict) {
  // A null put counts as absent, so the line is a plain removal.
  EXPECT_EQ(parse_journal_record(R"({"seq":4,"remove":"x","put":null})").remove.value(), "x");
  // The ledger skips unknown members, but a journal line with one is refused.
  EXPECT_EQ(error_of([] { parse_journal_record(R"({"seq":4,"remove":"x","why":1})"); }).substr(0, 20),
            "unknown field `why`,");
  EXPECT_EQ(error_of([] { parse_journal_record(R"({"remove":"x"})"); }).substr(0, 19), "missing field `seq`");
  EXPECT_EQ(error_of([] { parse_journal_header(R"({"version":3,"journal":"a","x":1})"); }).substr(0, 18),
            "unknown field `x`,");
}

TEST(LedgerAccounting, TotalAllocatedTakesTheLargerSide) {
  std::vector<Entry> entries(2);
  entries[0].bytes = 10;
  entries[0].reserved = 100;
  entries[1].bytes = 50;
  // Each entry counts by the larger of bytes and reserved: max(10, 100) + max(50, 0) = 150.
  EXPECT_EQ(total_allocated(entries), 150u);
  entries[1].bytes = UINT64_MAX;
  // 100 + UINT64_MAX would wrap to 99 and make a full store look nearly empty, so the sum is
  // refused.
  EXPECT_EQ(error_of([&] { total_allocated(entries); }), "storage quota accounting overflow");
}
