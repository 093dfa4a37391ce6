#include "extensions/raw_tex.h"

#include <cstring>
#include <string_view>

#include "extensions/block_walk.h"
#include "extensions/shared.h"
#include "extensions/table_captions.h"
#include "extensions/text_nodes.h"

static cmark_node_type raw_tex_type;

const char *raw_tex_text(cmark_node *node) {
  if (node->type != raw_tex_type)
    return nullptr;
  return node->as.literal.data ? reinterpret_cast<const char *>(node->as.literal.data) : "";
}

static bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The engine has merged adjacent text by now, and a text's backslash may
// have been escaped ("\\index") or not ("\index"): only the block's source
// tells. Every run of backslashes before a letter shows in the inlines'
// texts as one backslash before that letter, in the same order, so the
// source's runs, read in order, say which of those backslashes start a
// command: the runs of odd length. A block whose counts differ (an entity
// that spells a backslash, a brace group that another extension took) is
// left alone.
static bool is_command_start(std::string_view text, size_t i) {
  return text[i] == '\\' && i + 1 < text.size() &&
         is_letter(static_cast<unsigned char>(text[i + 1]));
}

// The end of the inline note "^[...]" at s[i], or i when none opens there.
static bufsize_t inline_note_end(const unsigned char *s, bufsize_t n, bufsize_t i) {
  if (i + 1 >= n || s[i] != '^' || s[i + 1] != '[')
    return i;
  int depth = 0;
  for (bufsize_t j = i + 1; j < n; j++) {
    if (s[j] == '\\') {
      j++;
    } else if (s[j] == '[') {
      depth++;
    } else if (s[j] == ']' && --depth == 0) {
      return j + 1;
    }
  }
  return i;
}

// With skip_notes, the runs inside inline notes are left out: the footnote
// extension has moved a note's text into a block of its own.
static void source_runs(const cmark_strbuf &content, cmark_strbuf *odd, bool skip_notes) {
  const unsigned char *s = content.ptr;
  bufsize_t n = content.size;
  for (bufsize_t i = 0; i < n;) {
    if (skip_notes && s[i] == '^') {
      bufsize_t end = inline_note_end(s, n, i);
      // A note that does not close ends the skipping: each scan past the
      // end is paid once.
      if (end == i && i + 1 < n && s[i + 1] == '[')
        skip_notes = false;
      i = end > i ? end : i + 1;
      continue;
    }
    if (s[i] != '\\') {
      if (skip_notes) {
        i++;
        continue;
      }
      // Without notes to skip only backslashes matter: memchr finds the next.
      const void *at = std::memchr(s + i, '\\', static_cast<size_t>(n - i));
      if (!at)
        break;
      i = static_cast<bufsize_t>(static_cast<const unsigned char *>(at) - s);
    }
    bufsize_t run = i;
    while (run < n && s[run] == '\\')
      run++;
    if (run < n && is_letter(s[run]))
      cmark_strbuf_putc(odd, (run - i) % 2 == 1 ? 1 : 0);
    i = run;
  }
}

static size_t count_starts(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i++)
    count += is_command_start(text, i);
  return count;
}

static std::string_view chunk_text(const cmark_chunk &chunk) {
  return std::string_view(reinterpret_cast<const char *>(chunk.data),
                          chunk.data && chunk.len > 0 ? static_cast<size_t>(chunk.len) : 0);
}

// The backslashes before letters that an inline shows; links and images
// show those of their text (their children), and a destination or title
// that holds one makes the block too hard to follow (kNotFollowed).
constexpr size_t kNotFollowed = static_cast<size_t>(-1);

static size_t own_starts(cmark_node *node) {
  switch (node->type) {
  case CMARK_NODE_TEXT:
  case CMARK_NODE_CODE:
  case CMARK_NODE_HTML_INLINE: return count_starts(chunk_text(node->as.literal));
  case CMARK_NODE_LINK:
  case CMARK_NODE_IMAGE: {
    std::string_view url = chunk_text(node->as.link.url);
    cmark_node *text = node->first_child;
    bool autolink = text && text == node->last_child && text->type == CMARK_NODE_TEXT &&
                    url.size() >= chunk_text(text->as.literal).size() &&
                    url.substr(url.size() - chunk_text(text->as.literal).size()) ==
                        chunk_text(text->as.literal);
    if ((!autolink && count_starts(url) > 0) || count_starts(chunk_text(node->as.link.title)) > 0)
      return kNotFollowed;
    return 0;
  }
  default:
    if (node->extension && std::strcmp(node->extension->name, "math") == 0)
      return count_starts(literal_of(node));
    return 0;
  }
}

