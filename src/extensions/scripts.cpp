#include "extensions/scripts.h"

#include "extensions/inlinenotes.h"
#include "extensions/text_nodes.h"

#include <cstdint>
#include <cstring>

static cmark_node_type superscript_type;
static cmark_node_type subscript_type;
static cmark_node_type strikethrough_type;

static bool is_script_type(cmark_node_type type) {
  return type == superscript_type || type == subscript_type || type == strikethrough_type;
}

static bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A backslash that escapes nothing is a text node of one column of its own;
// an escaped backslash spans two.
static bool is_lone_backslash(cmark_node *node) {
  return node->type == CMARK_NODE_TEXT && node->as.literal.len == 1 &&
         node->as.literal.data[0] == '\\' && node->start_column == node->end_column;
}

// Whether a text node holds a blank that a lone backslash before it does not
// escape.
static bool holds_blank(cmark_node *text) {
  const unsigned char *data = text->as.literal.data;
  bool escaped = text->prev && is_lone_backslash(text->prev);
  for (bufsize_t i = 0; i < text->as.literal.len; i++)
    if (is_space(data[i]) && !(i == 0 && escaped && data[0] == ' '))
      return true;
  return false;
}

// An escaped space inside a script stays a space, a no-break one, and its
// backslash goes. The walk covers the node's inline descendants but not the
// scripts among them, which their own pairing has walked.
static void unescape_spaces(cmark_mem *mem, cmark_node *script) {
  cmark_node *child = script->first_child;
  while (child) {
    cmark_node *next = child->next;
    if (next && is_lone_backslash(child) && next->type == CMARK_NODE_TEXT &&
        next->as.literal.len > 0 && next->as.literal.data[0] == ' ') {
      bufsize_t len = next->as.literal.len;
      auto *text = static_cast<unsigned char *>(mem->calloc(static_cast<size_t>(len) + 2, 1));
      text[0] = 0xC2;
      text[1] = 0xA0;
      std::memcpy(text + 2, next->as.literal.data + 1, static_cast<size_t>(len - 1));
      cmark_chunk_free(mem, &next->as.literal);
      next->as.literal.data = text;
      next->as.literal.len = len + 1;
      next->as.literal.alloc = len + 2;
      next->start_column = child->start_column;
      cmark_node_free(child);
    } else if (child->first_child && !is_script_type(static_cast<cmark_node_type>(child->type))) {
      child = child->first_child;
      continue;
    }
    while (!next && child->parent != script) {
      child = child->parent;
      next = child->next;
    }
    child = next;
  }
}

// A single caret or tilde pairs only within a stretch of text without white
// space at its own level (a line break, or a blank that a backslash does not
// escape; what a code span or a link holds does not count), so that prose as
// "R^2, adjusted R^2" stays text. Inline nodes record their stretch in the
// internal_offset that the engine uses for blocks only, as the offset of the
// stretch's first run plus 1. A run continues the stretch of the nearest
// marked sibling before it unless white space lies between them, and marks
// the siblings it passed on the way back, so every node is passed once.
static int stretch_of_run(cmark_node *parent, bufsize_t pos, bool *after_blank) {
  *after_blank = false;
  int stretch = pos + 1;
  cmark_node *node = parent->last_child;
  for (; node; node = node->prev) {
    if (node->internal_offset > 0) {
      stretch = node->internal_offset;
      break;
    }
    if (node->type == CMARK_NODE_SOFTBREAK || node->type == CMARK_NODE_LINEBREAK ||
        (node->type == CMARK_NODE_TEXT && holds_blank(node))) {
      *after_blank = true;
      break;
    }
  }
  for (cmark_node *passed = parent->last_child; passed != node; passed = passed->prev)
    passed->internal_offset = stretch;
  return stretch;
}

// A run of carets or tildes that can neither close (white space comes before
// it) nor open (it would make no delimiter, or no run of its character that
// could close comes later in the paragraph) is only text. It is taken into one
// text node with the text after it, up to the next byte the engine may treat
// as special, and that node grows by the next such run right after it: the
// node, the stretch marks and the columns are those the engine's text runs
// would have given after consolidation, without a node, a delimiter or a
// flanking scan per run. Another hook that leaves its character to the
// engine (a dollar that opens no math) folds its text the same way.

// A folded text node that the next run may extend; on a block, that the
// closer scan below was made for its text.
static uint16_t folded_flag = 0, scanned_flag = 0;

