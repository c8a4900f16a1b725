/*
 * Gives whole documents to Parse and checks the items or the error text that come back. The cases
 * cover RSS, Atom and RDF fields, link resolution, pictures, summaries, character encodings,
 * damaged markup and input built to exhaust or mislead a parser. Many bodies are built by wrapping
 * a fragment in a small RSS document and parsed through a helper that turns an error into a test
 * failure. Cases that expect an error, or that need the feed's own address, call Parse directly.
 */
#include "feeds/parse.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "feeds/raw.h"

namespace feeds {
namespace {

using namespace std::string_literals;

// Wraps the items in one channel with the media prefix already bound. The ns text lands inside the
// rss start tag, so it must consist of attributes, such as further xmlns declarations.
std::string rss(const std::string& items, const std::string& ns = "") {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
         "xmlns:media=\"http://search.yahoo.com/mrss/\" " +
         ns + "><channel><title>Site</title>" + items + "</channel></rss>";
}

// A failed parse is recorded with EXPECT, which does not stop the test, and an empty list comes
// back. Callers therefore need an ASSERT on the size before they index into the result.
std::vector<Item> mustParse(const std::string& body) {
  auto r = Parse(body, "Src");
  EXPECT_TRUE(r) << (r ? "" : r.error().msg);
  return r ? *r : std::vector<Item>{};
}

TEST(Parse, RSSItemFields) {
  auto items = mustParse(rss(R"(
    <item>
      <title>One &amp; only</title>
      <link>  http://example.com/1  </link>
      <description><![CDATA[<p>First <b>story</b>.</p>]]></description>
      <pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>
      <category domain="x">Manga</category>
      <category>News</category>
      <media:content url="http://example.com/a.jpg" medium="image"/>
    </item>)"));
  ASSERT_EQ(items.size(), 1u);
  const Item& it = items[0];
  EXPECT_EQ(it.Source, "Src");
  EXPECT_EQ(it.Title, "One & only");
  EXPECT_EQ(it.Link, "http://example.com/1");
  // Tags vanish without leaving a space, so <b>story</b>. becomes "story." with the full stop
  // still attached.
  EXPECT_EQ(it.Summary, "First story.");
  EXPECT_EQ(base::FormatRFC3339(it.Published), "2003-06-10T04:00:00Z");
  EXPECT_EQ(it.Image, "http://example.com/a.jpg");
  // The spacing fits each category adding its term attribute, a space, its text and a space.
  // Neither category here has a term, which gives " Manga " and " News ", hence the two spaces in
  // the middle.
  EXPECT_EQ(it.Tags, " Manga  News ");
}

TEST(Parse, MediaTitles) {
  // A Media RSS title alone is no title; beside a plain one it is ignored.
  auto only =
      Parse(rss("<item><media:title>M</media:title><link>http://e.com/1</link></item>"), "s");
  // An item without a usable title is dropped. It was the only one, and a feed left with no items
  // is an error, not an empty list.
  ASSERT_FALSE(only);
  EXPECT_EQ(only.error().msg, "no items in feed");
  auto both = mustParse(rss(
      "<item><media:title>M</media:title><title>Plain</title><link>http://e.com/1</link></item>"));
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].Title, "Plain");
}

TEST(Parse, AtomLinks) {
  std::string feed = R"(<feed xmlns="http://www.w3.org/2005/Atom">
    <entry><title>A</title>
      <link rel="self" href="http://e.com/self"/>
      <link rel="alternate" href="http://e.com/alt"/>
      <summary>Sum</summary><updated>2024-05-01T10:00:00+02:00</updated>
      <category term="manga"/></entry>
    <entry><title>B</title><link rel="self" href="http://e.com/only-self"/></entry>
    <entry><title>C</title><link href="/relative"/></entry>
  </feed>)";
  auto items = mustParse(feed);
  // Only A survives. B offers nothing but a self link, and C has a relative link while no feed
  // address was passed to resolve it.
  ASSERT_EQ(items.size(), 1u);
  // The alternate link wins although the self link comes first in the entry.
  EXPECT_EQ(items[0].Link, "http://e.com/alt");
  EXPECT_EQ(items[0].Summary, "Sum");
  // Here the term is filled and the text is empty, so the two spaces come after the word, the
  // reverse of the RSS case.
  EXPECT_EQ(items[0].Tags, "manga  ");
  // The offset written in the feed is kept; the time is not converted to UTC.
  EXPECT_EQ(base::FormatRFC3339(items[0].Published), "2024-05-01T10:00:00+02:00");
}

