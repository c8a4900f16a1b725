/*
 * Pins down how the JSON text of a release list becomes Release values. Tables of inputs go
 * through Parse, mostly by way of doc, and the result is checked in a fixed order: success, then
 * the number of releases, then the fields, since an error has no list to read. The tests move from
 * single values to whole records, then to what is dropped quietly, what fails the whole answer,
 * and how much heap the reading takes. A record of the wrong form is fatal only when no other
 * record of the answer could be read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rawjson.h"
#include "heap/peak.h"
#include "releases/client.h"

namespace releases {
namespace {

// doc wraps one record (and optional metadata) in a release list document.
std::string doc(const std::string& record, const std::string& metadata = "") {
  // The entry's brace stays open so that metadata can follow as a sibling of the record. Both
  // texts are pasted in unescaped, which lets a test pass broken bytes.
  std::string entry = R"({"record":)" + record;
  if (!metadata.empty()) entry += R"(,"metadata":)" + metadata;
  // Closes the entry, the results array and the document, in that order.
  return R"({"results":[)" + entry + "}]}";
}

// scalar takes the raw JSON text of one value. Numbers keep their spelling, so 12.50 does not
// become 12.5, while strings are unescaped first and trimmed after. Null, blank input and
// malformed strings all give an empty string, so a caller cannot tell them apart.
TEST(Scalar, Forms) {
  struct Case {
    const char *raw, *want;
  } cases[] = {
      {"12", "12"},
      {" 12\n", "12"},
      {"12.50", "12.50"},
      {"1e3", "1e3"},
      {R"("  12 ")", "12"},
      {R"("a\u00e9")", "a\xC3\xA9"},
      {R"("\u00a0x\u3000")", "x"},  // Unicode white space is trimmed too
      {"true", "true"},
      {"null", ""},
      {" null ", ""},
      {"", ""},
      {"   ", ""},
      {R"("unterminated)", ""},
      {R"("bad \q escape")", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scalar(c.raw), c.want) << c.raw;
}

// Whole releases are compared, so a value landing in the wrong field fails too. The expected
// values list chapter before volume, but the key made for a record without an id puts volume
// before chapter: T, 2, 10-11 and the groups G1,G2 give T|2|10-11|G1,G2. Missing parts keep their
// separators, hence T||| for a bare title. The 18-digit id would lose its last digits if it passed
// through a double.
TEST(Parse, RecordFields) {
  struct Case {
    const char* what;
    std::string input;
    Release want;
  } cases[] = {
      {"everything",
       doc(R"({"id":123456789012345678,"title":" One &amp; Two ","volume":3,"chapter":"12",
               "release_date":"2024-06-01","groups":[{"name":"A&#39;s"},{"name":" "},null,
               {"name":"B"}]})",
           R"({"series":{"series_id":55665544332,"title":"ignored"}})"),
       {"123456789012345678",
        "One & Two",
        "12",
        "3",
        {"A's", "B"},
        base::FromUnix(1717200000),
        "55665544332",
        false,
        ""}},
      {"chapter as a number keeps its digits",
       doc(R"({"id":1,"title":"T","chapter":12.50})"),
       {"1", "T", "12.50", "", {}, {}, "", false, ""}},
      {"chapter as a padded string",
       doc(R"({"id":1,"title":"T","chapter":" 12 "})"),
       {"1", "T", "12", "", {}, {}, "", false, ""}},
      {"chapter null, volume missing",
       doc(R"({"id":"x","title":"T","chapter":null})"),
       {"x", "T", "", "", {}, {}, "", false, ""}},
      {"no id: a key of title, volume, chapter and groups",
       doc(R"({"title":"T","volume":"2","chapter":"10-11","groups":[{"name":"G1"},{"name":"G2"}]})"),
       {"T|2|10-11|G1,G2", "T", "10-11", "2", {"G1", "G2"}, {}, "", false, ""}},
      {"empty id string counts as none",
       doc(R"({"id":"  ","title":"T"})"),
       {"T|||", "T", "", "", {}, {}, "", false, ""}},
      {"date read from its first ten bytes",
       doc(R"({"id":1,"title":"T","release_date":"2024-02-29T23:59:59+09:00"})"),
       {"1", "T", "", "", {}, base::FromUnix(1709164800), "", false, ""}},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.input);
    // ASSERT leaves the test at once, which keeps the lines below from reading a list that is not
    // there.
    ASSERT_TRUE(got) << c.what << ": " << got.error().msg;
    ASSERT_EQ(got->size(), 1u) << c.what;
    EXPECT_EQ((*got)[0], c.want) << c.what;
  }
}

// Records shaped as the service really answers: character references in names, chapter
// ranges, volumes as strings or null, ids of eleven digits, and members the reader ignores.
TEST(Parse, ServiceRecords) {
  // Record and metadata stay apart here and are joined by doc in the loop. The eleven-digit ids do
  // not fit in 32 bits, and a series id may come as a number, a string or null, the last giving an
  // empty string. In the first case the date is midnight UTC of release_date, 1719532800, and not
  // the time_added stamp, which is 27200 seconds later.
  struct Case {
    const char* what;
    std::string record, metadata;
    Release want;
  } cases[] = {
      {"group name with a numeric reference, chapter range, null volume",
       R"({"id":83491726354,"title":"Toriyama&#039;s World","volume":null,"chapter":"17-18",
           "groups":[{"name":"Toriyama&#039;s World","group_id":52837461923,
           "url":"https://www.mangaupdates.com/group/x"}],"release_date":"2024-06-28",
           "time_added":{"timestamp":1719560000,"as_rfc3339":"2024-06-28T07:33:20+00:00"}})",
       R"({"series":{"series_id":56203957231,"title":"Toriyama's World","url":"u",
           "last_updated":{"timestamp":1719560000}},"user_list":{"series":{"id":1}}})",
       {"83491726354",
        "Toriyama's World",
        "17-18",
        "",
        {"Toriyama's World"},
        base::FromUnix(1719532800),
        "56203957231",
        false,
        ""}},
      {"volume as a string, named references, two groups",
       R"({"id":10000000001,"title":"Tea &amp; Toner","volume":"4","chapter":"31",
           "groups":[{"name":"Tea &amp; Toner"},{"name":"Night&nbsp;Owl &quot;Scans&quot;"}],
           "release_date":"2024-06-29"})",
       R"({"series":{"series_id":"12345678901"}})",
       {"10000000001",
        "Tea & Toner",
        "31",
        "4",
        {"Tea & Toner", "Night\u00a0Owl \"Scans\""},
        base::FromUnix(1719619200),
        "12345678901",
        false,
        ""}},
      {"volume as a number, chapter with a letter, hex reference",
       R"({"id":99999999999,"title":"Caf&#xE9; Stories","volume":12,"chapter":"45a",
           "groups":[],"release_date":"2024-06-30"})",
       R"({"series":{"series_id":null}})",
       {"99999999999",
        "Caf\u00e9 Stories",
        "45a",
        "12",
        {},
        base::FromUnix(1719705600),
        "",
        false,
        ""}},
  };
  for (const auto& c : cases) {
    auto got = Parse(doc(c.record, c.metadata));
    ASSERT_TRUE(got) << c.what << ": " << got.error().msg;
    ASSERT_EQ(got->size(), 1u) << c.what;
    EXPECT_EQ((*got)[0], c.want) << c.what;
  }
}

// A date that cannot be read costs the release its date and nothing else: the record is kept.
TEST(Parse, UnusableDatesAreZero) {
  // Both form and calendar count: 2024-02-30 has the right shape but no such day exists, and 2023
  // is no leap year although 2024-02-29 is accepted above. The last text is ten bytes long, but
  // ends in a space where a digit belongs.
  for (const char* date : {"", "2024-06", "2024-6-01", "2024/06/01", "2024-02-30", "2023-02-29",
                           "2024-13-01", "2024-00-10", "2024-06-00", "20x4-06-01", "2024-06-3 "}) {
    auto got = Parse(doc(std::string(R"({"id":1,"title":"T","release_date":")") + date + "\"}"));
    ASSERT_TRUE(got) << date;
    ASSERT_EQ(got->size(), 1u);
    EXPECT_TRUE((*got)[0].Date.IsZero()) << date;
  }
}

// The title is judged after its references are decoded and it is trimmed, so " &#32; " is blank.
// Null entries and entries without a record are passed over in the same way, none of them as an
// error.
TEST(Parse, RecordsWithoutTitleAreSkipped) {
  auto got = Parse(R"({"results":[{"record":{"id":1}},{"record":{"id":2,"title":" &#32; "}},
    null,{"metadata":{}},{"record":{"id":3,"title":"Kept"}}],"total_hits":5})");
  ASSERT_TRUE(got) << got.error().msg;
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].ID, "3");

  // An answer without results is a success with an empty list, whether the member is missing, null
  // or empty, or the document itself is null.
  for (const char* empty : {"{}", R"({"results":null})", R"({"results":[]})", "null"}) {
    auto none = Parse(empty);
    ASSERT_TRUE(none) << empty;
    EXPECT_TRUE(none->empty());
  }
}

// The documents with an array of results hold a single entry, so no good neighbour can save the
// answer and the entry's own error comes out.
TEST(Parse, WrongDocumentsFail) {
  for (const char* bad : {
           "",
           "{",
           "[]",
           R"("results")",
           R"({"results":{}})",
           R"({"results":"none"})",
           R"({"results":[5]})",
           R"({"results":[{"record":[]}]})",
           R"({"results":[{"record":{"title":5}}]})",
           R"({"results":[{"record":{"title":"T","id":{"n":1}}}]})",
           R"({"results":[{"record":{"title":"T","chapter":[12]}}]})",
           R"({"results":[{"record":{"title":"T","release_date":20240601}}]})",
           R"({"results":[{"record":{"title":"T","groups":{"name":"G"}}}]})",
           R"({"results":[{"record":{"title":"T","groups":[{"name":1}]}}]})",
           R"({"results":[{"record":{"title":"T"},"metadata":{"series":"x"}}]})",
       }) {
    auto got = Parse(bad);
    ASSERT_FALSE(got) << bad;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(got.error().msg.rfind("json: ", 0), 0u) << got.error().msg;
  }
  // The message names the member, the kind wanted and the kind found. For an id the wanted kind is
  // "scalar", as numbers and strings are both accepted.
  EXPECT_EQ(Parse(R"({"results":"none"})").error().msg,
            R"(json: "results": want array, got string)");
  EXPECT_EQ(Parse(R"({"results":[{"record":{"title":"T","id":{"n":1}}}]})").error().msg,
            R"(json: "id": want scalar, got object)");
}

// Puts one odd entry between two good ones. The ids expected, in document order, show both that
// the neighbours survive and whether the odd entry was kept.
TEST(Parse, BadRecordsAreSkippedAndTheOthersKept) {
  struct Case {
    const char* what;
    std::string entry;  // between two good records
    std::vector<std::string> ids;
  } cases[] = {
      {"a list for a volume", R"({"record":{"id":9,"title":"T","volume":[1]}})", {"1", "2"}},
      {"a number for a title", R"({"record":{"id":9,"title":5}})", {"1", "2"}},
      {"an object for an id", R"({"record":{"id":{"n":9},"title":"T"}})", {"1", "2"}},
      {"a number for a record", "5", {"1", "2"}},
      {"a list for the record", R"({"record":[]})", {"1", "2"}},
      {"an object for groups",
       R"({"record":{"id":9,"title":"T","groups":{"name":"G"}}})",
       {"1", "2"}},
      {"a number for a group name",
       R"({"record":{"id":9,"title":"T","groups":[{"name":1}]}})",
       {"1", "2"}},
      {"a text for the series",
       R"({"record":{"id":9,"title":"T"},"metadata":{"series":"x"}})",
       {"1", "2"}},
      {"more values than a record may hold",
       R"({"record":{"id":9,"title":"T","groups":[)" +
           [] {
             // Starts with one element and adds kRawJsonMaxValues more, so the groups alone are
             // one value over the limit.
             std::string g = "{}";
             for (size_t i = 0; i < base::kRawJsonMaxValues; i++) g += ",{}";
             return g;
           }() +
           "]}}",
       {"1", "2"}},
      {"an invalid byte is replaced, the record kept",
       "{\"record\":{\"id\":9,\"title\":\"T\xFF\"}}",
       {"1", "9", "2"}},
  };
  for (const auto& c : cases) {
    auto got = Parse(R"({"results":[{"record":{"id":1,"title":"A"}},)" + c.entry +
                     R"(,{"record":{"id":2,"title":"B"}}]})");
    ASSERT_TRUE(got) << c.what << ": " << got.error().msg;
    std::vector<std::string> ids;
    for (const Release& r : *got) ids.push_back(r.ID);
    EXPECT_EQ(ids, c.ids) << c.what;
  }
  // Replacement goes byte by byte: E9 before a space becomes one U+FFFD, and the cut-off sequence
  // E2 80 becomes two. The quote after it is not swallowed, so the string still ends where it
  // should.
  auto mended = Parse(doc("{\"id\":1,\"title\":\"caf\xE9 \xE2\x80\"}"));
  ASSERT_TRUE(mended) << mended.error().msg;
  EXPECT_EQ((*mended)[0].Title, "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");

  // Only when every record is odd does the answer fail: the service has changed its form.
  auto all = Parse(R"({"results":[{"record":{"title":5}},{"record":{"title":"T","volume":[]}}]})");
  ASSERT_FALSE(all);
  // The error reported is that of the first odd record, not the later one about the volume.
  EXPECT_EQ(all.error().msg, R"(json: "title": want string, got number)");
  // A record that merely lacks a title is skipped but is not of the wrong form, so one beside an
  // odd record is enough for success.
  EXPECT_TRUE(Parse(R"({"results":[{"record":{"title":5}},{"record":{}}]})"));
}

// Many tiny records are the costly shape, because any fixed overhead per value outweighs its text.
// None of these has a title, so no releases are returned and the peak is that of reading alone.
TEST(Parse, ReadingAnAnswerCostsASmallMultipleOfIt) {
  // As a tree of every value this answer took 46 times its size.
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"empty records", "{}"},
      {"null records", "null"},
      {"records without a title", R"({"record":{"id":12345,"volume":"1"}})"},
  };
  for (const auto& c : cases) {
    // Grows to just over 1 MiB; with "{}" at three bytes including the comma, that is about
    // 350,000 entries.
    std::string answer = R"({"results":[)" + c.record;
    while (answer.size() < (1 << 20)) answer += "," + c.record;
    answer += "]}";
    // Created after the answer is complete, so that growing the text falls outside its lifetime.
    heaptest::Peak peak;
    auto got = Parse(answer);
    EXPECT_TRUE(got) << c.what;
    EXPECT_LT(peak.Bytes(), 4 * int64_t(answer.size())) << c.what;
  }
}

}  // namespace
}  // namespace releases
