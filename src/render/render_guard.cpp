#include "render/render_guard.h"

#include "extensions/attributes.h"

#include "render/highlight.h"
#include "render/latex_layout.h"
#include "render/latex_output.h"
#include "extensions/block_walk.h"
#include "extensions/latex_image.h"
#include "extensions/shared.h"

#include <cctype>
#include <cstring>

namespace {

// Whether a line holds what would end a verbatim environment: "\end",
// blanks (which the verbatim package skips) and "{verbatim}" or the
// "{Verbatim}" of fancyvrb, which code blocks are written in.
bool ends_verbatim(const unsigned char *line, size_t len) {
  static const char end[] = "\\end";
  for (size_t i = 0; i + 4 <= len; i++) {
    if (std::memcmp(line + i, end, 4) != 0)
      continue;
    size_t j = i + 4;
    while (j < len && is_blank(line[j]))
      j++;
    if (len - j >= 10 && line[j] == '{' && (line[j + 1] == 'v' || line[j + 1] == 'V') &&
        std::memcmp(line + j + 2, "erbatim}", 8) == 0)
      return true;
  }
  return false;
}

void put_literal(cmark_renderer *renderer, cmark_node *node, const char *text) {
  renderer->out(renderer, node, text, false, LITERAL);
}

// Writes bytes [from, to) of the block through the renderer in the given
// escaping; out wants a NUL-terminated string.
void put_range(cmark_renderer *renderer, cmark_node *node, cmark_strbuf *scratch,
               const unsigned char *from, const unsigned char *to, cmark_escaping escape) {
  cmark_strbuf_clear(scratch);
  cmark_strbuf_put(scratch, from, static_cast<bufsize_t>(to - from));
  renderer->out(renderer, node, cmark_strbuf_cstr(scratch), false, escape);
}

// One line as typewriter text with LaTeX's own escapes; each blank is a
// control space, so that indentation survives.
void put_text_line(cmark_renderer *renderer, cmark_node *node, cmark_strbuf *scratch,
                   const unsigned char *line, size_t len) {
  put_literal(renderer, node, "\\noindent\\texttt{");
  size_t run = 0;
  for (size_t i = 0; i <= len; i++) {
    if (i < len && !is_blank(line[i]))
      continue;
    if (i > run)
      put_range(renderer, node, scratch, line + run, line + i, NORMAL);
    if (i < len)
      put_literal(renderer, node, "\\ ");
    run = i + 1;
  }
  put_literal(renderer, node, "}\\par");
  renderer->cr(renderer);
}

// fvextra measures a line in one box before it breaks it, and a box of
// about 3000 typewriter characters passes TeX's largest dimension.
constexpr size_t longest_verbatim_line = 2000;

// A Verbatim block of fvextra, whose long lines wrap at the margin with a
// continuation mark, closed around each line that it cannot hold; such a
// line, and every line when all_text is set, is written as text (a line too
// long for Verbatim as typewriter text with break points).
// Whether every line of the text fits in Verbatim.
bool lines_fit(const unsigned char *data, size_t len) {
  size_t start = 0;
  for (size_t i = 0; i <= len; i++) {
    if (i < len && data[i] != '\n' && data[i] != '\r')
      continue;
    if (i - start > longest_verbatim_line)
      return false;
    start = i + 1;
  }
  return true;
}

// The block in one Verbatim whose tokens are commands (\HLkw{if}), and
// whose backslashes and braces are commands too, so that no line of it can
// end the environment.
void write_highlighted_code(cmark_renderer *renderer, cmark_node *node, code_language language,
                            const unsigned char *data, size_t len) {
  cmark_strbuf text;
  cmark_strbuf_init(renderer->mem, &text, 0);
  put_highlighted_latex(&text, language, data, len, node);
  renderer->cr(renderer);
  put_literal(renderer, node,
              "\\begin{Verbatim}[breaklines,breakanywhere,commandchars=\\\\\\{\\}]");
  renderer->cr(renderer);
  renderer->out(renderer, node, cmark_strbuf_cstr(&text), false, LITERAL);
  renderer->cr(renderer);
  put_literal(renderer, node, "\\end{Verbatim}");
  renderer->blankline(renderer);
  cmark_strbuf_free(&text);
}

void write_code(cmark_renderer *renderer, cmark_node *node, bool all_text, bool highlight) {
  const cmark_chunk &code = node->as.code.literal;
  size_t options_end = chunk_option_lines(node);
  const unsigned char *data = code.data ? code.data + options_end : nullptr;
  size_t len = data && code.len > 0 ? static_cast<size_t>(code.len) - options_end : 0;
  code_language language = highlight && !all_text ? highlighted_language(node) : LANG_NONE;
  if (language != LANG_NONE && len > 0 && lines_fit(data, len)) {
    write_highlighted_code(renderer, node, language, data, len);
    return;
  }
  cmark_strbuf scratch;
  cmark_strbuf_init(renderer->mem, &scratch, 0);
  bool open = false;
  renderer->cr(renderer);
  for (size_t i = 0; i < len;) {
    size_t end = i;
    while (end < len && data[end] != '\n' && data[end] != '\r')
      end++;
    size_t next = end;
    if (next < len && data[next] == '\r')
      next++;
    if (next < len && data[next] == '\n')
      next++;
    bool too_long = end - i > longest_verbatim_line;
    if (!all_text && !too_long && !ends_verbatim(data + i, end - i)) {
      if (!open) {
        put_literal(renderer, node, "\\begin{Verbatim}[breaklines,breakanywhere]");
        renderer->cr(renderer);
        open = true;
      }
      put_range(renderer, node, &scratch, data + i, data + next, LITERAL);
      renderer->cr(renderer);
    } else {
      if (open) {
        put_literal(renderer, node, "\\end{Verbatim}");
        renderer->cr(renderer);
        open = false;
      }
      if (too_long) {
        put_literal(renderer, node, "\\noindent");
        cmark_strbuf_clear(&scratch);
        cmark_strbuf_put(&scratch, data + i, static_cast<bufsize_t>(end - i));
        put_breakable_code(renderer, node, cmark_strbuf_cstr(&scratch), end - i);
        put_literal(renderer, node, "\\par");
        renderer->cr(renderer);
      } else {
        put_text_line(renderer, node, &scratch, data + i, end - i);
      }
    }
    i = next;
  }
  if (open)
    put_literal(renderer, node, "\\end{Verbatim}");
  renderer->blankline(renderer);
  cmark_strbuf_free(&scratch);
}

void guarded_code_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (entering)
    write_code(renderer, node, false, false);
}