// Relative Atom links are read against the xml:base in force (entry, then ancestors) and then the
// feed's own address.
TEST(Parse, AtomRelativeLinks) {
  const std::string address = "https://news.test/feeds/all.atom";
  struct Case {
    const char* name;
    std::string feedAttrs, entryAttrs, linkAttrs, href;
    const char* want;  // nullptr when the entry is dropped
  } cases[] = {
      {"feed address", "", "", "", "/2024/story", "https://news.test/2024/story"},
      {"beside the feed", "", "", "", "story.html", "https://news.test/feeds/story.html"},
      {"scheme-relative", "", "", "", "//cdn.test/a", "https://cdn.test/a"},
      {"feed base", R"( xml:base="http://other.test/base/")", "", "", "a/b",
       "http://other.test/base/a/b"},
      {"entry base over feed base", R"( xml:base="http://other.test/base/")",
       R"( xml:base="/entries/")", "", "one", "http://other.test/entries/one"},
      {"link's own base", "", R"( xml:base="http://e1.test/")", R"( xml:base="http://e2.test/x/")",
       "y", "http://e2.test/x/y"},
      {"relative base on address", R"( xml:base="archive/")", "", "", "1",
       "https://news.test/feeds/archive/1"},
      {"absolute kept", R"( xml:base="http://other.test/")", "", "", "https://abs.test/p",
       "https://abs.test/p"},
      {"not a web link", "", "", "", "mailto:a@b.test", nullptr},
      {"javascript", "", "", "", "javascript:alert(1)", nullptr},
  };
  for (const Case& c : cases) {
    std::string feed = "<feed xmlns=\"http://www.w3.org/2005/Atom\"" + c.feedAttrs +
                       "><title>Site</title><entry" + c.entryAttrs + "><title>T</title><link" +
                       c.linkAttrs + " href=\"" + c.href + "\"/></entry></feed>";
    auto items = Parse(feed, "Src", address);
    if (c.want == nullptr) {
      // With its only entry dropped the feed has no items, so a refused link shows up as a failed
      // Parse.
      EXPECT_FALSE(items) << c.name;
      continue;
    }
    ASSERT_TRUE(items) << c.name << ": " << items.error().msg;
    ASSERT_EQ(items->size(), 1u) << c.name;
    EXPECT_EQ((*items)[0].Link, c.want) << c.name;
  }

  // A base set on one entry does not leak into the next; without any address a relative link
  // cannot be read and the entry is dropped.
  std::string two = R"(<feed xmlns="http://www.w3.org/2005/Atom">
    <entry xml:base="http://e1.test/dir/"><title>A</title><link href="a"/></entry>
    <entry><title>B</title><link href="b"/></entry></feed>)";
  auto items = Parse(two, "Src", address);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].Link, "http://e1.test/dir/a");
  EXPECT_EQ((*items)[1].Link, "https://news.test/feeds/b");
  // The same document without an address keeps only A, whose xml:base is absolute and needs
  // nothing else to resolve against.
  items = Parse(two, "Src");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].Link, "http://e1.test/dir/a");
}

// A document that is one Atom entry is a feed of one.
TEST(Parse, LoneAtomEntry) {
  std::string entry = R"(<?xml version="1.0"?>
<entry xmlns="http://www.w3.org/2005/Atom"><title>Only one</title>
  <link href="/2024/only"/><updated>2024-05-01T10:00:00Z</updated></entry>)";
  auto items = Parse(entry, "Src", "http://news.test/entry.xml");
  ASSERT_TRUE(items) << items.error().msg;
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].Title, "Only one");
  // The link starts with a slash, so it replaces the whole path /entry.xml and keeps only the
  // scheme and host of the address.
  EXPECT_EQ((*items)[0].Link, "http://news.test/2024/only");
}