static size_t shown_starts(cmark_node *block) {
  size_t count = 0;
  for (cmark_node *node = block->first_child; node; node = next_node(node, block)) {
    size_t own = own_starts(node);
    if (own == kNotFollowed)
      return kNotFollowed;
    count += own;
  }
  return count;
}

// Commands that only math mode takes: in prose they are the TeX of a formula
// that the math extension does not read (as "\[ \beta_0 \]"), and passed
// into LaTeX's text mode they would stop the document from compiling. Such a
// command stays text.
static bool is_math_only(std::string_view name) {
  static const char *const names[] = {
      "alpha",      "beta",      "gamma",     "delta",      "epsilon",      "varepsilon",
      "zeta",       "eta",       "theta",     "vartheta",   "iota",         "kappa",
      "lambda",     "mu",        "nu",        "xi",         "pi",           "varpi",
      "rho",        "varrho",    "sigma",     "varsigma",   "tau",          "upsilon",
      "phi",        "varphi",    "chi",       "psi",        "omega",        "Gamma",
      "Delta",      "Theta",     "Lambda",    "Xi",         "Pi",           "Sigma",
      "Upsilon",    "Phi",       "Psi",       "Omega",      "frac",         "dfrac",
      "tfrac",      "sqrt",      "sum",       "prod",       "int",          "iint",
      "oint",       "lim",       "limsup",    "liminf",     "infty",        "partial",
      "nabla",      "cdot",      "cdots",     "ldots",      "vdots",        "ddots",
      "times",      "div",       "pm",        "mp",         "leq",          "geq",
      "le",         "ge",        "neq",       "ne",         "approx",       "equiv",
      "sim",        "simeq",     "propto",    "in",         "notin",        "subset",
      "subseteq",   "cup",       "cap",       "forall",     "exists",       "mathbf",
      "mathrm",     "mathit",    "mathcal",   "mathbb",     "boldsymbol",   "operatorname",
      "left",       "right",     "big",       "Big",        "bigg",         "Bigg",
      "hat",        "bar",       "tilde",     "vec",        "dot",          "ddot",
      "overline",   "underline", "overbrace", "underbrace", "binom",        "log",
      "ln",         "exp",       "sin",       "cos",        "tan",          "max",
      "min",        "arg",       "det",       "mid",        "rightarrow",   "leftarrow",
      "Rightarrow", "Leftarrow", "to",        "mapsto",     "lvert",        "rvert",
      "langle",     "rangle",    "quad",      "qquad",      "displaystyle", "text",
      "mathsf",     "mathtt",    "mathfrak"};
  for (const char *known : names)
    if (name == known)
      return true;
  return false;
}

// Where the groups of one text close, found out once for the whole text: a
// group that does not close would otherwise be scanned to the text's end
// again from every later command. A group starts after a letter, a star, a
// blank or a group's end, never after a backslash, so a scan from its start
// pairs escapes as one from the text's start does.
struct group_ends {
  cmark_mem *mem;
  std::string_view text;
  bufsize_t *brace_end = nullptr;           // for each "{": its "}", or -1
  size_t bracket_from = 0, bracket_end = 0; // the first "]" at or after bracket_from
  bool bracket_known = false;
};

static void free_group_ends(group_ends *ends) {
  if (ends->brace_end)
    ends->mem->free(ends->brace_end);
}

constexpr size_t kNoEnd = static_cast<size_t>(-1);

// The "}" that closes the "{" at text[at], or kNoEnd. The open braces wait
// in a stack linked through brace_end itself, each entry holding the one
// below it until its close replaces it.
static size_t brace_end(group_ends *ends, size_t at) {
  std::string_view text = ends->text;
  if (!ends->brace_end) {
    ends->brace_end = static_cast<bufsize_t *>(ends->mem->calloc(text.size(), sizeof(bufsize_t)));
    bufsize_t top = -1;
    for (size_t j = 0; j < text.size(); j++) {
      if (text[j] == '\\' && j + 1 < text.size()) {
        j++;
      } else if (text[j] == '{') {
        ends->brace_end[j] = top;
        top = static_cast<bufsize_t>(j);
      } else if (text[j] == '}' && top >= 0) {
        bufsize_t below = ends->brace_end[top];
        ends->brace_end[top] = static_cast<bufsize_t>(j);
        top = below;
      }
    }
    while (top >= 0) {
      bufsize_t below = ends->brace_end[top];
      ends->brace_end[top] = -1;
      top = below;
    }
  }
  bufsize_t end = ends->brace_end[at];
  return end < 0 ? kNoEnd : static_cast<size_t>(end);
}

