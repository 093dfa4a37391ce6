#include "extensions/math.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "extensions/attributes.h"
#include "extensions/block_walk.h"
#include "extensions/crossrefs.h"
#include "extensions/inlineattrs.h"
#include "extensions/latex_env.h"
#include "extensions/rawblock.h"
#include "extensions/raw_tex.h"
#include "extensions/scripts.h"
#include "extensions/shared.h"
#include "extensions/text_nodes.h"
#include "math/mathml.h"

static cmark_node_type math_inline_type;
static cmark_node_type math_display_type;
static cmark_node_type math_env_type;
// An environment that starts a line inside a paragraph ("text\n
// \begin{equation} ... \end{equation}\ntext"): display math in the
// paragraph, written without delimiters.
static cmark_node_type math_env_inline_type;

// Engines before gfm.13 append a matched inline node only where its container
// accepts the type and otherwise drop it with its text, as in a table cell;
// there the dollars stay ordinary text. gfm.13 appends without asking.
static constexpr bool engine_checks_inline_parent =
    CMARK_GFM_VERSION < ((0 << 24) | (29 << 16) | (0 << 8) | 13);

static bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An opening dollar follows white space or punctuation, as in *$x$*, "$x$",
// [$x$] and $x$-$y$, but not a letter or a digit (US$5, df$col), nor a byte
// of a character beyond ASCII, which may be a letter.
static bool may_precede_math(unsigned char c) { return c < 0x80 && !is_ascii_alnum(c); }

static bool only_blanks(const unsigned char *text, bufsize_t len) {
  for (bufsize_t i = 0; i < len; i++)
    if (!is_blank(text[i]) && text[i] != '\n' && text[i] != '\r')
      return false;
  return true;
}

static bool is_math_type(cmark_node_type type) {
  return type == math_inline_type || type == math_display_type || type == math_env_type ||
         type == math_env_inline_type;
}

// The text goes into the node's literal slot as an owned, NUL-terminated copy
// (alloc set); the release hook frees it. A formula that the inline parser
// made refers instead into its block's text, as the engine's own text nodes
// do (alloc 0): it is read by its length, never as a C string.
static void set_math_text(cmark_mem *mem, cmark_node *node, const unsigned char *text,
                          bufsize_t len) {
  auto *copy = static_cast<unsigned char *>(mem->calloc(static_cast<size_t>(len) + 1, 1));
  if (copy && len > 0)
    std::memcpy(copy, text, static_cast<size_t>(len));
  node->as.literal.data = copy;
  node->as.literal.len = copy ? len : 0;
  node->as.literal.alloc = copy ? len + 1 : 0;
}

static const char *math_text(cmark_node *node) {
  return node->as.literal.data ? reinterpret_cast<const char *>(node->as.literal.data) : "";
}

static std::string_view math_view(cmark_node *node) {
  return std::string_view(math_text(node),
                          node->as.literal.data ? static_cast<size_t>(node->as.literal.len) : 0);
}

cmark_node *copy_formula(cmark_node *node) {
  if (node->type != math_inline_type && node->type != math_display_type &&
      node->type != math_env_inline_type)
    return nullptr;
  cmark_mem *mem = cmark_node_mem(node);
  cmark_node *copy = cmark_node_new_with_mem(static_cast<cmark_node_type>(node->type), mem);
  if (!copy)
    return nullptr;
  cmark_node_set_syntax_extension(copy, node->extension);
  set_math_text(mem, copy, node->as.literal.data, node->as.literal.len);
  copy->start_line = copy->end_line = node->start_line;
  return copy;
}

bool is_math_environment(cmark_node *node) {
  return node->type == math_env_type || node->type == math_env_inline_type;
}

// A formula whose text starts with "\\begin{" is an environment of its own,
// even between double dollars.
static bool starts_environment(std::string_view text) {
  size_t at = 0;
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
    at++;
  return text.substr(at, 7) == "\\begin{";
}

// Inline math never has an equation's number.
static bool holds_equation_labels(cmark_node *node) {
  return node->type != math_inline_type && equation_labels_in_math(node);
}

// The formula's text as the formats write it: the bookdown labels that have
// numbers left out, or written as LaTeX's \label (which numbers them
// itself). Display math between dollars has one label, its first, unless
// it holds environments.
static void put_output_text(cmark_strbuf *out, cmark_node *node, bool latex_labels) {
  std::string_view whole = math_view(node);
  const char *text = whole.data();
  if (!holds_equation_labels(node)) {
    cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(text),
                     static_cast<bufsize_t>(whole.size()));
    return;
  }
  bool one = node->type == math_display_type && !starts_environment(whole);
  size_t at = 0, start, end;
  std::string_view label;
  while (next_equation_label(whole, at, &start, &end, &label)) {
    cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(text + at),
                     static_cast<bufsize_t>(start - at));
    if (latex_labels && !one) {
      cmark_strbuf_puts(out, "\\label{");
      cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(label.data()),
                       static_cast<bufsize_t>(label.size()));
      cmark_strbuf_putc(out, '}');
    }
    at = end;
    if (one)
      break;
  }
  cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(text + at),
                   static_cast<bufsize_t>(whole.size() - at));
}

static bool needs_entity(std::string_view text) {
  for (char c : text)
    if (c == '<' || c == '>' || c == '&')
      return true;
  return false;
}