// In RDF feeds the items are siblings of the channel, not children of it, so a reader that looks
// only inside the channel would find none.
TEST(Parse, RDF) {
  std::string feed = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
         xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="http://e.com/"><title>Site</title></channel>
  <item rdf:about="http://e.com/1"><title>First</title><link>http://e.com/1</link>
    <description>Desc</description><dc:date>2024-01-02T03:04:05Z</dc:date></item>
  <item rdf:about="http://e.com/2"><title>Second</title><link>http://e.com/2</link></item>
</rdf:RDF>)";
  auto items = mustParse(feed);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Title, "First");
  EXPECT_EQ(base::FormatRFC3339(items[0].Published), "2024-01-02T03:04:05Z");
  // The second item has no dc:date. It is still returned, with a zero time in place of a date.
  EXPECT_TRUE(items[1].Published.IsZero());
}

TEST(Parse, Pictures) {
  struct Case {
    const char* name;
    std::string children;
    std::string want;
  } cases[] = {
      {"gif enclosure by type",
       R"(<enclosure url="http://e.com/a.gif" type="image/gif" length="1"/>)",
       "http://e.com/a.gif"},
      {"gif content without type", R"(<media:content url="http://e.com/a.gif"/>)", ""},
      {"content image after thumbnail",
       R"(<media:thumbnail url="http://e.com/t.jpg"/><media:content url="http://e.com/c.png?x=1"/>)",
       "http://e.com/c.png?x=1"},
      {"thumbnail alone", R"(<media:thumbnail url=" http://e.com/t " />)", "http://e.com/t"},
      {"grouped content", R"(<media:group><media:content url="http://e.com/g.JPG"/></media:group>)",
       "http://e.com/g.JPG"},
      {"audio enclosure", R"(<enclosure url="http://e.com/a.mp3" type="audio/mpeg"/>)", ""},
  };
  for (const Case& c : cases) {
    auto items =
        mustParse(rss("<item><title>T</title><link>http://e.com/</link>" + c.children + "</item>"));
    ASSERT_EQ(items.size(), 1u) << c.name;
    // A declared image type is enough for an enclosure, even for a gif. Without a type the address
    // decides: .png before a query and upper-case .JPG count, while .gif does not. A content image
    // beats a thumbnail that comes before it, and a thumbnail needs no extension at all. An item
    // without a picture is kept with an empty Image.
    EXPECT_EQ(items[0].Image, c.want) << c.name;
  }
}

TEST(Parse, Summaries) {
  struct Case {
    std::string desc;
    std::string want;
  } cases[] = {
      {"&lt;p&gt;Escaped &lt;em&gt;tags&lt;/em&gt;&lt;/p&gt;", "Escaped tags"},
      {"Story text. Continue Reading &#8230;", "Story text."},
      {"Story text. READ MORE...", "Story text."},
      {"Continue reading here, it goes on.", "Continue reading here, it goes on."},
      {"a&nbsp;&nbsp;b &hellip; &unknown; Q&amp;A", "a b … &unknown; Q&A"},
      {"Tom & Jerry &copy=2 <3", "Tom & Jerry \u00A9=2 <3"},
  };
  for (const Case& c : cases) {
    auto items = mustParse(rss("<item><title>T</title><link>http://e.com/</link><description>" +
                               c.desc + "</description></item>"));
    ASSERT_EQ(items.size(), 1u) << c.desc;
    // Teasers such as "READ MORE..." are cut only at the end of the text, so a sentence that
    // merely starts with "Continue reading" stays whole. Entities are decoded by HTML rules: two
    // &nbsp; shrink to one space, &copy=2 becomes ©=2 even without its semicolon, and an unknown
    // name stays as written.
    EXPECT_EQ(items[0].Summary, c.want) << c.desc;
  }
}

TEST(Parse, SyntaxErrorKeepsEarlierItems) {
  std::string two =
      "<item><title>One</title><link>http://e.com/1</link></item>"
      "<item><title>Two</title><link>http://e.com/2</link></item>";
  // The three tails break off inside an end tag, inside an attribute list, and after a complete
  // link with the item still open. In each case the third item never closes, so it must not be
  // returned even though its title and link may already have been read.
  for (std::string tail : {"<item><title>Three</title><link>http://e.com/3</link",
                           "<item><title>Three</title><link>http://e.com/3</link><x a=\"1\" \"",
                           "<item><title>Three</title><link>http://e.com/3</link>"}) {
    auto items = mustParse("<rss><channel>" + two + tail);
    ASSERT_EQ(items.size(), 2u) << tail;
    EXPECT_EQ(items[1].Title, "Two");
  }
  // When the input breaks before the first item is complete there is nothing to keep, so the
  // syntax error itself is returned. Plain text, checked next, has no syntax error and reports the
  // missing items instead.
  auto broken = Parse("<rss><channel><item><title>One</title", "s");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().msg.find("xml syntax error"), std::string::npos);
  auto text = Parse("this is not a feed", "s");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().msg, "no items in feed");
}

TEST(Parse, MendsMarkup) {
  // Unclosed and stray tags inside entries, junk after the root and a second root.
  std::string body =
      rss("<item><title>One</title><description><p>Hello<br>world</p></b></description>"
          "<link>http://e.com/1</link></item>"
          "<item><title x=1 flag>Two</title><link>http://e.com/2</link></item>") +
      "junk <rss><item><title>Three</title><link>http://e.com/3</link></item></rss>";
  auto items = mustParse(body);
  // The third item comes from the second root, past the loose text, so reading must not stop at
  // the first </rss>.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Link, "http://e.com/1");
  EXPECT_EQ(items[1].Title, "Two");
}

TEST(Parse, Windows1252) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel><item>"
      "<title>\x93Quoted\x94 \x80 5 \x96 caf\xE9 \x81</title><link>http://e.com/</link>"
      "</item></channel></rss>";
  auto items = mustParse(body);
  ASSERT_EQ(items.size(), 1u);
  // Bytes 0x80 to 0x9F are where windows-1252 and Latin-1 differ: 0x93 becomes U+201C and 0x80
  // becomes the euro sign. Byte 0x81 has no character in windows-1252 and comes through as U+0081
  // instead of failing the whole feed.
  EXPECT_EQ(items[0].Title, "\u201CQuoted\u201D \u20AC 5 \u2013 caf\u00E9 \u0081");
}

