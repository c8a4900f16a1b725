// gumbo 0.10.1 is built with its assertions on, and some pages trip them (a MathML or SVG
// "select" inside a table, for one); glibc's handler would end the whole program. While a thread
// is inside gumbo a failed assertion abandons that parse instead: gumbo keeps no state outside
// the parse, and its memory goes with the page. Everywhere else this is glibc's behaviour.
#include <assert.h>  // the declaration this definition replaces

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "base/html_tree.h"

thread_local std::jmp_buf* base::htmltree::gumboEscape = nullptr;

extern "C" void __assert_fail(const char* expr, const char* file, unsigned int line,
                              const char* function) noexcept {
  if (base::htmltree::gumboEscape != nullptr) std::longjmp(*base::htmltree::gumboEscape, 1);
  std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
               file, line, function, expr);
  std::abort();
}