// open, the text escaped and close. When no byte of the text needs an entity
// (the text of most formulas) they go in with one reservation, the
// delimiters' lengths known here and a short text copied byte by byte, which
// costs less than calls of memcpy.
template <size_t open_size, size_t close_size>
static void put_math_html(cmark_strbuf *html, const char (&open)[open_size], std::string_view text,
                          const char (&close)[close_size]) {
  constexpr size_t open_len = open_size - 1, close_len = close_size - 1;
  size_t total = open_len + text.size() + close_len;
  if (needs_entity(text) || total >= static_cast<size_t>(INT32_MAX / 2 - html->size)) {
    // The buffer's own functions also stop a result that outgrows its limit.
    cmark_strbuf_put(html, reinterpret_cast<const unsigned char *>(open),
                     static_cast<bufsize_t>(open_len));
    html_escape_text(html, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    cmark_strbuf_put(html, reinterpret_cast<const unsigned char *>(close),
                     static_cast<bufsize_t>(close_len));
    return;
  }
  bufsize_t target = html->size + static_cast<bufsize_t>(total);
  if (target >= html->asize)
    cmark_strbuf_grow(html, target);
  unsigned char *at = html->ptr + html->size;
  std::memcpy(at, open, open_len);
  at += open_len;
  if (text.size() > 16) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  } else {
    for (char c : text)
      *at++ = static_cast<unsigned char>(c);
  }
  std::memcpy(at, close, close_len);
  at[close_len] = '\0';
  html->size = target;
}

// A formula's user data: its span of document_mathml, or this tag when it
// could not be converted.
static char fallback_tag;

// The first formula of the last conversion that fell back, where the list
// of those starts (the tree is walked no further than it needs).
static cmark_node *first_fallback;

// The MathML of the last conversion, one formula after another, and each
// converted formula's span of it (a deque keeps the spans where they are).
struct mathml_span {
  size_t start, len;
};
static std::string document_mathml;
static std::deque<mathml_span> document_spans;

static bool converted(cmark_node *node) {
  return node->user_data != nullptr && node->user_data != &fallback_tag;
}

// A document that defines no macro has its formulas converted as the HTML
// renderer meets them, straight into its output: then no formula depends on
// another, and none needs converting before the render.
static std::unique_ptr<mathml_converter> render_converter;
static size_t render_fallbacks;

static cmark_node *match_math(cmark_syntax_extension *self, cmark_parser *parser,
                              cmark_node *parent, cmark_inline_parser *inline_parser,
                              const unsigned char *data, bufsize_t len, bufsize_t pos);

// The bytes at which the engine ends a text run (its own special bytes, the
// smart punctuation when it is on, and the parser's extensions' special
// bytes), and those at which it starts an inline other than text or asks a
// hook that may take one; made from the parser at its first formula.
struct text_stops {
  bool ready = false;
  bool ends_text[256];
  bool starts_other[256];
};
static text_stops stops;

void forget_math_text_stops() { stops.ready = false; }

static const text_stops &stops_for(cmark_parser *parser) {
  if (stops.ready)
    return stops;
  std::memset(stops.ends_text, 0, sizeof stops.ends_text);
  for (const char *c = "\n\r!&*<[\\]_`"; *c; c++)
    stops.ends_text[static_cast<unsigned char>(*c)] = true;
  for (cmark_llist *it = parser->inline_syntax_extensions; it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    for (cmark_llist *c = ext->special_inline_chars; c; c = c->next)
      stops.ends_text[static_cast<unsigned char>(reinterpret_cast<uintptr_t>(c->data))] = true;
  }
  std::memcpy(stops.starts_other, stops.ends_text, sizeof stops.ends_text);
  for (const char *c = "\"'-."; *c; c++) {
    stops.starts_other[static_cast<unsigned char>(*c)] = true;
    if (parser->options & CMARK_OPT_SMART)
      stops.ends_text[static_cast<unsigned char>(*c)] = true;
  }
  stops.starts_other[0] = true;
  stops.ready = true;
  return stops;
}

// The engine's cmark_isspace, which trims a text run before a line end.
static bool is_trimmed_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// After a formula the engine would ask every hook about the next byte and,
// when it starts no other inline, none takes it, so the engine makes a text
// node up to its next special byte. The hook makes that node itself, as the
// engine would, links the formula in before it and returns it: dense math
// saves a round of hooks and a scan per formula. The formula ends before
// chunk byte pos, the inline parser's offset, and its node tells the text's
// line and first column.
static cmark_node *with_text_after(cmark_parser *parser, cmark_node *parent,
                                   cmark_inline_parser *inline_parser, cmark_node *formula,
                                   const cmark_chunk *chunk, bufsize_t pos) {
  const unsigned char *data = chunk->data;
  const bufsize_t len = chunk->len;
  if (pos >= len)
    return formula;
  const text_stops &s = stops_for(parser);
  if (s.starts_other[data[pos]])
    return formula;
  bufsize_t end = pos + 1;
  while (end < len && !s.ends_text[data[end]])
    end++;
  bufsize_t kept = end;
  if (end < len && (data[end] == '\n' || data[end] == '\r'))
    while (kept > pos && is_trimmed_space(data[kept - 1]))
      kept--;
  int column = formula->end_column + 1;
  cmark_node *text =
      block_text_node(parser->mem, data + pos, kept - pos, formula->start_line, column);
  text->end_column = column + (end - 1 - pos);
  cmark_inline_parser_set_offset(inline_parser, end);
  // As the engine links what a hook returns: without asking the container.
  formula->next = nullptr;
  formula->prev = parent->last_child;
  formula->parent = parent;
  if (parent->last_child)
    parent->last_child->next = formula;
  else
    parent->first_child = formula;
  parent->last_child = formula;
  return text;
}

