// Scores Extract on the real-world pages against their hand-checked article text: precision,
// recall and F1 over 4-word shingles, averaged per page, as the benchmark's authors compute them.
// The same scoring is run over their stored outputs of other extractors, as a check of the metric.
#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "article/article.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf8.h"
#include "pages.h"

namespace {

// A word character is a letter, a digit or other number, or an underscore; spaces, punctuation and
// symbols fall to the default and end a word.
bool wordChar(char32_t r) {
  if (r == '_') return true;
  switch (utf8proc_category(utf8proc_int32_t(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// DecodeRune moves i past the character it reads, so start to i spans its bytes and they are
// copied unchanged. Case is kept: "The" and "the" are different words.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string w;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = base::DecodeRune(s, i);
    if (wordChar(r)) {
      w.append(s.data() + start, i - start);
    } else if (!w.empty()) {
      out.push_back(std::move(w));
      // A moved-from string has unspecified contents, so it is cleared before the next word is
      // gathered.
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(std::move(w));
  return out;
}

// Counts each run of four successive words: six words give three shingles. A text of one to three
// words gives a single shingle of all its words, so short pages still score; an empty text gives
// none.
std::map<std::string, int> shingles(const std::vector<std::string>& t) {
  std::map<std::string, int> out;
  if (t.empty()) return out;
  size_t n = std::min<size_t>(4, t.size());
  for (size_t i = 0; i + n <= t.size(); i++) {
    std::string key;
    // The separator can't occur inside a word, so "ab", "c" and "a", "bc" get different keys.
    for (size_t k = 0; k < n; k++) (key += t[i + k]) += '\x01';
    out[key]++;
  }
  return out;
}

struct Score {
  double tp = 0, fp = 0, fn = 0;
  bool exact = false;
};

// Compares the shingles as multisets: one that occurs three times in truth and once in pred adds 1
// to tp and 2 to fn.
Score score(std::string_view truth, std::string_view pred) {
  auto tw = words(truth), pw = words(pred);
  auto ts = shingles(tw), ps = shingles(pw);
  Score s;
  for (const auto& [k, t] : ts) {
    auto it = ps.find(k);
    int p = it == ps.end() ? 0 : it->second;
    s.tp += std::min(t, p);
    s.fn += std::max(0, t - p);
  }
  for (const auto& [k, p] : ps) {
    auto it = ts.find(k);
    int t = it == ts.end() ? 0 : it->second;
    s.fp += std::max(0, p - t);
  }
  double sum = s.tp + s.fp + s.fn;
  // Turns counts into shares of the page, which leaves precision and recall unchanged. With tp 6,
  // fp 2, fn 4 the shares are 0.5, 0.17 and 0.33, and precision is still 6/8. Two empty texts keep
  // zeros and count as exact.
  if (sum > 0) {
    s.tp /= sum;
    s.fp /= sum;
    s.fn /= sum;
  }
  s.exact = tw == pw;
  return s;
}

struct Total {
  double p = 0, r = 0, acc = 0;
  int np = 0, nr = 0, n = 0;
  void add(const Score& s) {
    n++;
    acc += s.exact;
    bool perfect = s.fp == 0 && s.fn == 0;
    // A page with no predicted shingles has no precision and stays out of that average; one with
    // no true shingles stays out of recall's. Hence the separate divisors np and nr, while
    // accuracy divides by every page.
    if (s.tp + s.fp > 0) {
      np++;
      p += perfect ? 1 : s.tp / (s.tp + s.fp);
    }
    if (s.tp + s.fn > 0) {
      nr++;
      r += perfect ? 1 : s.tp / (s.tp + s.fn);
    }
  }
  void print(const char* name) const {
    double P = np ? p / np : 0, R = nr ? r / nr : 0;
    // F1 comes from the averaged precision and recall, not from an average of the pages' own F1.
    double F = P + R > 0 ? 2 * P * R / (P + R) : 0;
    std::printf("%-22s F1 %.3f  precision %.3f  recall %.3f  accuracy %.3f  (%d pages)\n", name, F,
                P, R, n ? acc / n : 0, n);
  }
};

// A missing or non-string body becomes empty text, so the page is still scored.
std::string bodyOf(const base::Json& j) {
  if (!j.is_object()) return "";
  auto it = j.find("articleBody");
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

// With "-v" each page's precision and recall are listed, worst first; with "-pictures" every kept
// picture's address; with a page id the extracted text and the expected text of that page.
int main(int argc, char** argv) {
  std::string only = argc > 1 ? argv[1] : "";
  std::string dir = articlebench::Dir();
  auto truthText = base::ReadFile(dir + "/ground-truth.json");
  if (!truthText) {
    std::printf("no real-world pages at %s\n", dir.c_str());
    return 0;
  }
  // With exceptions off, malformed JSON yields a discarded value, which the object check below
  // catches.
  base::Json truth = base::Json::parse(*truthText, nullptr, false);
  if (!truth.is_object()) {
    std::printf("unreadable ground truth\n");
    return 1;
  }

  Total ours, textOnly;  // textOnly leaves the pictures' captions out
  int failed = 0, empty = 0, pictures = 0, withPictures = 0;
  std::vector<std::pair<double, std::string>> perPage;
  for (const auto& page : articlebench::LoadPages()) {
    auto t = truth.find(page.id);
    if (t == truth.end()) continue;
    std::string url = t->is_object() ? base::JsonString(*t, "url") : "";
    if (url.empty()) url = "https://example.com/";
    auto blocks = article::Extract(page.html, url);
    std::string text, withoutCaptions;
    if (blocks) {
      int here = 0;
      for (const auto& b : *blocks) {
        (text += b.Text) += '\n';
        // Text of a block that has an image counts as a caption and is left out here.
        if (b.Image.empty()) (withoutCaptions += b.Text) += '\n';
        here += !b.Image.empty();
        if (only == "-pictures" && !b.Image.empty())
          std::printf("%s %s\n", page.id.c_str(), b.Image.c_str());
      }
      pictures += here;
      withPictures += here > 0;
    } else {
      failed++;
    }
    // A failed extraction also counts as empty, and is scored below as no text.
    if (text.empty()) empty++;
    Score s = score(bodyOf(*t), text);
    ours.add(s);
    textOnly.add(score(bodyOf(*t), withoutCaptions));
    if (only == page.id) {
      std::printf("=== extracted\n%s\n=== expected\n%s\n", text.c_str(), bodyOf(*t).c_str());
      return 0;
    }
    if (only == "-v") {
      // An undefined ratio is listed as 0 here, whereas Total leaves it out.
      double p = s.tp + s.fp > 0 ? s.tp / (s.tp + s.fp) : 0,
             r = s.tp + s.fn > 0 ? s.tp / (s.tp + s.fn) : 0;
      char line[200];
      std::snprintf(line, sizeof line, "%-44s precision %.3f  recall %.3f  %s", page.id.c_str(), p,
                    r, url.c_str());
      // The key is precision plus recall, so the ascending sort puts the worst pages first.
      perPage.emplace_back(p + r, line);
    }
  }
  std::sort(perPage.begin(), perPage.end());
  for (const auto& [_, line] : perPage) std::printf("%s\n", line.c_str());
  ours.print("article::Extract");
  textOnly.print("  without captions");
  std::printf("%-22s %d pages gave no text, %d failed\n", "", empty, failed);
  std::printf("%-22s %d pictures kept, on %d pages\n", "", pictures, withPictures);

  for (const char* name : {"readability_js", "trafilatura", "go_trafilatura", "html-text"}) {
    auto out = base::ReadFile(dir + "/output/" + name + ".json");
    if (!out) continue;
    base::Json j = base::Json::parse(*out, nullptr, false);
    // The pages may sit under an "output" key or at the top level.
    if (j.is_object() && j.contains("output")) j = j["output"];
    if (!j.is_object()) continue;
    Total t;
    // Runs over every page of the ground truth; a page the extractor has no entry for is scored as
    // empty text.
    for (const auto& [id, want] : truth.items()) {
      auto it = j.find(id);
      t.add(score(bodyOf(want), it == j.end() ? "" : bodyOf(*it)));
    }
    t.print(name);
  }
  return 0;
}