void highlighted_code_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                             cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER)
    write_code(renderer, node, false, true);
}

// Moved under a reference, a footnote's blocks become the argument of
// \footnote, where verbatim cannot work and its text would be read as LaTeX.
void footnote_code_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                          cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (entering)
    write_code(renderer, node, true, false);
}

// The engine writes a code block's text in one piece, and its man renderer
// protects only the first line's "." or "'"; here each line goes out alone,
// and a literal line feed ends it, which keeps blank lines of the code.
void guarded_man_code_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                             cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  const cmark_chunk &code = node->as.code.literal;
  size_t options_end = chunk_option_lines(node);
  const unsigned char *data = code.data ? code.data + options_end : nullptr;
  size_t len = data && code.len > 0 ? static_cast<size_t>(code.len) - options_end : 0;
  cmark_strbuf scratch;
  cmark_strbuf_init(renderer->mem, &scratch, 0);
  renderer->cr(renderer);
  put_literal(renderer, node, ".IP\n.nf\n\\f[C]\n");
  for (size_t i = 0; i < len;) {
    size_t end = i;
    while (end < len && data[end] != '\n' && data[end] != '\r')
      end++;
    if (end > i)
      put_range(renderer, node, &scratch, data + i, data + end, NORMAL);
    put_literal(renderer, node, "\n");
    if (end < len && data[end] == '\r' && end + 1 < len && data[end + 1] == '\n')
      end++;
    i = end + 1;
  }
  renderer->cr(renderer);
  put_literal(renderer, node, "\\f[]\n.fi");
  renderer->cr(renderer);
  cmark_strbuf_free(&scratch);
}