TEST(Parse, EncodedBodies) {
  // UTF-16 with a byte-order mark.
  std::string feed = rss("<item><title>Caf\xC3\xA9</title><link>http://e.com/</link></item>");
  // FF FE marks little-endian order, so the loop below writes each character's low byte first and
  // then a zero byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : feed) {
    // The feed is ASCII apart from é (U+00E9).
    if (c == '\xC3') continue;
    // In UTF-8 é is C3 A9. The C3 was skipped above, and A9 is written as E9, which with the zero
    // byte that follows is U+00E9.
    utf16 += c == '\xA9' ? '\xE9' : c;
    utf16 += '\0';
  }
  auto items = mustParse(utf16);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Title, "Caf\xC3\xA9");

  // gzip.
  std::string gz(feed.size() + 64, '\0');
  z_stream zs{};
  // Adding 16 to MAX_WBITS asks zlib for a gzip header and trailer instead of its own wrapper.
  ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(feed.data());
  zs.avail_in = static_cast<uInt>(feed.size());
  zs.next_out = reinterpret_cast<Bytef*>(gz.data());
  zs.avail_out = static_cast<uInt>(gz.size());
  // A single call with Z_FINISH returns Z_STREAM_END only if all the output fits, which is why the
  // buffer gets 64 bytes more than the feed.
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts off the unused tail of zero bytes, so the body holds the gzip stream and nothing after
  // it.
  gz.resize(zs.total_out);
  deflateEnd(&zs);
  items = mustParse(gz);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Title, "Caf\xC3\xA9");
}

// Text can never turn into markup: CDATA whose end marker is broken by a character XML forbids
// stays the text of its element instead of adding an entry of its own.
TEST(Parse, CDATAStaysText) {
  auto items =
      mustParse(rss("<description><![CDATA[a]]\x01><item><title>Injected</title>"
                    "<link>http://evil.test/</link></item><x>]]></description>"
                    "<item><title>Real</title><link>http://e.com/1</link>"
                    "<description><![CDATA[b]]\x02><i>c</i>]]></description></item>"));
  // Dropping the control character first would turn "]]\x01>" into a real end marker, and the
  // Injected item would then be read as markup and counted here.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Title, "Real");
  // The description's text is b]]><i>c</i>. The summary then loses the HTML tags, while the ]]>
  // stays as ordinary text.
  EXPECT_EQ(items[0].Summary, "b]]>c");
}

