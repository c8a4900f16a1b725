// The tree builder's rules, as far as they move its stack of open elements and its list of active
// formatting elements.
#include "base/html_tree.h"

#include <algorithm>

namespace base::htmltree {

// False comes back only when the first pass finds no list entry for the tag and no marker stops
// the search; bodyEnd then tries anyOtherEnd. Every other outcome, an ignored tag included, counts
// as handled.
bool Model::adoption(GumboTag subject) {
  // An element on top without a list entry needs no rearranging, so a plain pop does.
  if (!stack.empty() && is(stack.back(), subject) && !stack.back().listed) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; outer++) {
    bool behindMarker = false;
    size_t fe = lastActive(subject, &behindMarker);
    // gumbo ignores the end tag when a marker comes first.
    if (fe == npos) return outer > 0 || behindMarker;
    size_t si = list[fe].id ? find(list[fe].id) : npos;
    if (si == npos) {
      // The entry's element was closed earlier, so only the list changes; removeActive also keeps
      // the closed count in step.
      removeActive(fe);
      return true;
    }
    for (size_t i = stack.size(); i-- > si + 1;)
      if (bounds(stack[i], Scope::Default)) return true;  // not in scope: ignored
    size_t fb = npos;
    // The lowest special entry above the formatting element becomes the furthest block, so the
    // scan runs upwards and stops at the first hit.
    for (size_t i = si + 1; i < stack.size(); i++) {
      if (isSpecial(stack[i])) {
        fb = i;
        break;
      }
    }
    if (fb == npos) {
      // Clearing the flag first keeps pop from marking this entry as closed and due for reopening.
      // Other listed elements above it do get that: with b and i open, ending b leaves an empty
      // stack and a list of i alone, with closed at 1.
      stack[si].listed = false;
      eraseActive(fe);
      popTo(si);
      return true;
    }
    // The bookmark is the list index where the copy will go. It and fe are both indexes, so each
    // erasure before them has to move them down by one.
    size_t bookmark = fe;
    size_t node = fb;
    bool lastIsFB = true;
    for (int inner = 1;; inner++) {
      // Walks from the furthest block down to the formatting element. Erasing at node shifts only
      // the entries above it, so the next decrement still lands on the right neighbour.
      node--;
      if (node == si) break;
      size_t li = stack[node].listed ? findActive(stack[node].id) : npos;
      // From the fourth step on, a listed element loses its list entry and then leaves the stack
      // like an unlisted one.
      if (inner > 3 && li != npos) {
        stack[node].listed = false;
        eraseActive(li);
        if (li < bookmark) bookmark--;
        if (li < fe) fe--;
        li = npos;
      }
      if (li == npos) {
        eraseAt(node);
        fb--;
        continue;
      }
      // The clone takes over the old slot. Stack and list must get the same new id, since find and
      // findActive link the two by it.
      uint32_t id = nextId++;
      stack[node].id = id;
      list[li].id = id;
      implied++;
      // Only the clone nearest the furthest block moves the bookmark, to just after its own entry.
      if (lastIsFB) bookmark = li + 1;
      lastIsFB = false;
    }
    // The formatting element is replaced by a copy that moves just below the furthest block.
    Active a = list[fe];
    // Say the stack is b1 i2 p3, the list b1 i2, and b ends. The inner loop renames i2 to i4 and
    // sets the bookmark to 2. Removing b1 makes that 1, so the list becomes i4 b5 and the stack i4
    // p3 b5. The next pass finds no block above b5 and pops it, leaving i4 p3.
    Entry copy = stack[si];
    copy.id = a.id = nextId++;
    implied++;
    eraseActive(fe);
    if (bookmark > fe) bookmark--;
    list.insert(list.begin() + std::ptrdiff_t(std::min(bookmark, list.size())), std::move(a));
    // The old entry lies below the furthest block, so fb drops by one before the copy goes in
    // right above it. One entry leaves and one arrives, so this step never deepens the stack.
    eraseAt(si);
    fb--;
    stack.insert(stack.begin() + std::ptrdiff_t(fb + 1), std::move(copy));
  }
  return true;
}