// The first "]" after the "[" at text[at], or kNoEnd. Commands come in the
// order of the text, so one scan remembered serves every "[" before its "]".
static size_t bracket_end(group_ends *ends, size_t at) {
  std::string_view text = ends->text;
  if (ends->bracket_known && at >= ends->bracket_from &&
      (ends->bracket_end == kNoEnd || at < ends->bracket_end))
    return ends->bracket_end;
  size_t j = at + 1;
  while (j < text.size() && text[j] != ']')
    j += text[j] == '\\' && j + 1 < text.size() ? 2 : 1;
  ends->bracket_from = at;
  ends->bracket_end = j < text.size() ? j : kNoEnd;
  ends->bracket_known = true;
  return ends->bracket_end;
}

// The length of the command at text[i]: the backslash, the name (letters,
// and a star), and the groups in braces or brackets that follow, all within
// this text; 0 when a group opened here does not close here. As in pandoc,
// one blank may stand after the name (TeX skips it), none after a group: in
// "\index{x} [@key]" the citation is prose.
static size_t command_length(group_ends *ends, size_t i) {
  std::string_view text = ends->text;
  size_t end = i + 1;
  while (end < text.size() && is_letter(static_cast<unsigned char>(text[end])))
    end++;
  if (is_math_only(text.substr(i + 1, end - i - 1)))
    return 0;
  if (end < text.size() && text[end] == '*')
    end++;
  for (bool first = true;; first = false) {
    size_t at = first && end < text.size() && text[end] == ' ' ? end + 1 : end;
    if (at >= text.size() || (text[at] != '{' && text[at] != '['))
      return end - i;
    size_t close = text[at] == '{' ? brace_end(ends, at) : bracket_end(ends, at);
    if (close == kNoEnd)
      return 0;
    end = close + 1;
  }
}

// command_length() of one command of a text that is looked at once.
static size_t command_length_once(cmark_mem *mem, std::string_view text, size_t i) {
  group_ends ends{mem, text};
  size_t length = command_length(&ends, i);
  free_group_ends(&ends);
  return length;
}

// Places node before next. The engine's table cells refuse other inline
// types than its own through cmark_node_insert_before, as they do at parse
// time; a raw command in a cell is linked as the engine links a parsed one.
static void link_before(cmark_node *next, cmark_node *node) {
  node->parent = next->parent;
  node->prev = next->prev;
  node->next = next;
  if (next->prev)
    next->prev->next = node;
  else if (next->parent)
    next->parent->first_child = node;
  next->prev = node;
}

// A text node of text before next; false when it could not be placed.
static bool insert_text_before(cmark_node *next, std::string_view text, cmark_node *like) {
  cmark_mem *mem = cmark_node_mem(like);
  cmark_node *node = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
  char *copy = copy_text(mem, text.data(), text.size());
  if (copy) {
    cmark_node_set_literal(node, copy);
    mem->free(copy);
  }
  node->start_line = node->end_line = like->start_line;
  if (cmark_node_insert_before(next, node))
    return true;
  cmark_node_free(node);
  return false;
}