// No dollar after the first of a run may open, so a run that does not open
// is taken whole as one text node (referring to the block's text, as the
// engine's own text nodes do) rather than one node per dollar.
[[gnu::noinline]] static cmark_node *match_dollar(cmark_syntax_extension *self,
                                                  cmark_parser *parser, cmark_node *parent,
                                                  cmark_inline_parser *inline_parser) {
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  bufsize_t pos = cmark_inline_parser_get_offset(inline_parser);
  cmark_node *node = match_math(self, parser, parent, inline_parser, chunk->data, chunk->len, pos);
  if (node)
    return with_text_after(parser, parent, inline_parser, node, chunk,
                           pos + (node->end_column - node->start_column + 1));
  bufsize_t end = pos + 1;
  while (end < chunk->len && chunk->data[end] == '$')
    end++;
  if (end - pos < 2)
    return fold_text_run(parser, parent, inline_parser, end);
  int column = cmark_inline_parser_get_column(inline_parser);
  cmark_inline_parser_set_offset(inline_parser, end);
  cmark_node *text = block_text_node(parser->mem, chunk->data + pos, end - pos,
                                     cmark_inline_parser_get_line(inline_parser), column);
  text->end_column = column + (end - pos) - 1;
  return text;
}

// The engine offers every hook each character that starts an inline; this
// one turns the others away before any work of its own.
static cmark_node *match(cmark_syntax_extension *self, cmark_parser *parser, cmark_node *parent,
                         unsigned char character, cmark_inline_parser *inline_parser) {
  if (character != '$')
    return nullptr;
  return match_dollar(self, parser, parent, inline_parser);
}

static cmark_node *match_math(cmark_syntax_extension *self, cmark_parser *parser,
                              cmark_node *parent, cmark_inline_parser *inline_parser,
                              const unsigned char *data, bufsize_t len, bufsize_t pos) {
  int column = cmark_inline_parser_get_column(inline_parser);

  if (pos > 0 && !may_precede_math(data[pos - 1]))
    return nullptr;
  if (pos + 1 >= len)
    return nullptr;
  bool display = data[pos + 1] == '$';
  if (display && pos + 2 >= len)
    return nullptr;
  bufsize_t start = pos + (display ? 2 : 1);
  // Display math may stand between blanks, as "$$ x $$"; inline math may not,
  // so that the dollars of "$5 and $10" and of df$col stay text.
  if (!display && (is_blank(data[start]) || data[start] == '`'))
    return nullptr;

  // Inline math closes at the next dollar. Display math closes at the next
  // pair; a single dollar before it belongs to the math only inside a brace
  // group, as the text math of \mbox{ ($x$) } does (TeX would end the display
  // at any other), and otherwise refuses the match as before. Either scan
  // stays linear: it stops at the first pair or at the first single dollar
  // outside braces, so no later display attempt scans the same bytes again.
  bufsize_t close = start;
  if (!display) {
    // A backslash takes the byte after it, so \$ is a dollar of the math
    // (TeX's), not its end.
    for (;; close++) {
      if (close >= len)
        return nullptr;
      if (data[close] == '\\' && close + 1 < len)
        close++;
      else if (data[close] == '$')
        break;
    }
  } else {
    int depth = 0;
    for (;; close++) {
      if (close >= len)
        return nullptr;
      unsigned char c = data[close];
      if (c == '\\' && close + 1 < len && data[close + 1] != '$') {
        close++;
      } else if (c == '{') {
        depth++;
      } else if (c == '}') {
        if (depth > 0)
          depth--;
      } else if (c == '$') {
        if (close == start || (close + 1 < len && data[close + 1] == '$') || depth == 0)
          break;
      }
    }
  }
  if (close == start)
    return nullptr;
  if (!display && (is_blank(data[close - 1]) || data[close - 1] == '`'))
    return nullptr;
  if (display && only_blanks(data + start, close - start))
    return nullptr;
  bufsize_t end;
  if (display) {
    if (close + 1 >= len || data[close + 1] != '$')
      return nullptr;
    end = close + 2;
  } else {
    // A dollar followed by a letter or a digit does not close: the dollars of
    // "$10 for df$col" stay text.
    if (close + 1 < len && (is_ascii_alnum(data[close + 1]) || data[close + 1] == '$'))
      return nullptr;
    end = close + 1;
  }

  cmark_node_type type = display ? math_display_type : math_inline_type;
  if (engine_checks_inline_parent && !cmark_node_can_contain_type(parent, type))
    return nullptr;

  cmark_inline_parser_set_offset(inline_parser, end);
  cmark_node *node = cmark_node_new_with_mem_and_ext(type, parser->mem, self);
  node->as.literal.data = const_cast<unsigned char *>(data + start);
  node->as.literal.len = close - start;
  node->as.literal.alloc = 0;
  node->start_line = node->end_line = cmark_inline_parser_get_line(inline_parser);
  node->start_column = column;
  node->end_column = column + (end - pos) - 1;
  return node;
}

