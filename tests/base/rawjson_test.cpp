#include "base/rawjson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "heap/peak.h"

namespace base {
namespace {

TEST(RawJson, ScalarsKeepTheirText) {
  struct Case {
    const char* doc;
    JsonKind kind;
    const char* text;
  } cases[] = {
      {"12", JsonKind::Number, "12"},
      {" 12 ", JsonKind::Number, "12"},
      {"12.5", JsonKind::Number, "12.5"},
      {"12.50", JsonKind::Number, "12.50"},
      {"1e3", JsonKind::Number, "1e3"},
      {"1E+03", JsonKind::Number, "1E+03"},
      {"-0", JsonKind::Number, "-0"},
      {"0", JsonKind::Number, "0"},
      {"-17", JsonKind::Number, "-17"},
      {"18446744073709551615", JsonKind::Number, "18446744073709551615"},
      {"-9223372036854775808", JsonKind::Number, "-9223372036854775808"},
      {"123456789012345678901234567890", JsonKind::Number, "123456789012345678901234567890"},
      {"true", JsonKind::Bool, "true"},
      {"false", JsonKind::Bool, "false"},
      {"null", JsonKind::Null, "null"},
      {R"("a\u00e9\n\"b\"")", JsonKind::String, "a\xC3\xA9\n\"b\""},
      {R"("\ud83d\ude00")", JsonKind::String, "\xF0\x9F\x98\x80"},
  };
  // Numbers are compared as written: "1E+03" does not become 1000, and the 30-digit integer loses
  // no digits. Strings are the exception, as their escapes are decoded: the surrogate pair becomes
  // one four-byte UTF-8 character.
  for (const auto& c : cases) {
    auto v = ReadRawJson(c.doc);
    ASSERT_TRUE(v) << c.doc << ": " << v.error().msg;
    EXPECT_EQ(v->kind, c.kind) << c.doc;
    EXPECT_EQ(v->text, c.text) << c.doc;
  }
}

TEST(RawJson, NumbersInsideContainers) {
  // Each integer is followed by a different byte: a comma, a bracket, a brace, white space.
  auto v = ReadRawJson(R"({"a":[1,-20,300 ,4.0],"b":-0,"c":{"d":7}, "e" : 10
})");
  ASSERT_TRUE(v) << v.error().msg;
  const RawJson* a = v->Get("a");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->items.size(), 4u);
  EXPECT_EQ(a->items[0].text, "1");
  EXPECT_EQ(a->items[1].text, "-20");
  EXPECT_EQ(a->items[2].text, "300");
  EXPECT_EQ(a->items[3].text, "4.0");
  // The sign survives, which a conversion to an integer would lose.
  EXPECT_EQ(v->Find("b")->text, "-0");
  EXPECT_EQ(v->Find("c.d")->text, "7");
  EXPECT_EQ(v->Find("e")->text, "10");
  // A number in a path is a zero-based array index, so "a.2" is the third item.
  EXPECT_EQ(v->Find("a.2")->text, "300");
  ASSERT_EQ(v->members.size(), 4u);
  EXPECT_EQ(v->members[0].first, "a");
  EXPECT_EQ(v->members[3].first, "e");
}

TEST(RawJson, GetAndFind) {
  auto v = ReadRawJson(R"({"k":1,"k":2,"arr":[{"x":"y"}],"s":"t"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Get("k")->text, "2");  // the last of a repeated name
  EXPECT_EQ(v->Find("arr.0.x")->text, "y");
  // The array has one item, so index 1 is past its end. This and the next lines also try a name
  // and a negative index on an array, and a step into a string; each has to give null.
  EXPECT_EQ(v->Find("arr.1.x"), nullptr);
  EXPECT_EQ(v->Find("arr.x"), nullptr);
  EXPECT_EQ(v->Find("arr.-1"), nullptr);
  EXPECT_EQ(v->Find("s.t"), nullptr);
  EXPECT_EQ(v->Find("missing"), nullptr);
  EXPECT_EQ(v->Get("s")->Get("x"), nullptr);
}

TEST(RawJson, BadDocumentsFail) {
  for (const char* doc : {"", " ", "{", "[1,]", "1 2", "{\"a\" 1}", "tru", "01", "[1-2]", "[1]\xFF",
                          "\"a\nb\"", "{\"a\":1,}", "1e999"}) {
    auto v = ReadRawJson(doc);
    ASSERT_FALSE(v) << doc;
    EXPECT_EQ(v.error().msg.rfind("json: ", 0), 0u) << v.error().msg;
    EXPECT_EQ(v.error().msg.find("[json.exception"), std::string::npos) << v.error().msg;
  }
}

TEST(RawJson, DepthIsBounded) {
  // nest(3, '[', ']') gives "[[[]]]", which is three levels deep.
  auto nest = [](int n, char open, char close) {
    return std::string(size_t(n), open) + std::string(size_t(n), close);
  };
  EXPECT_TRUE(ReadRawJson(nest(kRawJsonMaxDepth, '[', ']')));
  // The last two documents are never closed, yet the error has to name the depth: the reader must
  // give up at the limit instead of going on to the missing end.
  for (std::string doc : {nest(kRawJsonMaxDepth + 1, '[', ']'), std::string(1 << 20, '['), [] {
                            std::string s;
                            for (int i = 0; i < 100000; i++) s += "{\"a\":";
                            return s;
                          }()}) {
    auto v = ReadRawJson(doc);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "json: nested too deeply");
  }
  // Skipped parts count as well.
  auto v = ReadRawJson("{\"skip\":" + nest(kRawJsonMaxDepth, '[', ']') + "}", {"other"});
  // The array alone is exactly at the limit; the object around it adds the one level too many.
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().msg, "json: nested too deeply");
}