// Splits text at the commands that the source's runs mark, from *next_run
// on.
static void split_text(cmark_syntax_extension *self, cmark_node *text, const cmark_strbuf &odd,
                       bufsize_t *next_run) {
  cmark_mem *mem = cmark_node_mem(text);
  std::string_view literal = literal_of(text);
  size_t done = 0; // literal[0, done) is placed before text already
  bool changed = false;
  group_ends ends{mem, literal};
  for (size_t i = 0; i < literal.size(); i++) {
    if (!is_command_start(literal, i))
      continue;
    bool command = *next_run < odd.size && odd.ptr[*next_run] == 1;
    ++*next_run;
    size_t len = command ? command_length(&ends, i) : 0;
    if (len == 0)
      continue;
    cmark_node *raw = cmark_node_new_with_mem_and_ext(raw_tex_type, mem, self);
    char *copy = copy_text(mem, literal.data() + i, len);
    raw->as.literal.data = reinterpret_cast<unsigned char *>(copy);
    raw->as.literal.len = copy ? static_cast<bufsize_t>(len) : 0;
    raw->as.literal.alloc = copy ? static_cast<bufsize_t>(len) + 1 : 0;
    // Exact for a text on one line without escapes before the command.
    raw->start_line = raw->end_line = text->start_line;
    raw->start_column = text->start_column + static_cast<int>(i);
    raw->end_column = raw->start_column + static_cast<int>(len) - 1;
    link_before(text, raw);
    if (i > done && !insert_text_before(raw, literal.substr(done, i - done), text)) {
      cmark_node_free(raw);
      break;
    }
    // The commands' own backslashes before letters are passed with them.
    for (size_t j = i + 1; j < i + len; j++)
      if (is_command_start(literal, j))
        ++*next_run;
    done = i + len;
    i = done - 1;
    changed = true;
  }
  free_group_ends(&ends);
  if (!changed)
    return;
  if (done < literal.size() && !insert_text_before(text, literal.substr(done), text))
    return;
  cmark_node_free(text);
}

// Whether node is a link that the autolink extension made: its one text is
// its destination, or the destination's end ("www.x" goes to "http://www.x"),
// where the destination has a slash for each backslash of the text.
static bool is_autolink(cmark_node *node) {
  if (!node || node->type != CMARK_NODE_LINK)
    return false;
  cmark_node *text = node->first_child;
  if (!text || text != node->last_child || text->type != CMARK_NODE_TEXT)
    return false;
  std::string_view url = chunk_text(node->as.link.url), shown = chunk_text(text->as.literal);
  if (shown.empty() || url.size() < shown.size())
    return false;
  url = url.substr(url.size() - shown.size());
  for (size_t i = 0; i < shown.size(); i++)
    if (url[i] != shown[i] && !(shown[i] == '\\' && url[i] == '/'))
      return false;
  return true;
}

// A URL in a command's group ("\href{https://x}{y}") is taken by the
// autolink extension, which ends the text inside the group. When the last
// command of text opens a group there and the group closes in the link's
// text or the text after the link, the link and that text are given back to
// text, so that the command is read whole, as pandoc reads it.
static void rejoin_autolink(cmark_node *text) {
  cmark_node *link = text->next;
  if (!is_autolink(link))
    return;
  std::string_view literal = literal_of(text);
  size_t last = literal.size();
  for (size_t i = literal.size(); i-- > 0;)
    if (is_command_start(literal, i)) {
      last = i;
      break;
    }
  if (last == literal.size() || command_length_once(cmark_node_mem(text), literal, last) != 0 ||
      literal.find_first_of("{[", last) == std::string_view::npos)
    return;
  cmark_node *after = link->next && link->next->type == CMARK_NODE_TEXT ? link->next : nullptr;
  cmark_strbuf joined;
  cmark_strbuf_init(cmark_node_mem(text), &joined, 0);
  cmark_strbuf_put(&joined, reinterpret_cast<const unsigned char *>(literal.data()),
                   static_cast<bufsize_t>(literal.size()));
  cmark_strbuf_put(&joined, link->first_child->as.literal.data, link->first_child->as.literal.len);
  if (after)
    cmark_strbuf_put(&joined, after->as.literal.data, after->as.literal.len);
  std::string_view whole(reinterpret_cast<const char *>(joined.ptr),
                         static_cast<size_t>(joined.size));
  if (command_length_once(cmark_node_mem(text), whole, last) > 0) {
    cmark_node_set_literal(text, cmark_strbuf_cstr(&joined));
    cmark_node_free(link);
    if (after)
      cmark_node_free(after);
  }
  cmark_strbuf_free(&joined);
}

// The blocks whose source the engine keeps while their inlines live.
static bool has_source(cmark_node *node) {
  return node->content.size > 0 &&
         (node->type == CMARK_NODE_PARAGRAPH || node->type == CMARK_NODE_HEADING ||
          std::strcmp(cmark_node_get_type_string(node), "table_cell") == 0);
}

bool may_hold_commands(cmark_node *block) {
  return has_source(block) &&
         std::memchr(block->content.ptr, '\\', static_cast<size_t>(block->content.size));
}