// Returns the node that stands where the paragraph stood.
static cmark_node *promote_environment(cmark_syntax_extension *self, cmark_mem *mem,
                                       cmark_node *paragraph) {
  const char *content = cmark_node_get_string_content(paragraph);
  // An environment paragraph starts with its first "\\begin{"; most
  // paragraphs are refused here, before their text is measured and copied.
  if (!content || std::strncmp(content, "\\begin{", 7) != 0)
    return paragraph;
  size_t len = std::strlen(content);
  while (len > 0 && (content[len - 1] == '\n' || content[len - 1] == '\r'))
    len--;
  if (len == 0)
    return paragraph;
  auto *copy = static_cast<char *>(mem->calloc(len + 1, 1));
  std::memcpy(copy, content, len);
  if (!is_latex_env(copy)) {
    mem->free(copy);
    return paragraph;
  }

  cmark_node *env = cmark_node_new_with_mem(math_env_type, mem);
  cmark_node_set_syntax_extension(env, self);
  env->start_line = paragraph->start_line;
  env->start_column = paragraph->start_column;
  env->end_line = paragraph->end_line;
  env->end_column = paragraph->end_column;
  env->as.literal.data = reinterpret_cast<unsigned char *>(copy);
  env->as.literal.len = static_cast<bufsize_t>(len);
  env->as.literal.alloc = static_cast<bufsize_t>(len + 1);
  if (!cmark_node_replace(paragraph, env)) {
    cmark_node_free(env);
    return paragraph;
  }
  cmark_node_free(paragraph);
  return env;
}

// The math environments that TeX reads in a paragraph's text.
static bool is_math_environment_name(std::string_view name) {
  static const char *const names[] = {"equation", "align",   "alignat",  "gather",
                                      "multline", "flalign", "eqnarray", "displaymath"};
  if (!name.empty() && name.back() == '*')
    name.remove_suffix(1);
  for (const char *known : names)
    if (name == known)
      return true;
  return false;
}

static size_t count_of(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    count++;
  return count;
}

// The line breaks that an inline's source holds. The engine's own line
// numbers of inlines are not used: they do not count the breaks inside a
// formula. A code span's breaks are lost from its text; the callers check
// the lines they find against the source's.
static int breaks_in(cmark_node *top) {
  int breaks = 0;
  for (cmark_node *node = top; node; node = next_node(node, top)) {
    if (node->type == CMARK_NODE_SOFTBREAK || node->type == CMARK_NODE_LINEBREAK) {
      breaks++;
    } else if (node->type == CMARK_NODE_HTML_INLINE || node->type == CMARK_NODE_TEXT ||
               is_math_type(static_cast<cmark_node_type>(node->type))) {
      const cmark_chunk &literal = node->as.literal;
      for (bufsize_t i = 0; literal.data && i < literal.len; i++)
        breaks += literal.data[i] == '\n';
    }
  }
  return breaks;
}

// Where a walk of a paragraph's inlines stands: the next inline and the line
// (from 0) it starts on.
struct inline_cursor {
  cmark_node *node;
  int line;
};

static std::string_view trimmed_literal(cmark_node *text) {
  std::string_view view(reinterpret_cast<const char *>(text->as.literal.data),
                        text->as.literal.data ? static_cast<size_t>(text->as.literal.len) : 0);
  while (!view.empty() && is_blank(view.front()))
    view.remove_prefix(1);
  while (!view.empty() && (is_blank(view.back()) || view.back() == '\r'))
    view.remove_suffix(1);
  return view;
}

// The text that opens a line with the first line of an environment, from
// the cursor on to that line (the lines counted may fall behind the
// source's, never ahead); the cursor is left at it, on that line.
static bool find_opening(inline_cursor *cursor, int first, std::string_view first_line) {
  for (cmark_node *child = cursor->node; child && cursor->line <= first; child = child->next) {
    cursor->node = child;
    bool at_line_start = !child->prev || child->prev->type == CMARK_NODE_SOFTBREAK ||
                         child->prev->type == CMARK_NODE_LINEBREAK;
    if (child->type == CMARK_NODE_TEXT && at_line_start) {
      std::string_view opening = trimmed_literal(child);
      if (opening.substr(0, 7) == "\\begin{" && first_line.substr(0, opening.size()) == opening) {
        cursor->line = first;
        return true;
      }
    }
    cursor->line += breaks_in(child);
  }
  return false;
}

