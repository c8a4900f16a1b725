/*
 * Checks a JSON reader that keeps each scalar as text, so that long identifiers and numbers such
 * as 12.50 survive unchanged. ReadRawJson() turns a document into a tree of RawJson nodes,
 * optionally keeping just the parts named by a list of paths. Get() looks up one member and Find()
 * follows a dotted path; both give a null pointer when there is nothing there. Bad input and
 * excessive nesting come back as errors whose text starts with "json: ".
 */
#include "base/rawjson.h"

#include <gtest/gtest.h>

#include <string>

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
  for (const char* doc : {"", " ", "{", "[1,]", "1 2", "{\"a\" 1}", "tru", "01", "[1-2]",
                          "\"\xFF\"", "\"a\nb\"", "{\"a\":1,}", "1e999"}) {
    // 1e999 is well formed but too large for a double, so it is refused, while the 30-digit
    // integer accepted above is within a double's range.
    auto v = ReadRawJson(doc);
    ASSERT_FALSE(v) << doc;
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    EXPECT_EQ(v.error().msg.rfind("json: ", 0), 0u) << v.error().msg;
    // The JSON library's own exception tag must not leak into messages shown to callers.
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

}  // namespace
}  // namespace base