// Extensions of the package's that are never registered: they only lend a
// render hook to the code blocks they are tied to.
cmark_syntax_extension *hook_extension(const char *name,
                                       void (*latex)(cmark_syntax_extension *, cmark_renderer *,
                                                     cmark_node *, cmark_event_type, int),
                                       void (*man)(cmark_syntax_extension *, cmark_renderer *,
                                                   cmark_node *, cmark_event_type, int)) {
  cmark_syntax_extension *made = cmark_syntax_extension_new(name);
  if (latex)
    cmark_syntax_extension_set_latex_render_func(made, latex);
  if (man)
    cmark_syntax_extension_set_man_render_func(made, man);
  return made;
}

cmark_syntax_extension *guarded_code_extension() {
  static cmark_syntax_extension *extension =
      hook_extension("guarded code", guarded_code_render, nullptr);
  return extension;
}

cmark_syntax_extension *highlighted_code_extension() {
  static cmark_syntax_extension *extension =
      hook_extension("highlighted code", highlighted_code_render, nullptr);
  return extension;
}

cmark_syntax_extension *footnote_code_extension() {
  static cmark_syntax_extension *extension =
      hook_extension("footnote code", footnote_code_render, nullptr);
  return extension;
}

cmark_syntax_extension *guarded_man_code_extension() {
  static cmark_syntax_extension *extension =
      hook_extension("guarded man code", nullptr, guarded_man_code_render);
  return extension;
}

// A code block the engine would write itself: every one is written here, in
// fvextra's Verbatim.
bool engine_code(cmark_node *node) {
  return node->type == CMARK_NODE_CODE_BLOCK &&
         (node->extension == nullptr || node->extension->latex_render_func == nullptr);
}

// Relative references (no scheme before the first "/", "?" or "#", and not
// rooted), "#" targets and four schemes. Blanks and control bytes before the
// colon are ignored, as browsers and PDF viewers may drop them.
bool is_allowed_latex_url(const char *url) {
  if (url == nullptr || url[0] == '\0' || url[0] == '#')
    return true;
  if (url[0] == '/' || url[0] == '\\' || url[0] == '~')
    return false;
  size_t stop = std::strcspn(url, ":/?#\\");
  if (url[stop] != ':')
    return true;
  char scheme[8];
  size_t n = 0;
  for (size_t i = 0; i < stop; i++) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7f)
      continue;
    if (n + 1 >= sizeof scheme)
      return false;
    scheme[n++] = static_cast<char>(std::tolower(c));
  }
  scheme[n] = '\0';
  return std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0 ||
         std::strcmp(scheme, "ftp") == 0 || std::strcmp(scheme, "mailto") == 0;
}

// next_node's walk, which also notes when it leaves the subtree of *footnote.
cmark_node *next_node_noting(cmark_node *node, cmark_node *root, cmark_node **footnote) {
  if (node->first_child)
    return node->first_child;
  for (; node != root; node = node->parent) {
    if (node == *footnote)
      *footnote = nullptr;
    if (node->next)
      return node->next;
  }
  return nullptr;
}

} // namespace

void prepare_latex_tree(cmark_node *root, bool safe, bool highlight) {
  cmark_node *footnote = nullptr; // the reference whose blocks the walk is in
  cmark_syntax_extension *text = latex_text_extension();
  for (cmark_node *node = root; node; node = next_node_noting(node, root, &footnote)) {
    if (node->type == CMARK_NODE_TEXT) {
      if (node->extension == nullptr)
        node->extension = text;
      continue;
    }
    if (node->type == CMARK_NODE_FOOTNOTE_REFERENCE && footnote == nullptr && node->first_child)
      footnote = node;
    if (engine_code(node)) {
      node->extension = footnote != nullptr ? footnote_code_extension()
                        : highlight         ? highlighted_code_extension()
                                            : guarded_code_extension();
    } else if (safe && (node->type == CMARK_NODE_LINK || node->type == CMARK_NODE_IMAGE)) {
      if (!is_allowed_latex_url(cmark_node_get_url(node)))
        cmark_node_set_url(node, "");
    }
    lay_out_latex_node(node);
  }
}

void prepare_man_tree(cmark_node *root) {
  for (cmark_node *node = root; node; node = next_node(node, root)) {
    if (node->type == CMARK_NODE_CODE_BLOCK &&
        (node->extension == nullptr || node->extension->man_render_func == nullptr))
      node->extension = guarded_man_code_extension();
  }
}