// Needs a non-empty stack with an SVG or MathML element on top; start ensures this by asking
// foreign first.
void Model::foreignStart(const Tag& t) {
  if (breaksOut(t)) {
    // At least one element is popped before the test, so even an integration point on top is left
    // behind.
    do {
      pop();
    } while (!stack.empty() && stack.back().ns != Ns::Html && !isTextPoint(stack.back()) &&
             !isHTMLPoint(stack.back()));
    htmlStart(t);
    return;
  }
  if (t.selfClosing) return;
  Ns ns = stack.back().ns;
  // The child inherits its parent's namespace, and its name is stored because foreignEnd matches
  // by name rather than by tag.
  push(t.tag, ns, t.name);
  if (ns == Ns::Math && t.tag == GUMBO_TAG_ANNOTATION_XML) {
    std::string_view enc = t.value("encoding");
    // A value written with character references might name HTML; taking it for HTML is the
    // choice that keeps the model deep enough.
    stack.back().htmlPoint = enc.find('&') != npos || equalFold(enc, "text/html") ||
                             equalFold(enc, "application/xhtml+xml");
  }
}

void Model::foreignEnd(const Tag& t) {
  for (size_t i = stack.size(); i-- > 0;) {
    const Entry& e = stack[i];
    if (e.gone) continue;
    if (e.ns == Ns::Html) {
      // The first HTML element met from the top hands the tag to the HTML rules, which see the
      // whole stack and may pop the foreign elements above it too.
      htmlEnd(t);
      return;
    }
    if (e.name == t.name) {
      popTo(i);
      return;
    }
  }
}

// False means no select is open and htmlStart should carry on. True means the tag is dealt with,
// even if that meant ignoring it.
bool Model::selectStart(const Tag& t, int again) {
  size_t si = inSelect();
  if (si == npos) return false;
  switch (t.tag) {
    case GUMBO_TAG_OPTION:
      if (onTop(GUMBO_TAG_OPTION)) pop();
      push(t.tag);
      return true;
    case GUMBO_TAG_OPTGROUP:
      if (onTop(GUMBO_TAG_OPTION)) pop();
      if (onTop(GUMBO_TAG_OPTGROUP)) pop();
      push(t.tag);
      return true;
    case GUMBO_TAG_SELECT:
      popTo(si);
      return true;
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_TEXTAREA:
      // These tags cannot stay inside a select: it is closed and the tag read again under whatever
      // mode is now in force.
      popTo(si);
      htmlStart(t, again + 1);
      return true;
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_TEMPLATE:
      bodyStart(t);
      return true;
    case GUMBO_TAG_TABLE:
      // Without a table below the select, the tag is ignored and the select stays open. A template
      // in between hides the table.
      if (tableBelow(si)) {
        popTo(si);
        htmlStart(t, again + 1);
      }
      return true;
    default:
      if (isTablePart(t.tag) && tableBelow(si)) {
        popTo(si);
        htmlStart(t, again + 1);
      }
      return true;  // any other start tag is ignored
  }
}

bool Model::selectEnd(const Tag& t, int again) {
  size_t si = inSelect();
  if (si == npos) return false;
  switch (t.tag) {
    case GUMBO_TAG_OPTGROUP:
      // An open option is popped here only when it sits directly on an optgroup; the next test
      // then pops that optgroup as well.
      if (onTop(GUMBO_TAG_OPTION) && stack.size() >= 2 &&
          is(stack[stack.size() - 2], GUMBO_TAG_OPTGROUP)) {
        pop();
      }
      if (onTop(GUMBO_TAG_OPTGROUP)) pop();
      return true;
    case GUMBO_TAG_OPTION:
      if (onTop(GUMBO_TAG_OPTION)) pop();
      return true;
    case GUMBO_TAG_SELECT:
      popTo(si);
      return true;
    case GUMBO_TAG_TEMPLATE:
      // Returning false lets htmlEnd close the template, which lies outside the select.
      return false;
    default:
      // The end tag closes the select only if its own element is open in table scope; a stray one
      // leaves the select alone.
      if ((isTablePart(t.tag) || t.tag == GUMBO_TAG_TABLE) && tableBelow(si) &&
          inScope(t.tag, Scope::Table) != npos) {
        popTo(si);
        htmlEnd(t, again + 1);
      }
      return true;  // any other end tag is ignored
  }
}

void Model::text(bool nonSpace) {
  if (foreign(nullptr) || inSelect() != npos) return;
  switch (mode()) {
    case Mode::Table:
    case Mode::TableBody:
    case Mode::Row:
      // White space between table parts reopens nothing, while other text brings back the closed
      // formatting elements.
      if (nonSpace) reconstruct();
      return;
    case Mode::ColumnGroup:
      if (!nonSpace) return;
      if (onTop(GUMBO_TAG_COLGROUP)) pop();
      // The mode is checked again to stop endless recursion: a template whose content is read as a
      // column group has no colgroup to pop and stays in this mode.
      if (mode() != Mode::ColumnGroup) text(nonSpace);
      return;
    default:
      reconstruct();
  }
}