// The inlines of lines first to last of a paragraph give way to one formula
// of text (with replace set; else the walk only passes them), whose first
// and last lines are given: a text that opens the first line with what it
// holds and a text that ends the last one. A line break ends the line it
// stands on; the one that ends the last line stays. False, with nothing
// changed, when an inline reaches across either end or the texts do not
// match.
static bool replace_lines(cmark_syntax_extension *self, cmark_node *paragraph,
                          inline_cursor *cursor, int first, int last, std::string_view first_line,
                          std::string_view last_line, const char *text, size_t len, bool replace) {
  if (!find_opening(cursor, first, first_line))
    return false;
  cmark_node *start = nullptr, *end = nullptr;
  cmark_node *cursor_start = cursor->node;
  cmark_node *child = cursor->node;
  int line = cursor->line;
  bool reaches = false;
  for (; child && line <= last; child = child->next) {
    int from = line;
    line += breaks_in(child);
    bool soft = child->type == CMARK_NODE_SOFTBREAK || child->type == CMARK_NODE_LINEBREAK;
    int to = soft ? from : line;
    if ((from < first && to >= first) || (from <= last && to > last && !soft)) {
      reaches = true;
      child = child->next;
      break;
    }
    if (from >= first && (soft ? from < last : to <= last)) {
      if (!start)
        start = child;
      end = child;
    }
  }
  cursor->node = child;
  cursor->line = line;
  if (!replace || reaches || !start || start != cursor_start || end->type != CMARK_NODE_TEXT)
    return false;
  std::string_view closing = trimmed_literal(end);
  if (closing.empty() || closing.size() > last_line.size() ||
      last_line.substr(last_line.size() - closing.size()) != closing)
    return false;
  cmark_mem *mem = cmark_node_mem(paragraph);
  cmark_node *formula = cmark_node_new_with_mem(math_env_inline_type, mem);
  if (!formula)
    return false;
  cmark_node_set_syntax_extension(formula, self);
  set_math_text(mem, formula, reinterpret_cast<const unsigned char *>(text),
                static_cast<bufsize_t>(len));
  formula->start_line = paragraph->start_line + first;
  formula->end_line = paragraph->start_line + last;
  formula->start_column = 1;
  // Linked by hand where the first inline stood: the paragraph's type does
  // not know the extension's.
  formula->parent = paragraph;
  formula->prev = start->prev;
  formula->next = end->next;
  if (start->prev)
    start->prev->next = formula;
  else
    paragraph->first_child = formula;
  if (end->next)
    end->next->prev = formula;
  else
    paragraph->last_child = formula;
  start->prev = nullptr;
  end->next = nullptr;
  for (cmark_node *gone = start; gone;) {
    cmark_node *next = gone->next;
    gone->parent = nullptr;
    gone->prev = gone->next = nullptr;
    cmark_node_free(gone);
    gone = next;
  }
  return true;
}

// Math environments that start a line of a paragraph with other text
// become formulas in it, as TeX reads them, instead of Markdown text
// (whose "_" and "*" would make emphasis of the formula) and raw commands.
// Each environment runs from its "\begin{name}" line to the line where its
// "\end" closes it, which holds nothing after it.
static void claim_environments(cmark_syntax_extension *self, cmark_node *paragraph) {
  const cmark_strbuf &content = paragraph->content;
  if (content.size <= 0 || !std::memchr(content.ptr, '\\', static_cast<size_t>(content.size)))
    return;
  std::string_view text(reinterpret_cast<const char *>(content.ptr),
                        static_cast<size_t>(content.size));
  if (text.find("\\begin{") == std::string_view::npos)
    return;
  cmark_mem *mem = cmark_node_mem(paragraph);
  inline_cursor cursor = {paragraph->first_child, 0};
  size_t at = 0;
  int index = 0;
  while (at < text.size() && cursor.node) {
    size_t line_end = text.find('\n', at);
    if (line_end == std::string_view::npos)
      line_end = text.size();
    std::string_view line = text.substr(at, line_end - at);
    size_t lead = 0;
    while (lead < line.size() && is_blank(line[lead]))
      lead++;
    size_t name_end = line.find('}', lead);
    bool opens = line.substr(lead, 7) == "\\begin{" && name_end != std::string_view::npos &&
                 is_math_environment_name(line.substr(lead + 7, name_end - lead - 7));
    if (!opens) {
      at = line_end + 1;
      index++;
      continue;
    }
    // The line where the environments opened here are closed.
    long depth = 0;
    size_t close_at = at, close_end = line_end;
    int close_index = index;
    for (;;) {
      std::string_view part = text.substr(close_at, close_end - close_at);
      depth += static_cast<long>(count_of(part, "\\begin{")) -
               static_cast<long>(count_of(part, "\\end{"));
      if (depth <= 0 || close_end >= text.size())
        break;
      close_at = close_end + 1;
      close_end = text.find('\n', close_at);
      if (close_end == std::string_view::npos)
        close_end = text.size();
      close_index++;
    }
    if (depth != 0)
      return;
    size_t len = close_end - (at + lead);
    while (len > 0 && (text[at + lead + len - 1] == '\r' || is_blank(text[at + lead + len - 1])))
      len--;
    char *copy = copy_text(mem, text.data() + at + lead, len);
    if (!copy)
      return;
    std::string_view last_line = text.substr(close_at, close_end - close_at);
    while (!last_line.empty() && (is_blank(last_line.back()) || last_line.back() == '\r'))
      last_line.remove_suffix(1);
    while (!last_line.empty() && is_blank(last_line.front()))
      last_line.remove_prefix(1);
    replace_lines(self, paragraph, &cursor, index, close_index, line.substr(lead), last_line, copy,
                  len, is_latex_env(copy));
    mem->free(copy);
    at = close_end + 1;
    index = close_index + 1;
  }
}

