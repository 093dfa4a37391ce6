/*
 * Decides from the address alone, without opening a file, whether an image can be included, and
 * writes the note that replaces one that cannot. The note's closing half repeats the remote test
 * to choose its wording, then prints the address through the breakable typewriter writer. That
 * writer can also be used alone.
 */
#include "extensions/latex_image.h"

#include <cctype>
#include <cstring>

namespace {

// The types that pdfTeX's graphics driver reads (eps through epstopdf).
bool includable_type(const char *type, size_t len) {
  static const char *const types[] = {"png", "jpg", "jpeg", "pdf", "eps", "jbig2", "jb2", "mps"};
  if (len == 0 || len > 5)
    return false;
  // Room for five characters, the longest known type being "jbig2", and the NUL.
  char lower[6];
  for (size_t i = 0; i < len; i++)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(type[i])));
  lower[len] = '\0';
  for (const char *known : types)
    if (std::strcmp(lower, known) == 0)
      return true;
  return false;
}

bool is_remote(const char *url) {
  if (url[0] == '/' && url[1] == '/')
    return true;
  // A slash, "?" or "#" met first means the colon is no scheme: "plots/a:b.png" stops at 5, on the
  // slash, and is local.
  size_t stop = std::strcspn(url, ":/?#");
  // One letter before the colon is a drive, as in C:/plots/a.png.
  return url[stop] == ':' && stop >= 2;
}

void put_literal(cmark_renderer *renderer, cmark_node *node, const char *text) {
  renderer->out(renderer, node, text, false, LITERAL);
}

// A break goes after a run of these, so that "://" stays whole.
bool breaks_after(unsigned char c) {
  return c != '\0' && std::strchr("/.,;:_-=&?#()[]{}|+*", c) != nullptr;
}

} // namespace

bool latex_can_include(const char *url) {
  // An image without an address (or whose address safe mode emptied) names no file.
  if (url == nullptr || url[0] == '\0')
    return false;
  if (is_remote(url))
    return false;
  size_t end = std::strcspn(url, "?#");
  size_t start = end;
  while (start > 0 && url[start - 1] != '/')
    start--;
  const char *dot = nullptr;
  for (size_t i = start; i < end; i++)
    if (url[i] == '.')
      dot = url + i;
  // Only the last dot of the file name counts, so "v1.2/plot" and ".plot" have no type and pass,
  // while "plot." has an empty one and fails.
  if (dot == nullptr || dot == url + start)
    return true;
  return includable_type(dot + 1, static_cast<size_t>(url + end - dot - 1));
}

void put_image_note_open(cmark_renderer *renderer, cmark_node *node) {
  // The braces keep LaTeX from taking the bracket as an optional argument of a preceding command.
  put_literal(renderer, node, "{[}Image: ");
}

void put_image_note_close(cmark_renderer *renderer, cmark_node *node, const char *url) {
  if (url == nullptr || url[0] == '\0') {
    put_literal(renderer, node, "{]} (no image address)");
    return;
  }
  bool remote = is_remote(url);
  put_literal(renderer, node, remote ? "{]} (remote image " : "{]} (image ");
  put_breakable_code(renderer, node, url, std::strlen(url));
  put_literal(renderer, node, ", not included)");
}

void put_breakable_code(cmark_renderer *renderer, cmark_node *node, const char *text, size_t len) {
  cmark_strbuf piece;
  cmark_strbuf_init(renderer->mem, &piece, 0);
  put_literal(renderer, node, "\\texttt{");
  size_t run = 0; // characters since the last break point
  size_t from = 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // UTF-8 continuation bytes are not counted, so a run is measured in characters.
    if ((c & 0xC0) != 0x80)
      run++;
    // False inside a multibyte character and at the end of the text, so no break splits a
    // character or trails the last one.
    bool next_starts = i + 1 < len && (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80;
    // A space restarts the count without flushing. Forty letters in a row get breaks after 16 and
    // 32, and the last 8 go out after the loop.
    if (c == ' ')
      run = 0;
    else if (next_starts &&
             ((breaks_after(c) && !breaks_after(static_cast<unsigned char>(text[i + 1]))) ||
              run >= 16)) {
      cmark_strbuf_clear(&piece);
      cmark_strbuf_put(&piece, reinterpret_cast<const unsigned char *>(text + from),
                       static_cast<bufsize_t>(i + 1 - from));
      // NORMAL lets the renderer escape the text, while the commands around it must go out as
      // LITERAL.
      renderer->out(renderer, node, cmark_strbuf_cstr(&piece), false, NORMAL);
      // A primitive, so that it survives moving arguments unexpanded.
      put_literal(renderer, node, "\\discretionary{}{}{}");
      from = i + 1;
      run = 0;
    }
  }
  if (from < len) {
    cmark_strbuf_clear(&piece);
    cmark_strbuf_put(&piece, reinterpret_cast<const unsigned char *>(text + from),
                     static_cast<bufsize_t>(len - from));
    renderer->out(renderer, node, cmark_strbuf_cstr(&piece), false, NORMAL);
  }
  put_literal(renderer, node, "}");
  cmark_strbuf_free(&piece);
}
