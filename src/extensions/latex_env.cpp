/*
 * Scans the text line by line, carrying the nesting depth from one line to the next. The text
 * passes if it opened an environment and ends at depth zero. Null, empty or newline-led text is
 * refused at once.
 */
#include "extensions/latex_env.h"

#include <cstring>

namespace {

bool starts_with(const char *p, const char *end, const char *word, size_t n) {
  return static_cast<size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

} // namespace

int is_latex_env(const char *text) {
  if (!text || text[0] == '\0' || text[0] == '\n')
    return 0;
  int depth = 0;
  bool opened = false;
  const char *p = text;
  for (;;) {
    const char *line = p;
    const char *end = std::strchr(line, '\n');
    if (!end)
      end = line + std::strlen(line);
    const char *trimmed = end;
    while (trimmed > line && (trimmed[-1] == ' ' || trimmed[-1] == '\t' || trimmed[-1] == '\r'))
      trimmed--;

    if (trimmed == line) {
      if (depth == 0)
        return 0;
    } else {
      // Eight is the seven characters of "\begin{" plus a closing brace, so outside an environment
      // an indented line or one ending in other text fails.
      if (depth == 0 &&
          (trimmed - line < 8 || std::strncmp(line, "\\begin{", 7) != 0 || trimmed[-1] != '}'))
        return 0;
      for (const char *q = line; q < trimmed;) {
        if (*q == '\\' && starts_with(q, trimmed, "\\begin{", 7)) {
          depth++;
          opened = true;
          q += 7;
        } else if (*q == '\\' && starts_with(q, trimmed, "\\end{", 5)) {
          if (--depth < 0)
            return 0;
          q += 5;
        } else {
          q++;
        }
      }
    }

    // One final newline is accepted.
    if (*end == '\0' || end[1] == '\0')
      return opened && depth == 0;
    p = end + 1;
    if (*p == '\n') {
      if (depth == 0)
        return 0;
      while (*p == '\n')
        p++;
      if (*p == '\0')
        return 0;
    }
  }
}