static cmark_node *postprocess(cmark_syntax_extension *self, cmark_parser *parser,
                               cmark_node *root) {
  bool every_node = blocks_under_inlines(root);
  bool code_blocks = code_blocks_claimed_by_math(parser);
  bool raw_blocks = code_blocks && raw_blocks_made_by_attributes(parser);
  // The blocks for the inline attributes' hook, when it runs right after
  // this one: each as this walk leaves it. Below a node on the way to moved
  // footnote text the blocks are not all visited, so that hook walks itself.
  bool inline_attrs = !every_node && inline_attrs_listed_by_math(parser);
  block_list listed;
  for (cmark_node *node = root; node; node = next_block(node, root, every_node)) {
    if (node->type != CMARK_NODE_PARAGRAPH) {
      if (code_blocks)
        claim_code_block(node, raw_blocks);
    } else {
      node = promote_environment(self, parser->mem, node);
      if (node->type == CMARK_NODE_PARAGRAPH)
        claim_environments(self, node);
    }
    if (inline_attrs) {
      if (node->flags & moved_text_flag)
        listed.lost = true;
      else if (may_hold_inline_attrs(node))
        listed.add(parser->mem, node);
    }
  }
  if (inline_attrs)
    claim_listed_inline_attrs(root, !listed.lost, listed.items, listed.count);
  parser->mem->free(listed.items);
  return root;
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  if (node->type == math_inline_type)
    return "math_inline";
  if (node->type == math_display_type)
    return "math_display";
  if (node->type == math_env_type || node->type == math_env_inline_type)
    return "math_env";
  return "<unknown>";
}

static void html_math(cmark_strbuf *html, cmark_node *node, std::string_view text, int options) {
  if (options & OPT_MATH_TEX) {
    // The source as written, in pandoc's classes for math.
    if (node->type == math_env_type) {
      html_render_cr(html);
      put_math_html(html, "<p class=\"math display\">", text, "</p>\n");
    } else if (node->type == math_env_inline_type) {
      put_math_html(html, "<span class=\"math display\">", text, "</span>");
    } else if (node->type == math_display_type) {
      put_math_html(html, "<span class=\"math display\">$$", text, "$$</span>");
    } else {
      put_math_html(html, "<span class=\"math inline\">$", text, "$</span>");
    }
    return;
  }
  const unsigned char *mathml = nullptr;
  size_t mathml_len = 0;
  if (converted(node)) {
    const auto *span = static_cast<const mathml_span *>(node->user_data);
    mathml = reinterpret_cast<const unsigned char *>(document_mathml.data()) + span->start;
    mathml_len = span->len;
  } else if (render_converter && (options & OPT_MATH_MATHML) && node->user_data != &fallback_tag) {
    std::string_view converted_text;
    if (render_converter->convert(text, node->type != math_inline_type, &converted_text)) {
      mathml = reinterpret_cast<const unsigned char *>(converted_text.data());
      mathml_len = converted_text.size();
    } else {
      node->user_data = &fallback_tag;
      render_fallbacks++;
    }
  }
  if (mathml) {
    bool block = node->type == math_env_type;
    if (block)
      html_render_cr(html);
    cmark_strbuf_put(html, mathml, static_cast<bufsize_t>(mathml_len));
    if (block)
      cmark_strbuf_putc(html, '\n');
    return;
  }
  if (node->type == math_env_type) {
    html_render_cr(html);
    put_math_html(html, "<p>", text, "</p>\n");
    return;
  }
  if (node->type == math_env_inline_type) {
    put_math_html(html, "", text, "");
    return;
  }
  if (node->type == math_display_type)
    put_math_html(html, "$$", text, "$$");
  else
    put_math_html(html, "\\(", text, "\\)");
}

// A formula whose equation labels its text leaves out.
static void html_labelled_math(cmark_strbuf *html, cmark_node *node, int options) {
  cmark_strbuf text;
  cmark_strbuf_init(html->mem, &text, 0);
  put_output_text(&text, node, false);
  html_math(
      html, node,
      std::string_view(reinterpret_cast<const char *>(text.ptr), static_cast<size_t>(text.size)),
      options);
  cmark_strbuf_free(&text);
}

// An environment's equation numbers are its children, which the renderer
// writes after it.
static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  // Most formulas: inline math, neither converted nor to be converted here,
  // in MathJax's delimiters (html_math's last case).
  if (node->type == math_inline_type && !(options & OPT_MATH_TEX) && node->user_data == nullptr &&
      !(render_converter && (options & OPT_MATH_MATHML))) {
    put_math_html(renderer->html, "\\(", math_view(node), "\\)");
    return;
  }
  if (holds_equation_labels(node))
    html_labelled_math(renderer->html, node, options);
  else
    html_math(renderer->html, node, math_view(node), options);
}

// The text goes out literally and unwrapped, with the delimiters of the
// format; an environment stands as a block of its own.
static void render_math(cmark_renderer *renderer, cmark_node *node, const char *text,
                        const char *inline_open, const char *inline_close) {
  if (node->type == math_env_type) {
    renderer->out(renderer, node, text, false, LITERAL);
    renderer->blankline(renderer);
    return;
  }
  if (node->type == math_env_inline_type) {
    renderer->out(renderer, node, text, false, LITERAL);
    return;
  }
  bool display = node->type == math_display_type;
  renderer->out(renderer, node, display ? "$$" : inline_open, false, LITERAL);
  renderer->out(renderer, node, text, false, LITERAL);
  renderer->out(renderer, node, display ? "$$" : inline_close, false, LITERAL);
}