// Select rules come first, then those of the current mode, then the shared table rules, and
// bodyStart last. Whenever a step closes or implies an element, the tag is read again, with again
// counting the rounds; past four, bodyStart ends the recursion because it never calls back here.
void Model::htmlStart(const Tag& t, int again) {
  if (again > 4) return bodyStart(t);
  if (selectStart(t, again)) return;
  GumboTag g = t.tag;
  const bool part = isTablePart(g);
  Mode m = mode();
  switch (m) {
    case Mode::Cell:
    case Mode::Caption:
      if (part) {
        if (size_t i = cell(); i != npos) {
          // The marker has to go with the cell or caption, or it would keep hiding the formatting
          // entries before it.
          popMarked(i);
          return htmlStart(t, again + 1);
        }
      }
      return bodyStart(t);
    case Mode::Template: {
      switch (g) {
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_BASEFONT:
        case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_TITLE:
          return bodyStart(t);
        default:
          break;
      }
      // The first other tag decides how the rest of the template is read.
      size_t i = top(GUMBO_TAG_TEMPLATE);
      if (i == npos) return bodyStart(t);
      // mode returns this field, so setting it changes how the second reading goes. A td in a
      // fresh template sets Row, and the cell then goes straight onto the template with no implied
      // tr. The reference must not be used after the recursive call, which may reallocate the
      // stack.
      Mode& c = stack[i].contents;
      c = g == GUMBO_TAG_COL                       ? Mode::ColumnGroup
          : g == GUMBO_TAG_TR                      ? Mode::TableBody
          : g == GUMBO_TAG_TD || g == GUMBO_TAG_TH ? Mode::Row
          : part                                   ? Mode::Table
                                                   : Mode::Body;
      return htmlStart(t, again + 1);
    }
    case Mode::ColumnGroup:
      // A col has no content, so nothing is pushed for it.
      if (g == GUMBO_TAG_COL) return;
      if (g == GUMBO_TAG_TEMPLATE) return bodyStart(t);
      if (onTop(GUMBO_TAG_COLGROUP)) {
        pop();
        return htmlStart(t, again + 1);
      }
      return;  // ignored
    case Mode::Row:
      if (g == GUMBO_TAG_TD || g == GUMBO_TAG_TH) {
        clearTo({GUMBO_TAG_TR, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
        // The marker keeps formatting elements closed outside the cell from being reopened inside
        // it.
        pushMarked(g);
        return;
      }
      if (part) {
        // Without a row in table scope, as in template content read as Row, the tag is ignored.
        if (size_t i = inScope(GUMBO_TAG_TR, Scope::Table); i != npos) {
          popTo(i);
          return htmlStart(t, again + 1);
        }
        return;
      }
      break;
    case Mode::TableBody:
      if (g == GUMBO_TAG_TR || g == GUMBO_TAG_TD || g == GUMBO_TAG_TH) {
        clearTo({GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TEMPLATE,
                 GUMBO_TAG_HTML});
        push(GUMBO_TAG_TR);
        if (g == GUMBO_TAG_TR) return;
        // Only a row made for a cell counts as implied; one with its own tag returned just above.
        implied++;
        htmlStart(t, again + 1);
        return;
      }
      if (part) {
        size_t i = npos;
        for (GumboTag b : {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT}) {
          size_t k = inScope(b, Scope::Table);
          // The highest index wins, so the innermost open section is the one closed.
          if (k != npos && (i == npos || k > i)) i = k;
        }
        if (i == npos) return;
        popTo(i);
        return htmlStart(t, again + 1);
      }
      break;
    case Mode::Table:
    case Mode::Body:
      break;
  }
  if (m == Mode::Table || m == Mode::TableBody || m == Mode::Row) {
    std::initializer_list<GumboTag> context = {GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML};
    switch (g) {
      case GUMBO_TAG_CAPTION:
        clearTo(context);
        pushMarked(g);
        return;
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_THEAD:
        clearTo(context);
        push(g);
        return;
      case GUMBO_TAG_COL:
        clearTo(context);
        // The colgroup stays open for further col tags, while the col itself takes no entry.
        push(GUMBO_TAG_COLGROUP);
        implied++;
        return;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_TR:
        clearTo(context);
        // A td directly in a table passes through here, then TableBody, then Row: the stack grows
        // from table to table, tbody, tr, td, with implied up by 2. That is the 3 entries need
        // allows for.
        push(GUMBO_TAG_TBODY);
        implied++;
        return htmlStart(t, again + 1);
      case GUMBO_TAG_TABLE:
        if (size_t i = inScope(GUMBO_TAG_TABLE, Scope::Table); i != npos) {
          popTo(i);
          return htmlStart(t, again + 1);
        }
        return;
      case GUMBO_TAG_FORM:
        // The id belongs to no stack entry. It still makes the pointer non-zero, so later form
        // tags outside templates are ignored until an end tag resets it.
        if (form == 0 && !templateOpen()) form = nextId++;  // inserted and closed at once
        return;
      default:
        break;
    }
  }
  bodyStart(t);
}

void Model::bodyStart(const Tag& t) {
  GumboTag g = t.tag;
  switch (g) {
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
      return;
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_WBR:
      // These have no content and take no entry, but they do reopen closed formatting elements,
      // which can deepen the stack.
      reconstruct();
      return;
    case GUMBO_TAG_HR:
      closeP();
      return;
    case GUMBO_TAG_ISINDEX:
      // Read as a small form of its own, whose start closes a "p".
      if (form == 0 || templateOpen()) closeP();
      return;
    case GUMBO_TAG_TEMPLATE:
      pushMarked(g);
      return;
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
      reconstruct();
      pushMarked(g);
      return;
    case GUMBO_TAG_FORM:
      // Outside templates only one form may be open at a time; inside one, forms nest and leave
      // the pointer alone.
      if (form != 0 && !templateOpen()) return;
      closeP();
      push(g);
      if (!templateOpen()) form = stack.back().id;
      return;
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
      for (size_t i = stack.size(); i-- > 0;) {
        const Entry& e = stack[i];
        bool match =
            g == GUMBO_TAG_LI ? is(e, GUMBO_TAG_LI) : (is(e, GUMBO_TAG_DD) || is(e, GUMBO_TAG_DT));
        if (match) {
          popTo(i);
          break;
        }
        // Address, div and p do not stop the search, so a new li closes an earlier one through a
        // div but not through a nested ul.
        if (isSpecial(e) && !is(e, GUMBO_TAG_ADDRESS) && !is(e, GUMBO_TAG_DIV) &&
            !is(e, GUMBO_TAG_P)) {
          break;
        }
      }
      closeP();
      push(g);
      return;
    case GUMBO_TAG_BUTTON:
      if (size_t i = inScope(g, Scope::Default); i != npos) popTo(i);
      reconstruct();
      push(g);
      return;
    case GUMBO_TAG_A:
      if (size_t i = lastActive(GUMBO_TAG_A); i != npos) {
        // The id is saved first because adoption may erase or move list entries. With an a below
        // an open table, adoption ignores the tag for scope and the old a is still there to
        // remove.
        uint32_t id = list[i].id;
        adoption(GUMBO_TAG_A);
        // The earlier "a" goes, wherever the adoption agency left it.
        if (size_t k = id ? find(id) : npos; k != npos) remove(k);
      }
      reconstruct();
      addFormatting(t);
      return;
    case GUMBO_TAG_NOBR:
      // Reopening comes before the scope test so that a nobr just reopened is found too. Adoption
      // may close other formatting elements, hence the second call.
      reconstruct();
      if (inScope(g, Scope::Default) != npos) {
        adoption(g);
        reconstruct();
      }
      addFormatting(t);
      return;
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
      if (onTop(GUMBO_TAG_OPTION)) pop();
      reconstruct();
      push(g);
      return;
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RTC:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RT:
      if (inScope(GUMBO_TAG_RUBY, Scope::Default) != npos) {
        while (!stack.empty()) {
          const Entry& e = stack.back();
          // This local flag hides the member counter of the same name, which is not touched here.
          bool implied = is(e, GUMBO_TAG_DD) || is(e, GUMBO_TAG_DT) || is(e, GUMBO_TAG_LI) ||
                         is(e, GUMBO_TAG_OPTION) || is(e, GUMBO_TAG_OPTGROUP) ||
                         is(e, GUMBO_TAG_P) || is(e, GUMBO_TAG_RB) || is(e, GUMBO_TAG_RP) ||
                         is(e, GUMBO_TAG_RT) ||
                         (is(e, GUMBO_TAG_RTC) && g != GUMBO_TAG_RP && g != GUMBO_TAG_RT);
          if (!implied) break;
          pop();
        }
      }
      push(g);
      return;
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_SVG:
      reconstruct();
      if (!t.selfClosing) push(g, g == GUMBO_TAG_SVG ? Ns::Svg : Ns::Math, t.name);
      return;
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
      // Each is left on top with a fresh id, which start checks before switching the tokenizer to
      // script or raw text.
      push(g);
      return;
    default:
      break;
  }
  if (isVoid(g)) return;
  if (isFormatting(g)) {
    reconstruct();
    addFormatting(t);
    return;
  }
  if (closesP(g)) {
    // The p goes first so that a heading beneath it comes to the top: with h1 and p open, an h2
    // closes both.
    closeP();
    if (isHeading(g) && !stack.empty() && stack.back().ns == Ns::Html &&
        isHeading(stack.back().tag)) {
      pop();
    }
    if (g == GUMBO_TAG_XMP) reconstruct();
    push(g);
    return;
  }
  reconstruct();
  push(g);
}

void Model::htmlEnd(const Tag& t, int again) {
  // After four rounds the select rules are skipped, so the re-reading ends.
  if (again < 4 && selectEnd(t, again)) return;
  GumboTag g = t.tag;
  switch (mode()) {
    case Mode::Table:
    case Mode::TableBody:
    case Mode::Row:
    case Mode::ColumnGroup:
      switch (g) {
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
          // Closes everything above the match as well; with no match in table scope the tag is
          // ignored.
          if (size_t i = inScope(g, Scope::Table); i != npos) popTo(i);
          return;
        case GUMBO_TAG_COLGROUP:
          if (onTop(g)) pop();
          return;
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_COL:
        case GUMBO_TAG_HTML:
          return;
        default:
          break;
      }
      break;
    case Mode::Cell:
    case Mode::Caption:
      switch (g) {
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_CAPTION:
          if (size_t i = inScope(g, Scope::Table); i != npos) popMarked(i);
          return;
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_COL:
        case GUMBO_TAG_COLGROUP:
        case GUMBO_TAG_HTML:
          return;
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TR:
          if (inScope(g, Scope::Table) != npos && again < 4) {
            if (size_t k = cell(); k != npos) {
              // The cell is closed first and the tag read again in the mode around it. With table,
              // tbody, tr, td open, a tr end tag pops the td, then the tr in Row mode, leaving
              // table and tbody.
              popMarked(k);
              return htmlEnd(t, again + 1);
            }
          }
          return;
        default:
          break;
      }
      break;
    case Mode::Template:
      if (g != GUMBO_TAG_TEMPLATE) return;
      break;
    case Mode::Body:
      break;
  }
  bodyEnd(t);
}

void Model::bodyEnd(const Tag& t) {
  GumboTag g = t.tag;
  switch (g) {
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_HEAD:
      return;
    case GUMBO_TAG_BR:
      reconstruct();  // read as a "br" start tag
      return;
    case GUMBO_TAG_P:
      if (size_t i = inScope(g, Scope::Button); i != npos) popTo(i);
      return;
    case GUMBO_TAG_LI:
      if (size_t i = inScope(g, Scope::ListItem); i != npos) popTo(i);
      return;
    case GUMBO_TAG_FORM: {
      // gumbo closes only the form its pointer names, also inside a template.
      uint32_t id = form;
      // The pointer is cleared even if the tag is then ignored, so a new form may start
      // afterwards.
      form = 0;
      size_t i = id ? find(id) : npos;
      if (i == npos) return;
      for (size_t k = stack.size(); k-- > i + 1;)
        if (bounds(stack[k], Scope::Default)) return;
      // Elements above the form stay open. With form and div on the stack, the form is only marked
      // gone and still counts; popping the div drops both.
      remove(i);
      return;
    }
    case GUMBO_TAG_TEMPLATE:
      if (size_t i = top(g); i != npos) popMarked(i);
      return;
    default:
      break;
  }
  if (isHeading(g)) {
    for (size_t i = stack.size(); i-- > 0;) {
      // Any heading's end tag closes the nearest open heading, whatever its level.
      if (!stack[i].gone && stack[i].ns == Ns::Html && isHeading(stack[i].tag)) {
        popTo(i);
        return;
      }
      if (bounds(stack[i], Scope::Default)) return;
    }
    return;
  }
  if (closesBlock(g)) {
    // gumbo looks for applet, marquee and object only as far as a table.
    bool marked = g == GUMBO_TAG_APPLET || g == GUMBO_TAG_MARQUEE || g == GUMBO_TAG_OBJECT;
    if (size_t i = inScope(g, marked ? Scope::Table : Scope::Default); i != npos) {
      if (marked) {
        popMarked(i);
      } else {
        popTo(i);
      }
    }
    return;
  }
  // Falls through to the plain search when adoption finds neither an entry nor a marker.
  if (isFormatting(g) && adoption(g)) return;
  anyOtherEnd(g);
}

}  // namespace base::htmltree