TEST(RawJson, KeepsOnlyTheNamedPaths) {
  const char* doc = R"({
    "results": [
      {"record": {"id": 55, "title": "A", "extra": [1,2,3]},
       "metadata": {"series": {"series_id": 123456789012, "url": "u"}, "user_list": {}}},
      {"record": {"id": {"odd": [1]}, "title": 7}},
      null
    ],
    "total_hits": 3
  })";
  auto v = ReadRawJson(doc, {"results.*.record.id", "results.*.record.title",
                             "results.*.metadata.series.series_id"});
  ASSERT_TRUE(v) << v.error().msg;
  ASSERT_EQ(v->members.size(), 1u);  // total_hits dropped
  const RawJson* results = v->Get("results");
  ASSERT_TRUE(results);
  // All three items stay, the null included, so an index in the filtered tree matches the index in
  // the document.
  ASSERT_EQ(results->items.size(), 3u);
  const RawJson& first = results->items[0];
  EXPECT_EQ(first.Find("record.id")->text, "55");
  EXPECT_EQ(first.Find("record.title")->text, "A");
  EXPECT_EQ(first.Find("record.extra"), nullptr);
  EXPECT_EQ(first.Find("metadata.series.series_id")->text, "123456789012");
  // Of the two members of "series", "url" is not named by a path and is dropped.
  EXPECT_EQ(first.Find("metadata.series")->members.size(), 1u);
  EXPECT_EQ(first.Find("metadata.user_list"), nullptr);
  // A container where a scalar was named is kept whole; a scalar on the way stays visible.
  const RawJson* odd = results->items[1].Find("record.id");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->kind, JsonKind::Object);
  EXPECT_EQ(odd->Find("odd.0")->text, "1");
  // The filter selects by path and does not check types: the title 7 arrives as a number, so
  // callers must look at the kind.
  EXPECT_EQ(results->items[1].Find("record.title")->kind, JsonKind::Number);
  EXPECT_EQ(results->items[2].kind, JsonKind::Null);

  auto wrong = ReadRawJson(R"({"results":"none"})", {"results.*.record.id"});
  ASSERT_TRUE(wrong);
  // Where the path expects a container and finds a string, the string is kept and reading
  // succeeds, which lets the caller see what was there.
  EXPECT_EQ(wrong->Get("results")->kind, JsonKind::String);

  // "*" also stands for every member of an object.
  auto any = ReadRawJson(R"({"a":{"x":1,"y":{"z":2,"w":3}}})", {"a.*.z"});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->Find("a.y.z")->text, "2");
  EXPECT_EQ(any->Find("a.y.w"), nullptr);
  EXPECT_EQ(any->Find("a.x")->text, "1");  // a scalar on the way to "z" is still shown
}

TEST(RawJson, BytesThatAreNotUTF8ReadAsReplacements) {
  struct Case {
    const char *doc, *want;
  } cases[] = {
      {"\"a\xFF"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"\"\xC3\"", "\xEF\xBF\xBD"},                                  // cut short
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // over-long
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\"\xE6\x97\xA5\"", "\xE6\x97\xA5"},                          // valid stays
  };
  for (const auto& c : cases) {
    auto v = ReadRawJson(c.doc);
    ASSERT_TRUE(v) << c.doc << ": " << v.error().msg;
    EXPECT_EQ(v->text, c.want) << c.doc;
  }
}

struct Collected {
  std::vector<RawJson> records;
};