bool is_display_math(cmark_node *node) { return node->type == math_display_type; }

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  cmark_strbuf text;
  cmark_strbuf_init(renderer->mem, &text, 0);
  put_output_text(&text, node, true);
  const char *label = node->type == math_display_type ? equation_label_after(node) : nullptr;
  if (label && starts_environment(math_view(node))) {
    // Its environments number it, with the labels in their text.
    renderer->cr(renderer);
    renderer->out(renderer, node, cmark_strbuf_cstr(&text), false, LITERAL);
    renderer->cr(renderer);
  } else if (label) {
    // A labelled display is a numbered equation, which LaTeX numbers.
    renderer->out(renderer, node, "\\begin{equation}", false, LITERAL);
    renderer->out(renderer, node, cmark_strbuf_cstr(&text), false, LITERAL);
    renderer->out(renderer, node, "\\label{", false, LITERAL);
    renderer->out(renderer, node, label, false, LITERAL);
    renderer->out(renderer, node, "}\\end{equation}", false, LITERAL);
  } else {
    render_math(renderer, node, cmark_strbuf_cstr(&text), "\\(", "\\)");
  }
  cmark_strbuf_free(&text);
}

// Plain text without the labels; CommonMark with them, as written.
static void text_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  cmark_strbuf text;
  cmark_strbuf_init(renderer->mem, &text, 0);
  put_output_text(&text, node, false);
  render_math(renderer, node, cmark_strbuf_cstr(&text), "$", "$");
  cmark_strbuf_free(&text);
}

static void commonmark_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                              cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  std::string_view source = math_view(node);
  cmark_strbuf text;
  cmark_strbuf_init(renderer->mem, &text, 0);
  cmark_strbuf_put(&text, reinterpret_cast<const unsigned char *>(source.data()),
                   static_cast<bufsize_t>(source.size()));
  render_math(renderer, node, cmark_strbuf_cstr(&text), "$", "$");
  cmark_strbuf_free(&text);
}

// Escaped as the engine escapes its own man text; each line ends through the
// renderer, which then protects a "." or "'" at the start of the next.
static void put_man_text(cmark_renderer *renderer, cmark_node *node, std::string_view text) {
  cmark_strbuf line;
  cmark_strbuf_init(renderer->mem, &line, 0);
  for (;;) {
    size_t len = std::min(text.find_first_of("\r\n"), text.size());
    if (len > 0) {
      cmark_strbuf_clear(&line);
      cmark_strbuf_put(&line, reinterpret_cast<const unsigned char *>(text.data()),
                       static_cast<bufsize_t>(len));
      renderer->out(renderer, node, cmark_strbuf_cstr(&line), false, NORMAL);
    }
    text.remove_prefix(len);
    if (text.empty())
      break;
    renderer->cr(renderer);
    text.remove_prefix(text.size() >= 2 && text[0] == '\r' && text[1] == '\n' ? 2 : 1);
  }
  cmark_strbuf_free(&line);
}

static void man_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                       cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  if (node->type == math_env_type) {
    put_man_text(renderer, node, math_view(node));
    renderer->blankline(renderer);
    return;
  }
  if (node->type == math_env_inline_type) {
    put_man_text(renderer, node, math_view(node));
    return;
  }
  const char *delimiter = node->type == math_display_type ? "$$" : "$";
  renderer->out(renderer, node, delimiter, false, LITERAL);
  put_man_text(renderer, node, math_view(node));
  renderer->out(renderer, node, delimiter, false, LITERAL);
}

static void opaque_free(cmark_syntax_extension *, cmark_mem *mem, cmark_node *node) {
  if (!is_math_type(static_cast<cmark_node_type>(node->type)))
    return;
  node->user_data = nullptr;
  if (node->as.literal.alloc)
    mem->free(node->as.literal.data);
  node->as.literal.data = nullptr;
  node->as.literal.len = 0;
  node->as.literal.alloc = 0;
}

// Macros that a document defines outside its formulas, where documents
// read through MathJax put them: raw LaTeX and HTML blocks, and TeX in the
// prose (\newcommand lines between \( and \)).
static void learn_definitions(mathml_converter &converter, cmark_node *node) {
  const char *text = nullptr;
  size_t len = 0;
  switch (node->type) {
  case CMARK_NODE_TEXT:
    // A definition in prose starts its text: a line of its own, or the
    // first after an escaped "\(" (which is a text of its own).
    if (node->as.literal.len < 2 || node->as.literal.data[0] != '\\')
      return;
    [[fallthrough]];
  case CMARK_NODE_HTML_BLOCK:
    text = reinterpret_cast<const char *>(node->as.literal.data);
    len = static_cast<size_t>(node->as.literal.len);
    break;
  case CMARK_NODE_CODE_BLOCK: {
    const char *info = reinterpret_cast<const char *>(node->as.code.info.data);
    size_t info_len = static_cast<size_t>(node->as.code.info.len);
    std::string_view format(info ? info : "", info ? info_len : 0);
    size_t start = format.find_first_not_of(" \t");
    if (start == std::string_view::npos || format.compare(start, 2, "{=") != 0)
      return;
    text = reinterpret_cast<const char *>(node->as.code.literal.data);
    len = static_cast<size_t>(node->as.code.literal.len);
    break;
  }
  default:
    // Only an extension's node can be raw TeX.
    if (node->extension && (text = raw_tex_text(node)))
      len = std::strlen(text);
    break;
  }
  if (text && len > 0 && std::memchr(text, '\\', len))
    converter.learn(std::string_view(text, len));
}