static void claim_commands(cmark_syntax_extension *self, cmark_node *block) {
  if (!std::memchr(block->content.ptr, '\\', static_cast<size_t>(block->content.size)))
    return;
  cmark_strbuf odd;
  cmark_strbuf_init(cmark_node_mem(block), &odd, 0);
  source_runs(block->content, &odd, false);
  bool notes = memmem(block->content.ptr, static_cast<size_t>(block->content.size), "^[", 2);
  // No run and no note whose skipping could change that: nothing to claim,
  // and the inlines need not be counted.
  if (odd.size == 0 && !notes) {
    cmark_strbuf_free(&odd);
    return;
  }
  size_t shown = shown_starts(block);
  if (static_cast<size_t>(odd.size) != shown && notes) {
    cmark_strbuf_clear(&odd);
    source_runs(block->content, &odd, true);
  }
  if (odd.size > 0 && static_cast<size_t>(odd.size) == shown) {
    bufsize_t next_run = 0;
    for (cmark_node *node = block->first_child; node;) {
      if (node->type == CMARK_NODE_TEXT)
        rejoin_autolink(node);
      // Taken before the text is split: the splits stand before it.
      cmark_node *after = next_node(node, block);
      if (node->type == CMARK_NODE_TEXT)
        split_text(self, node, odd, &next_run);
      else
        next_run += static_cast<bufsize_t>(own_starts(node));
      node = after;
    }
  }
  cmark_strbuf_free(&odd);
}

static cmark_syntax_extension *raw_tex_extension = nullptr;

bool raw_tex_made_by_headingattrs(cmark_parser *parser) {
  cmark_syntax_extension *before = nullptr;
  for (cmark_llist *item = cmark_parser_get_syntax_extensions(parser); item; item = item->next) {
    auto *extension = static_cast<cmark_syntax_extension *>(item->data);
    if (extension == raw_tex_extension)
      return before && (std::strcmp(before->name, "headingattrs") == 0 ||
                        (std::strcmp(before->name, "tablecaptions") == 0 &&
                         tables_captioned_by_headingattrs(parser)));
    if (extension->postprocess_func)
      before = extension;
  }
  return false;
}

void claim_raw_tex(cmark_node *root, cmark_node *const *blocks, size_t count) {
  if (blocks) {
    for (size_t i = 0; i < count; i++)
      claim_commands(raw_tex_extension, blocks[i]);
    return;
  }
  // Paragraphs, headings and table cells are blocks, so the walk need not
  // enter their inline content.
  bool every_node = blocks_under_inlines(root);
  for (cmark_node *node = root; node; node = next_block(node, root, every_node))
    if (has_source(node))
      claim_commands(raw_tex_extension, node);
}

static cmark_node *postprocess(cmark_syntax_extension *, cmark_parser *parser, cmark_node *root) {
  if (!raw_tex_made_by_headingattrs(parser))
    claim_raw_tex(root, nullptr, 0);
  return root;
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  return node->type == raw_tex_type ? "raw_tex" : "<unknown>";
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER)
    renderer->out(renderer, node, raw_tex_text(node), false, LITERAL);
}

static void commonmark_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                              cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER)
    renderer->out(renderer, node, raw_tex_text(node), false, LITERAL);
}

// Left out of every other format, as raw LaTeX blocks are.
static void drop_render(cmark_syntax_extension *, cmark_renderer *, cmark_node *, cmark_event_type,
                        int) {}
static void html_render(cmark_syntax_extension *, cmark_html_renderer *, cmark_node *,
                        cmark_event_type, int) {}

static void opaque_free(cmark_syntax_extension *, cmark_mem *mem, cmark_node *node) {
  if (node->type != raw_tex_type)
    return;
  mem->free(node->as.literal.data);
  node->as.literal.data = nullptr;
  node->as.literal.len = 0;
  node->as.literal.alloc = 0;
}

cmark_syntax_extension *create_raw_tex_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("rawtex");
  cmark_syntax_extension_set_get_type_string_func(ext, get_type_string);
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_commonmark_render_func(ext, commonmark_render);
  cmark_syntax_extension_set_plaintext_render_func(ext, drop_render);
  cmark_syntax_extension_set_man_render_func(ext, drop_render);
  cmark_syntax_extension_set_opaque_free_func(ext, opaque_free);
  cmark_syntax_extension_set_postprocess_func(ext, postprocess);
  raw_tex_type = cmark_syntax_extension_add_node(1);
  raw_tex_extension = ext;
  return ext;
}
