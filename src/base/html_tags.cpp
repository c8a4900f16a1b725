// Categories of tags and elements, as gumbo 0.10.1's tree builder treats them.
#include "base/html_tree.h"

namespace base::htmltree {

// Relies on gumbo numbering its six heading tags in one unbroken run.
bool isHeading(GumboTag t) { return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6; }

// The formatting elements of HTML5, which the tree builder may reopen by itself after they were
// closed out of order. Each reopened one is a further node and a further level of nesting.
bool isFormatting(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
      return true;
    default:
      return false;
  }
}

// Elements with no end tag and no content.
bool isVoid(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// Block start tags that close an open "p" first.
bool closesP(GumboTag t) {
  // A "p" is in the list too, so a second paragraph ends the first instead of nesting in it.
  // Headings are covered by the default case.
  switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_XMP:
      return true;
    default:
      return isHeading(t);
  }
}

// End tags that close everything up to their element when it is in scope.
bool closesBlock(GumboTag t) {
  // This looks only at the tag; whether the element is in scope is for the caller to find out.
  // "p", "li", "form" and the headings are absent because HTML5 gives their end tags rules of
  // their own. isSpecial falls back on this list, so a tag added here becomes special as well.
  switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
      return true;
    default:
      return false;
  }
}

// Start tags that leave SVG or MathML content.
bool breaksOut(const Tag& t) {
  switch (t.tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
      return true;
    case GUMBO_TAG_FONT:
      // "font" is the one tag here that depends on its attributes: with a size it leaves the
      // foreign content, with only a class it stays inside as a foreign element.
      return t.has("color") || t.has("face") || t.has("size");
    default:
      return isHeading(t.tag);
  }
}

// The namespace has to match as well, because foreign elements share tag values with HTML: an SVG
// "title" is not the HTML "title". An entry marked gone matches nothing.
bool is(const Entry& e, GumboTag t) { return !e.gone && e.ns == Ns::Html && e.tag == t; }

// The MathML text integration points of HTML5, elements whose content is mostly parsed by the HTML
// rules although they are MathML themselves.
bool isTextPoint(const Entry& e) {
  return e.ns == Ns::Math &&
         (e.tag == GUMBO_TAG_MI || e.tag == GUMBO_TAG_MO || e.tag == GUMBO_TAG_MN ||
          e.tag == GUMBO_TAG_MS || e.tag == GUMBO_TAG_MTEXT);
}

bool isHTMLPoint(const Entry& e) {
  // For MathML the answer is stored in the entry, since in HTML5 it depends on an attribute of
  // "annotation-xml" and not on the tag alone. For SVG the tag is enough.
  if (e.ns == Ns::Math) return e.htmlPoint;
  return e.ns == Ns::Svg &&
         (e.tag == GUMBO_TAG_FOREIGNOBJECT || e.tag == GUMBO_TAG_DESC || e.tag == GUMBO_TAG_TITLE);
}

// The elements of the "special" category, with a few more than gumbo may use: treating an element
// as special only ever makes the model close less than the parser does.
bool isSpecial(const Entry& e) {
  if (e.gone) return false;
  // "annotation-xml" is special whether or not it is an HTML integration point, so the stored flag
  // is not asked here.
  if (e.ns == Ns::Math) return isTextPoint(e) || e.tag == GUMBO_TAG_ANNOTATION_XML;
  if (e.ns == Ns::Svg) return isHTMLPoint(e);
  switch (e.tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_XMP:
      return true;
    // This case has to stay: closesBlock lists "main", so the default below would answer true.
    case GUMBO_TAG_MAIN:
      return false;  // gumbo 0.10.1 predates "main" being special
    default:
      // Adds the block elements and headings not listed above, such as "div", "button" and "h1".
      // Formatting elements like "b" and unlisted ones like "span" come out as not special.
      return closesBlock(e.tag) || isHeading(e.tag);
  }
}

// Tells whether a search up the open elements for scope k has to stop at e; an element beyond such
// a boundary is out of scope. An entry marked gone never stops the search.
bool bounds(const Entry& e, Scope k) {
  if (e.gone) return false;
  // Table scope has its own short list and leaves out the cells, so a search that starts inside a
  // "td" can still reach the row and section around it. Foreign elements never stop it, because
  // is() accepts HTML entries only.
  if (k == Scope::Table) {
    return is(e, GUMBO_TAG_HTML) || is(e, GUMBO_TAG_TABLE) || is(e, GUMBO_TAG_TEMPLATE);
  }
  // In the other scopes, the foreign boundaries are the same elements that isSpecial names for
  // MathML and SVG.
  if (e.ns != Ns::Html) return isSpecial(e);
  switch (e.tag) {
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_TEMPLATE:
      return true;
    // Lists stop only the list item search: an "li" inside a nested "ul" does not see the outer
    // "li", while a plain search for a "div" passes through the "ul".
    case GUMBO_TAG_OL:
    case GUMBO_TAG_UL:
      return k == Scope::ListItem;
    // Likewise, a "p" outside an open "button" is out of reach for a button scope search made
    // inside it, but in reach for a plain one.
    case GUMBO_TAG_BUTTON:
      return k == Scope::Button;
    default:
      return false;
  }
}

// The parts that belong inside a table; "table" itself is not one. Only the tag is seen here, so
// the caller has to mind the namespace.
bool isTablePart(GumboTag g) {
  return g == GUMBO_TAG_CAPTION || g == GUMBO_TAG_COL || g == GUMBO_TAG_COLGROUP ||
         g == GUMBO_TAG_TBODY || g == GUMBO_TAG_TFOOT || g == GUMBO_TAG_THEAD ||
         g == GUMBO_TAG_TR || g == GUMBO_TAG_TD || g == GUMBO_TAG_TH;
}

}  // namespace base::htmltree