// The math macros of document classes that R documents use: the Journal
// of Statistical Software's (rticles' jss_article) defines these four.
static std::string_view class_macros(std::string_view document_class) {
  if (document_class == "jss")
    return "\\newcommand{\\E}{\\mathsf{E}}\\newcommand{\\VAR}{\\mathsf{VAR}}"
           "\\newcommand{\\COV}{\\mathsf{COV}}\\newcommand{\\Prob}{\\mathsf{P}}";
  return {};
}

void convert_math_to_mathml(cmark_node *root, std::string_view document,
                            const math_preamble &preamble) {
  size_t &fallbacks = render_fallbacks;
  fallbacks = 0;
  cmark_node *node = root;
  first_fallback = nullptr;
  render_converter.reset();
  document_mathml.clear();
  document_spans.clear();
  // What a long document needed is not kept for the next.
  if (document_mathml.capacity() > (size_t{1} << 22))
    document_mathml.shrink_to_fit();
  bool defines = !class_macros(preamble.document_class).empty() ||
                 mathml_converter::may_define_macros(document) ||
                 mathml_converter::may_define_macros(preamble.included) ||
                 mathml_converter::may_define_macros(preamble.front_matter);
  for (size_t i = 0; i < preamble.value_count && !defines; i++)
    defines = mathml_converter::may_define_macros(preamble.values[i]);
  if (!defines) {
    try {
      render_converter.reset(new mathml_converter);
      return;
    } catch (...) {
      // Out of memory: the walk below finds out which formulas it can do.
    }
  }
  try {
    mathml_converter converter;
    std::string values;
    for (size_t i = 0; i < preamble.value_count; i++) {
      values += preamble.values[i];
      values += '\n';
    }
    for (std::string_view text : {class_macros(preamble.document_class), preamble.included,
                                  preamble.front_matter, std::string_view(values)})
      if (!text.empty() && std::memchr(text.data(), '\\', text.size()))
        converter.learn(text);
    for (; node; node = next_node(node, root)) {
      if (!is_math_type(static_cast<cmark_node_type>(node->type))) {
        learn_definitions(converter, node);
        continue;
      }
      if (node->user_data)
        continue;
      std::string stripped;
      std::string_view text(math_text(node),
                            node->as.literal.data ? static_cast<size_t>(node->as.literal.len) : 0);
      if (equation_labels_in_math(node)) {
        cmark_strbuf buf;
        cmark_strbuf_init(cmark_node_mem(node), &buf, 0);
        put_output_text(&buf, node, false);
        stripped.assign(cmark_strbuf_cstr(&buf));
        cmark_strbuf_free(&buf);
        text = stripped;
      }
      size_t start = document_mathml.size();
      if (converter.convert(text, node->type != math_inline_type, document_mathml)) {
        document_spans.push_back({start, document_mathml.size() - start});
        node->user_data = &document_spans.back();
      } else {
        node->user_data = &fallback_tag;
        if (fallbacks++ == 0)
          first_fallback = node;
      }
    }
  } catch (...) {
    // Out of memory: the formulas not yet converted are written as before.
    for (; node; node = next_node(node, root))
      if (is_math_type(static_cast<cmark_node_type>(node->type)) && !node->user_data) {
        node->user_data = &fallback_tag;
        if (fallbacks++ == 0)
          first_fallback = node;
      }
  }
}

size_t math_fallback_count() { return render_fallbacks; }

cmark_node *next_math_fallback(cmark_node *root, cmark_node *node) {
  if (!node && first_fallback)
    return first_fallback;
  for (node = node ? next_node(node, root) : root; node; node = next_node(node, root))
    if (is_math_type(static_cast<cmark_node_type>(node->type)) && node->user_data == &fallback_tag)
      return node;
  return nullptr;
}

const char *math_source(cmark_node *node) {
  // A formula that refers into its block's text gets a copy of its own,
  // which ends in a NUL.
  if (node->as.literal.data && !node->as.literal.alloc)
    set_math_text(cmark_node_mem(node), node, node->as.literal.data, node->as.literal.len);
  return math_text(node);
}

cmark_syntax_extension *create_math_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("math");
  cmark_syntax_extension_set_get_type_string_func(ext, get_type_string);
  cmark_syntax_extension_set_opaque_free_func(ext, opaque_free);
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_commonmark_render_func(ext, commonmark_render);
  cmark_syntax_extension_set_plaintext_render_func(ext, text_render);
  cmark_syntax_extension_set_man_render_func(ext, man_render);
  math_inline_type = cmark_syntax_extension_add_node(1);
  math_display_type = cmark_syntax_extension_add_node(1);
  math_env_type = cmark_syntax_extension_add_node(0);
  math_env_inline_type = cmark_syntax_extension_add_node(1);
  cmark_syntax_extension_set_match_inline_func(ext, match);
  cmark_syntax_extension_set_postprocess_func(ext, postprocess);
  cmark_mem *mem = cmark_get_default_mem_allocator();
  cmark_syntax_extension_set_special_inline_chars(
      ext, cmark_llist_append(mem, nullptr, reinterpret_cast<void *>(static_cast<uintptr_t>('$'))));
  return ext;
}