// One odd spot costs only what it touches: the entries around it are all kept.
TEST(Parse, OddSpotsCostOnlyThemselves) {
  std::string crowded = "<title";
  for (int i = 0; i < 50000; i++) crowded += " a" + std::to_string(i) + "=\"\"";
  crowded += ">Crowded</title>";
  // In order: a NUL inside a would-be CDATA end marker, names with too many colons, an end tag
  // that carries an attribute, and a start tag with 50000 attributes.
  const std::string odd[] = {
      "<description>a]]\0>b</description>"s,
      "<x:y:1>z</x:y:1><a:b:c p:q:r=\"1\"/>",
      "<category>c</category x=\"1\">",
      crowded,
  };
  for (const std::string& o : odd) {
    // The odd piece sits inside the first item, after its title and link. Finding Two afterwards
    // shows that reading went on past the damage.
    auto items =
        mustParse(rss("<item><title>One</title><link>http://e.com/1</link>" + o +
                      "</item><item><title>Two</title><link>http://e.com/2</link></item>"));
    // The crowded title runs to hundreds of kilobytes, so only its first 80 bytes go into a
    // failure message.
    ASSERT_EQ(items.size(), 2u) << o.substr(0, 80);
    EXPECT_EQ(items[1].Title, "Two");
  }
}

// A title of megabytes is cut before it is cleaned, kept or drawn.
TEST(Parse, OverlongTitlesAreCut) {
  std::string title(9 << 20, 'x');
  // Puts a space at index 7, 15, 23 and so on, which makes words of seven letters. Without them
  // the 9 MiB title would be one endless word.
  for (size_t i = 7; i < title.size(); i += 8) title[i] = ' ';
  auto items = mustParse(rss("<item><title>" + title +
                             "</title><link>http://e.com/1</link>"
                             "<description>" +
                             title + "</description></item>"));
  ASSERT_EQ(items.size(), 1u);
  // Both limits are upper bounds in bytes, so a cut that falls back to an earlier point still
  // passes. The check of the first 16 bytes makes sure that the start of the title survives.
  EXPECT_LE(items[0].Title.size(), 4096u);
  EXPECT_EQ(items[0].Title.substr(0, 16), "xxxxxxx xxxxxxx ");
  EXPECT_LE(items[0].Summary.size(), 330u);
}

// A date whose offset no reader accepts leaves the entry undated.
TEST(Parse, UnreadableOffsetsLeaveTheDateUnset) {
  auto items =
      mustParse(rss("<item><title>T</title><link>http://e.com/1</link>"
                    "<pubDate>Mon, 02 Jan 2006 15:04:05 +2400</pubDate></item>"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].Published.IsZero());
}

TEST(Parse, HostileInput) {
  // Entity expansion bomb: the declarations are never read, the reference stays text.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
  // Each level names the one below it ten times and lol1 holds ten copies of lol, so expanding
  // lol9 would give 10^9 copies, about 3 GB of text.
  for (int i = 2; i <= 9; i++) {
    std::string e = "&lol" + std::to_string(i - 1) + ";";
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; k++) bomb += e;
    bomb += "\">";
  }
  bomb +=
      "]><rss><channel><item><title>&lol9;</title><link>http://e.com/</link></item>"
      "</channel></rss>";
  auto start = std::chrono::steady_clock::now();
  auto items = mustParse(bomb);
  // The bound is generous for slow machines, yet far below the time a real expansion would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Title, "&lol9;");

  // External entities are never fetched.
  std::string xxe =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY % p SYSTEM \"http://127.0.0.1:9/evil.dtd\">%p;]>"
      "<rss><channel><item><title>x&xxe;</title><link>http://e.com/</link></item></channel></rss>";
  items = mustParse(xxe);
  ASSERT_EQ(items.size(), 1u);
  // The reference stays as the literal text &xxe;, so neither the file's content nor an empty
  // string has taken its place.
  EXPECT_EQ(items[0].Title, "x&xxe;");

  // Deep nesting and a flood of ampersands stay bounded.
  std::string deep = rss("<item><title>T</title><link>http://e.com/</link></item>");
  // The 5000 open tags come after the closed rss element and are never closed themselves. The item
  // read before them must still be returned.
  for (int i = 0; i < 5000; i++) deep += "<a>";
  items = mustParse(deep);
  EXPECT_EQ(items.size(), 1u);
  // One MiB of bare ampersands holds no element at all, so the call must come back with an error.
  auto amps = Parse(std::string(1 << 20, '&'), "s");
  EXPECT_FALSE(amps);
}

}  // namespace
}  // namespace feeds