TEST(RawJson, ListsHandOverOneRecordAtATime) {
  Collected got;
  RawJsonList results{"response.docs", [&](RawJson& r) { got.records.push_back(r); }};
  const char* doc = R"({"response":{"numFound":3,"docs":[
      {"id":"a","extra":[1,2]},5,null,{"id":"b"},[{"id":"c"}]]},
    "docs":[{"id":"not a record"}],"other":{"docs":[{"id":"nor this"}]}})";
  auto v = ReadRawJson(doc, {"response.numFound", "response.docs.*.id", "docs.*"}, {results});
  ASSERT_TRUE(v) << v.error().msg;
  ASSERT_EQ(got.records.size(), 5u);
  EXPECT_EQ(got.records[0].Get("id")->text, "a");
  EXPECT_EQ(got.records[0].Get("extra"), nullptr);  // keep paths still apply inside records
  EXPECT_EQ(got.records[1].text, "5");
  EXPECT_EQ(got.records[2].kind, JsonKind::Null);
  EXPECT_EQ(got.records[3].Get("id")->text, "b");
  EXPECT_EQ(got.records[4].kind, JsonKind::Array);
  EXPECT_TRUE(got.records[4].items.empty());  // arrays are entered through "*" only
  // The list stays, empty, for its kind; everything else is read as without lists.
  const RawJson* docs = v->Find("response.docs");
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->kind, JsonKind::Array);
  EXPECT_TRUE(docs->items.empty());
  EXPECT_EQ(v->Find("response.numFound")->text, "3");
  EXPECT_EQ(v->Find("docs.0.id")->text, "not a record");
  EXPECT_EQ(v->Get("other"), nullptr);

  // A list path that holds no array hands over nothing.
  got = {};
  auto text = ReadRawJson(R"({"response":{"docs":"none"}})", {"response.docs.*.id"}, {results});
  ASSERT_TRUE(text);
  EXPECT_TRUE(got.records.empty());
  EXPECT_EQ(text->Find("response.docs")->kind, JsonKind::String);

  // With nothing named to keep, records are kept whole; a list inside a record is not one.
  got = {};
  RawJsonList outer{"a", [&](RawJson& r) { got.records.push_back(std::move(r)); }};
  RawJsonList inner{"a.b", [&](RawJson&) { ADD_FAILURE() << "a list inside a record"; }};
  auto whole = ReadRawJson(R"({"a":[{"b":[1,2]},{"b":[]}]})", {}, {outer, inner});
  ASSERT_TRUE(whole) << whole.error().msg;
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_EQ(got.records[0].Find("b.1")->text, "2");
}

TEST(RawJson, ValuesHeldAreBounded) {
  auto zeros = [](size_t n) {
    std::string s = "[0";
    for (size_t i = 1; i < n; i++) s += ",0";
    return s + "]";
  };
  EXPECT_TRUE(ReadRawJson(zeros(kRawJsonMaxValues - 1)));
  for (const std::string& doc : {zeros(kRawJsonMaxValues), "{\"a\":" + zeros(1 << 16) + "}"}) {
    auto v = ReadRawJson(doc);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().msg, "json: too many values");
  }
  // Values that are not kept do not count.
  EXPECT_TRUE(ReadRawJson("{\"a\":" + zeros(1 << 16) + ",\"b\":1}", {"b"}));

  // Records count one at a time; one over the bound is skipped and its neighbours kept.
  size_t n = 0;
  std::vector<std::string> ids;
  RawJsonList files{"files", [&](RawJson& r) {
                      n++;
                      if (const RawJson* id = r.Get("id")) ids.push_back(id->text);
                    }};
  std::string doc = "{\"files\":" + zeros(1 << 17) + "}";
  auto v = ReadRawJson(doc, {"files.*.id"}, {files});
  ASSERT_TRUE(v) << v.error().msg;
  EXPECT_EQ(n, size_t(1) << 17);
  n = 0;
  doc = R"({"files":[{"id":"a"},{"id":"big","x":)" + zeros(kRawJsonMaxValues) + R"(},{"id":"c"}]})";
  v = ReadRawJson(doc, {}, {files});
  ASSERT_TRUE(v) << v.error().msg;
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
}

TEST(RawJson, ReadingAListCostsASmallMultipleOfTheBody) {
  // A release answer of empty records, 46 times its size as a tree of every value.
  std::string doc = R"({"results":[{})";
  while (doc.size() < (1 << 20)) doc += ",{}";
  doc += "]}";
  size_t n = 0;
  RawJsonList results{"results", [&](RawJson&) { n++; }};
  heaptest::Peak peak;
  auto v = ReadRawJson(doc, {"results.*.record.id"}, {results});
  ASSERT_TRUE(v) << v.error().msg;
  EXPECT_EQ(n, size_t(std::count(doc.begin(), doc.end(), '{')) - 1);
  // The tokenizer keeps the text of a run of brackets for its messages: up to about twice the
  // body while that copy grows.
  EXPECT_LT(peak.Bytes(), 4 * int64_t(doc.size()));
}

}  // namespace
}  // namespace base