// A folded node's internal_offset is the mark of its last run when no blank
// follows that run (the stretch it continues), 0 when one does, and -1 when
// it holds neither a run nor a blank; the walk of stretch_of_run reads the
// first as a mark and the others as text.
static bool is_folded(cmark_node *node) {
  return node->type == CMARK_NODE_TEXT && (node->flags & folded_flag) != 0;
}

// What the inline parse of one block knows: the bytes that end a folded
// text, and for each character the last run of it that could close.
struct closer_scan {
  cmark_node *block = nullptr;
  const unsigned char *data = nullptr;
  bufsize_t len = 0;
  bool stops[256];
  // The last position of '^' and of '~' that white space does not come
  // before (-1: none), found when first asked for (-2: not yet).
  bufsize_t last_closer[2];
};
static closer_scan scan;

// The block's flag proves that the scan was made during its own inline
// parse, so a block at the address of an earlier one never inherits it.
static closer_scan *scan_for(cmark_parser *parser, cmark_node *block, const cmark_chunk *chunk) {
  if ((block->flags & scanned_flag) && scan.block == block && scan.data == chunk->data &&
      scan.len == chunk->len)
    return &scan;
  scan.block = block;
  scan.data = chunk->data;
  scan.len = chunk->len;
  // Every byte the engine may stop a text run at: line ends, ASCII
  // punctuation (its own, the smart punctuation) and the extensions' own.
  for (int c = 0; c < 256; c++)
    scan.stops[c] = (c < 0x20 && c != '\t') || (c >= 0x21 && c <= 0x2f) ||
                    (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
                    (c >= 0x7b && c <= 0x7f);
  for (cmark_llist *it = parser->inline_syntax_extensions; it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    for (cmark_llist *c = ext->special_inline_chars; c; c = c->next)
      scan.stops[static_cast<unsigned char>(reinterpret_cast<uintptr_t>(c->data))] = true;
  }
  scan.last_closer[0] = scan.last_closer[1] = -2;
  block->flags |= scanned_flag;
  return &scan;
}

// Whether a run of character at or after start could close: one that white
// space does not come before.
static bool closer_after(closer_scan *s, unsigned char character, bufsize_t start) {
  bufsize_t &last = s->last_closer[character == '^' ? 0 : 1];
  if (last == -2) {
    const unsigned char *data = s->data;
    bufsize_t p = s->len - 1;
    while (p > 0 && !(data[p] == character && !is_space(data[p - 1])))
      p--;
    last = p > 0 ? p : -1;
  }
  return last >= start;
}

static bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

// The engine's cmark_isspace, which trims a text run before a line end.
static bool is_trimmed_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether the run data[pos, end) of character is only text: white space
// (or the block's start) before it, and no delimiter it could open that a
// later run could close.
static inline bool is_plain_run(closer_scan *s, unsigned char character, int allowed_lengths,
                                bufsize_t pos, bufsize_t end) {
  const unsigned char *data = s->data;
  if (pos > 0 && !is_space(data[pos - 1]))
    return false;
  bufsize_t n = end - pos;
  // Left-flanking, and of a length that pairs: an opener.
  bool opens = n <= 2 && (allowed_lengths & (1 << n)) && end < s->len && !is_space(data[end]);
  return !opens || !closer_after(s, character, end);
}

static bufsize_t run_end(const unsigned char *data, bufsize_t len, bufsize_t pos,
                         unsigned char character) {
  while (pos < len && data[pos] == character)
    pos++;
  return pos;
}

// The folded text node for the run at the inline parser's offset, or null
// when the run must take the engine's delimiter path. Plain runs that follow
// each other with only text between them are taken in one call, as the hooks
// the engine would ask at each of them take none that is not followed by "[".
static cmark_node *fold_run(cmark_parser *parser, cmark_node *parent,
                            cmark_inline_parser *inline_parser, unsigned char character,
                            int allowed_lengths) {
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  const unsigned char *data = chunk->data;
  const bufsize_t len = chunk->len;
  const bufsize_t first = cmark_inline_parser_get_offset(inline_parser);
  if (first > 0 && !is_space(data[first - 1]))
    return nullptr;
  closer_scan *s = scan_for(parser, parent, chunk);
  bufsize_t pos = first, end = run_end(data, len, pos, character);
  if (!is_plain_run(s, character, allowed_lengths, pos, end))
    return nullptr;

  cmark_node *last = parent->last_child;
  bool extend = last != nullptr && is_folded(last) && last->as.literal.alloc == 0 &&
                last->as.literal.data + last->as.literal.len == data + pos;
  int stretch;
  if (extend && last->internal_offset >= 0) {
    // The engine's walk would pass the text after the last run, unless it
    // holds a blank, and stop at that run's mark.
    stretch = last->internal_offset > 0 ? last->internal_offset : pos + 1;
  } else {
    // A folded text without a run or a blank is passed like any text.
    bool after_blank;
    stretch = stretch_of_run(parent, pos, &after_blank);
  }

  const bool *stops = s->stops;
  bufsize_t stop, kept;
  int mark;
  for (;;) {
    bool blank = false;
    stop = end;
    for (unsigned char c; stop < len && !stops[c = data[stop]]; stop++)
      blank |= c == ' ' || c == '\t';
    kept = stop;
    if (stop < len && is_line_end(data[stop])) {
      while (kept > end && is_trimmed_space(data[kept - 1]))
        kept--;
      blank = false;
      for (bufsize_t i = end; i < kept && !blank; i++)
        blank = is_space(data[i]);
    }
    mark = blank ? 0 : stretch;
    if (stop >= len || data[stop] != character ||
        (character == '^' && stop + 1 < len && data[stop + 1] == '['))
      break;
    bufsize_t next_end = run_end(data, len, stop, character);
    if (!is_plain_run(s, character, allowed_lengths, stop, next_end))
      break;
    stretch = mark > 0 ? mark : stop + 1;
    pos = stop;
    end = next_end;
  }

  int column = cmark_inline_parser_get_column(inline_parser);
  cmark_node *text;
  if (extend) {
    text = last;
    cmark_node_unlink(text);
    text->as.literal.len += kept - first;
  } else {
    text = block_text_node(parser->mem, chunk->data + first, kept - first,
                           cmark_inline_parser_get_line(inline_parser), column);
    text->flags |= folded_flag;
  }
  // A run's own node has no end column; the text after it ends before the
  // byte that stopped it.
  text->end_column = stop > end ? column + (stop - 1 - first) : 0;
  text->internal_offset = mark;
  cmark_inline_parser_set_offset(inline_parser, stop);
  return text;
}

cmark_node *fold_text_run(cmark_parser *parser, cmark_node *parent,
                          cmark_inline_parser *inline_parser, bufsize_t end) {
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  const unsigned char *data = chunk->data;
  const bufsize_t len = chunk->len;
  const bufsize_t pos = cmark_inline_parser_get_offset(inline_parser);
  if (pos >= end || end > len)
    return nullptr;
  closer_scan *s = scan_for(parser, parent, chunk);
  bufsize_t stop = end;
  while (stop < len && !s->stops[data[stop]])
    stop++;
  bufsize_t kept = stop;
  if (stop < len && is_line_end(data[stop]))
    while (kept > end && is_trimmed_space(data[kept - 1]))
      kept--;
  bool blank = false;
  for (bufsize_t i = pos; i < kept && !blank; i++)
    blank = is_space(data[i]);

  int column = cmark_inline_parser_get_column(inline_parser);
  cmark_node *last = parent->last_child;
  cmark_node *text;
  if (last != nullptr && is_folded(last) && last->as.literal.alloc == 0 &&
      last->as.literal.data + last->as.literal.len == data + pos) {
    text = last;
    cmark_node_unlink(text);
    text->as.literal.len += kept - pos;
    if (blank)
      text->internal_offset = 0;
  } else {
    text = block_text_node(parser->mem, chunk->data + pos, kept - pos,
                           cmark_inline_parser_get_line(inline_parser), column);
    text->flags |= folded_flag;
    text->internal_offset = blank ? 0 : -1;
  }
  text->end_column = column + ((stop > end ? stop : end) - 1 - pos);
  cmark_inline_parser_set_offset(inline_parser, stop);
  return text;
}

// Bit n of allowed_lengths lets a run of n characters become a delimiter.
// The run's text node refers to the block's own text, as the engine's text
// nodes do; a run of three or more is never a delimiter and is taken whole,
// without the engine's flanking scan.
static cmark_node *scan_script_run(cmark_parser *parser, cmark_node *parent,
                                   cmark_inline_parser *inline_parser, unsigned char character,
                                   int allowed_lengths) {
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  bufsize_t pos = cmark_inline_parser_get_offset(inline_parser);
  bufsize_t end = pos;
  while (end < chunk->len && chunk->data[end] == character)
    end++;
  bufsize_t n = end - pos;
  int left_flanking = 0, right_flanking = 0;
  if (n <= 2) {
    int punct_before = 0, punct_after = 0;
    cmark_inline_parser_scan_delimiters(inline_parser, 2, character, &left_flanking,
                                        &right_flanking, &punct_before, &punct_after);
  } else {
    cmark_inline_parser_set_offset(inline_parser, end);
  }

  cmark_node *text = block_text_node(parser->mem, chunk->data + pos, n,
                                     cmark_inline_parser_get_line(inline_parser),
                                     cmark_inline_parser_get_column(inline_parser) - n);
  bool after_blank;
  text->internal_offset = stretch_of_run(parent, pos, &after_blank);

  if (!(left_flanking || right_flanking) || !(n == 1 || n == 2) || !(allowed_lengths & (1 << n)))
    return text;
  // A single run right after white space closes nothing, since every opener
  // stands before that space; double tildes strike through phrases, blanks
  // and all.
  if (n == 1 && after_blank)
    right_flanking = 0;
  if (left_flanking || right_flanking)
    cmark_inline_parser_push_delimiter(inline_parser, character, left_flanking, right_flanking,
                                       text);
  return text;
}

static cmark_node *match_caret(cmark_syntax_extension *, cmark_parser *parser, cmark_node *parent,
                               unsigned char character, cmark_inline_parser *inline_parser) {
  if (character != '^')
    return nullptr;
  // An inline note "^[...]" comes first, whichever extension the engine asks.
  if (cmark_node *note = match_inline_note(parser, parent, inline_parser))
    return note;
  // "[^" starts a footnote reference, which the engine reads on its own.
  int pos = cmark_inline_parser_get_offset(inline_parser);
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  if (pos > 0 && chunk->data[pos - 1] == '[')
    return nullptr;
  if (cmark_node *text = fold_run(parser, parent, inline_parser, '^', 1 << 1))
    return text;
  return scan_script_run(parser, parent, inline_parser, '^', 1 << 1);
}

static cmark_node *match_tilde(cmark_syntax_extension *, cmark_parser *parser, cmark_node *parent,
                               unsigned char character, cmark_inline_parser *inline_parser) {
  if (character != '~')
    return nullptr;
  int options = parser->options;
  int allowed_lengths = 0;
  if (options & OPT_TILDE_SUBSCRIPT)
    allowed_lengths |= 1 << 1;
  if (options & OPT_TILDE_STRIKETHROUGH)
    allowed_lengths |= 1 << 2;
  if (allowed_lengths == 0)
    return nullptr;
  if (cmark_node *text = fold_run(parser, parent, inline_parser, '~', allowed_lengths))
    return text;
  return scan_script_run(parser, parent, inline_parser, '~', allowed_lengths);
}

// The engine's table cells accept only the engine's own inline types, the
// engine's strikethrough among them; a script inside a cell is an inline like
// that one, so the opener's text node takes the new type directly there.
static bool set_script_type(cmark_mem *mem, cmark_node *node, cmark_node_type type) {
  if (cmark_node_set_type(node, type))
    return true;
  cmark_node *parent = node->parent;
  if (!parent || std::strcmp(cmark_node_get_type_string(parent), "table_cell") != 0)
    return false;
  cmark_chunk_free(mem, &node->as.literal);
  std::memset(&node->as, 0, sizeof node->as);
  node->type = static_cast<uint16_t>(type);
  return true;
}

static delimiter *insert_script_node(cmark_syntax_extension *self, cmark_parser *parser,
                                     cmark_inline_parser *inline_parser, delimiter *opener,
                                     delimiter *closer) {
  delimiter *result = closer->next;
  cmark_node *node = opener->inl_text;
  cmark_node *closer_text = closer->inl_text;
  bufsize_t length = node->as.literal.len;
  bufsize_t closer_length = closer_text->as.literal.len;
  bool pairs = length == closer_length &&
               (length == 2 || node->internal_offset == closer_text->internal_offset);

  if (pairs) {
    cmark_node_type type = opener->delim_char == '^' ? superscript_type
                           : length == 2             ? strikethrough_type
                                                     : subscript_type;
    if (set_script_type(parser->mem, node, type)) {
      cmark_node_set_syntax_extension(node, self);
      cmark_node *child = cmark_node_next(node);
      while (child && child != closer_text) {
        cmark_node *next = cmark_node_next(child);
        cmark_node_append_child(node, child);
        child = next;
      }
      node->end_column = closer_text->start_column + closer_length - 1;
      cmark_node_free(closer_text);
      if (length == 1)
        unescape_spaces(parser->mem, node);
    }
  }

  // Entries between the two runs can no longer pair across the new node.
  delimiter *delim = closer;
  while (delim && delim != opener) {
    delimiter *previous = delim->previous;
    cmark_inline_parser_remove_delimiter(inline_parser, delim);
    delim = previous;
  }
  cmark_inline_parser_remove_delimiter(inline_parser, opener);
  return result;
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  if (node->type == superscript_type)
    return "superscript";
  if (node->type == subscript_type)
    return "subscript";
  if (node->type == strikethrough_type)
    return "strikethrough";
  return "<unknown>";
}

static int can_contain(cmark_syntax_extension *, cmark_node *node, cmark_node_type child_type) {
  if (!is_script_type(static_cast<cmark_node_type>(node->type)))
    return false;
  return (child_type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
}

static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  const char *tag;
  if (node->type == superscript_type)
    tag = entering ? "<sup>" : "</sup>";
  else if (node->type == subscript_type)
    tag = entering ? "<sub>" : "</sub>";
  else
    tag = entering ? "<del>" : "</del>";
  cmark_strbuf_puts(renderer->html, tag);
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  const char *text;
  if (!entering)
    text = "}";
  else if (node->type == superscript_type)
    text = "\\textsuperscript{";
  else if (node->type == subscript_type)
    text = "\\textsubscript{";
  else
    text = "\\sout{";
  renderer->out(renderer, node, text, false, LITERAL);
}

// The same marker on entering and leaving gives the node back in its source
// form.
static void marker_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                          cmark_event_type, int) {
  const char *marker;
  if (node->type == superscript_type)
    marker = "^";
  else if (node->type == subscript_type)
    marker = "~";
  else
    marker = "~~";
  renderer->out(renderer, node, marker, false, LITERAL);
}

