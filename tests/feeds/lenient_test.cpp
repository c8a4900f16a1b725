/*
 * Runs damaged markup through lenientXML and checks that the result is XML libxml2 accepts, with
 * an error text where reading had to stop early. One test compares exact rewrites, one crowds a
 * single element with attributes, and one makes random edits to a realistic feed. All three hand
 * their output to the same strict libxml2 check, so a rewrite that looks right but is malformed
 * still fails.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <random>
#include <string>

#include "feeds/parse.h"
#include "feeds/raw.h"

namespace feeds {
namespace {

using namespace std::string_literals;

// Without XML_PARSE_RECOVER, xmlReadMemory returns null for a malformed document, so a non-null
// result is the proof sought. xmlFreeDoc accepts null, which lets both outcomes share one path.
bool wellFormed(const std::string& xml) {
  xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFreeDoc(d);
  return d != nullptr;
}

TEST(LenientXML, Rewrites) {
  struct Case {
    std::string in, want, err;  // want is the text inside the synthetic root
  } cases[] = {
      {"<a>x &amp; &lt; &#38; &#x26;</a>", "<a>x &amp; &lt; &#38; &#x26;</a>", ""},
      {"<a>&nbsp;&hellip;&LT;</a>", "<a>\u00A0\u2026&lt;</a>", ""},
      {"<a>& &foo; &copy=2 &#0; &#X41; &#xZ;</a>",
       "<a>&amp; &amp;foo; &amp;copy=2 &amp;#0; &amp;#X41; &amp;#xZ;</a>", ""},
      {"<a>1 < 2 ]]> 3</a>", "<a>1 &lt; 2 ]]&gt; 3</a>", ""},
      {"<a>x\x01y\xEF\xBF\xBEz</a>", "<a>xyz</a>", ""},
      {"<a b=c d e='1&2' f=\"<\" b=\"dup\">t</a>",
       "<a b=\"c\" d=\"d\" e=\"1&amp;2\" f=\"&lt;\">t</a>", ""},
      {"<a><b><c>x</a>", "<a><b><c>x</c></b></a>", ""},
      {"<a>x</p></a>", "<a>x</a>", ""},
      {"<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e 'x'>]><!-- c --><?pi x?><a/>", "<a/>", ""},
      {"<a/><a/>tail", "<a/><a/>tail", ""},
      // CDATA becomes escaped text: what was text stays text, whatever bytes are dropped.
      {"<a><![CDATA[<b>&nbsp;]]></a>", "<a>&lt;b&gt;&amp;nbsp;</a>", ""},
      {std::string("<a><![CDATA[x]]\x01><b>y</b>]]></a>"), "<a>x]]&gt;&lt;b&gt;y&lt;/b&gt;</a>",
       ""},
      {"<a>]]\0>z</a>"s, "<a>]]&gt;z</a>", ""},
      // Names XML with namespaces refuses are repaired; the rest of the document is kept.
      {"<a><x:y:1 p:q:r=\"v\" :s=\"w\">t</x:y:1><b:1/></a>",
       "<a><x_y_1 p_q_r=\"v\" _s=\"w\">t</x_y_1><b_1/></a>", ""},
      {"<a><b x=\"1\">t</b x=\"1\"> </ 3> c</a>", "<a><b x=\"1\">t</b> &lt;/ 3&gt; c</a>", ""},
      {"<rss><item><t>1</t></item><item><t>2", "<rss><item><t>1</t></item></rss>",
       "xml syntax error on line 1: unexpected eof"},
      {"<rss>\n<x a=\"1\"\"", "<rss>\n</rss>",
       "xml syntax error on line 2: invalid character in element <x>"},
      {"<rss><![CDATA[open", "<rss></rss>",
       "xml syntax error on line 1: unexpected eof in cdata section"},
  };
  // The synthetic root lets input with several roots or loose text, such as <a/><a/>tail, be one
  // document. An error does not empty the output: in the row ending in <t>2 the first item is
  // kept, the unfinished one is dropped, and the open rss element is closed.
  for (const Case& c : cases) {
    Lenient got = lenientXML(c.in);
    EXPECT_EQ(got.xml, "<r>" + c.want + "</r>") << c.in;
    EXPECT_EQ(got.err, c.err) << c.in;
    EXPECT_TRUE(wellFormed(got.xml)) << c.in;
  }
}

TEST(LenientXML, KeepsTheFirstAttributesOfACrowdedElement) {
  std::string in = "<a";
  // Gives one element the attributes n0 to n49999, all with different names, so none can be
  // dropped as a duplicate.
  for (int i = 0; i < 50000; i++) in += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  in += ">t</a>";
  Lenient got = lenientXML(in);
  EXPECT_EQ(got.err, "");
  // The cut falls after 64 attributes: n63 is the last one kept and n64 is gone. It is not an
  // error, as err stays empty.
  EXPECT_NE(got.xml.find(" n63=\"63\""), std::string::npos);
  EXPECT_EQ(got.xml.find(" n64="), std::string::npos);
  EXPECT_TRUE(wellFormed(got.xml));
}

// Whatever the bytes, the reader is handed well-formed XML and Parse returns.
TEST(LenientXML, MutatedFeedsStayWellFormed) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE rss>\n"
      "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>T &amp; t</title>"
      "<item><title>One &nbsp; two</title><link>http://e.com/1?a=1&amp;b=2</link>"
      "<description><![CDATA[<p>Body &hellip;</p>]]></description><dc:date>2024-01-01</dc:date>"
      "<media:content url='http://e.com/a.jpg' medium=\"image\"/><!-- note --></item>"
      "<item><title>Two</title><link>http://e.com/2</link><category term=\"x\">Y</category>"
      "</item></channel></rss>\n";
  // Mostly characters that carry meaning in markup, plus a control character and the bytes of é
  // and U+FFFE. Edits pick single bytes, so they also produce broken UTF-8 sequences.
  const std::string alphabet = "<>&;/=\"' !?[]-#x:ab\x01\xC3\xA9\xEF\xBF\xBE";
  // The fixed seed makes each run try the same inputs, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; round++) {
    std::string s = feed;
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; e++) {
      size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0:
          s.erase(at, 1 + rng() % 8);
          break;
        case 1:
          s.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 2:
          s[at] = alphabet[rng() % alphabet.size()];
          break;
        case 3:
          s.resize(at);
          break;
      }
      // An erase or a resize to 0 can leave nothing, and the next edit takes rng() modulo
      // s.size(), which must not be zero.
      if (s.empty()) s = "<";
    }
    Lenient got = lenientXML(toUTF8(s));
    ASSERT_TRUE(wellFormed(got.xml)) << "input: " << s << "\noutput: " << got.xml;
    (void)Parse(s, "fuzz");
  }
}

}  // namespace
}  // namespace feeds