// Man pages get the children without markup; the hook must exist because
// the engine's man renderer asserts on node types it does not know.
static void man_render(cmark_syntax_extension *, cmark_renderer *, cmark_node *, cmark_event_type,
                       int) {}

static void register_flags() {
#if CMARK_GFM_VERSION >= ((0 << 24) | (29 << 16) | (0 << 8) | 13)
  if (folded_flag == 0)
    cmark_register_node_flag(&folded_flag);
  if (scanned_flag == 0)
    cmark_register_node_flag(&scanned_flag);
#else
  // Older engines use the three lowest bits and let no extension register one.
  folded_flag = 1 << 13;
  scanned_flag = 1 << 14;
#endif
}

static cmark_syntax_extension *new_script_extension(const char *name, unsigned char character,
                                                    cmark_match_inline_func match) {
  register_flags();
  cmark_syntax_extension *ext = cmark_syntax_extension_new(name);
  cmark_mem *mem = cmark_get_default_mem_allocator();
  cmark_syntax_extension_set_get_type_string_func(ext, get_type_string);
  cmark_syntax_extension_set_can_contain_func(ext, can_contain);
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_commonmark_render_func(ext, marker_render);
  cmark_syntax_extension_set_plaintext_render_func(ext, marker_render);
  cmark_syntax_extension_set_man_render_func(ext, man_render);
  cmark_syntax_extension_set_match_inline_func(ext, match);
  cmark_syntax_extension_set_inline_from_delim_func(ext, insert_script_node);
  cmark_syntax_extension_set_special_inline_chars(
      ext, cmark_llist_append(mem, nullptr,
                              reinterpret_cast<void *>(static_cast<uintptr_t>(character))));
  cmark_syntax_extension_set_emphasis(ext, 1);
  return ext;
}

cmark_syntax_extension *create_superscript_extension() {
  cmark_syntax_extension *ext = new_script_extension("superscript", '^', match_caret);
  superscript_type = cmark_syntax_extension_add_node(1);
  return ext;
}

cmark_syntax_extension *create_subscript_extension() {
  cmark_syntax_extension *ext = new_script_extension("subscript", '~', match_tilde);
  subscript_type = cmark_syntax_extension_add_node(1);
  strikethrough_type = cmark_syntax_extension_add_node(1);
  return ext;
}
