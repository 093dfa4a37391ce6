#include "extensions/inlinenotes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <cmark-gfm/cmark_ctype.h>
}

static cmark_syntax_extension *inlinenotes_extension = nullptr;

// The engine's limit: a longer backtick run never opens a code span.
constexpr bufsize_t MAX_CODE_RUN = 80;

// A note's label while the document is parsed. Labels that users write cannot
// start with an unescaped "]", so these never meet theirs in the engine's
// footnote map; the postprocess hook renames them.
constexpr char TEMPORARY_LABEL_MARK = ']';

struct note_candidate {
  bufsize_t open;  // the "[" after a "^"
  bufsize_t close; // its "]", or -1
};

// What the scans of one inline subject learned. A scan that runs to the end
// of the subject without its "]" is followed by one pass that settles every
// later "^[" of the subject, so that no text is scanned again for them.
struct scan_memo {
  cmark_node *parent;
  const unsigned char *data;
  bufsize_t len;
  bool backticks_scanned; // every backtick run after the first search is in last_run
  bufsize_t last_run[MAX_CODE_RUN + 1];
  bool settled;
  bufsize_t settled_from;
  note_candidate *candidates; // ascending by open
  size_t candidate_count, cursor;
};

static scan_memo memo;
static unsigned long long label_counter = 0;

void forget_inline_note_scans() {
  std::free(memo.candidates);
  memo = scan_memo();
}

static void use_memo_for(cmark_node *parent, const cmark_chunk *chunk) {
  if (memo.parent == parent && memo.data == chunk->data && memo.len == chunk->len)
    return;
  forget_inline_note_scans();
  memo.parent = parent;
  memo.data = chunk->data;
  memo.len = chunk->len;
}

static bufsize_t run_length(const unsigned char *data, bufsize_t len, bufsize_t i) {
  bufsize_t start = i;
  while (i < len && data[i] == '`')
    i++;
  return i - start;
}

// Steps over the backtick run at i and, when it opens a code span, over the
// span, as the engine reads it.
static bufsize_t skip_code_span(const unsigned char *data, bufsize_t len, bufsize_t i) {
  bufsize_t run = run_length(data, len, i);
  bufsize_t after = i + run;
  if (run > MAX_CODE_RUN || (memo.backticks_scanned && memo.last_run[run] <= i))
    return after;
  bufsize_t j = after;
  while (j < len) {
    const void *tick = std::memchr(data + j, '`', static_cast<size_t>(len - j));
    if (tick == nullptr)
      break;
    j = static_cast<bufsize_t>(static_cast<const unsigned char *>(tick) - data);
    bufsize_t other = run_length(data, len, j);
    if (other <= MAX_CODE_RUN && memo.last_run[other] < j)
      memo.last_run[other] = j;
    if (other == run)
      return j + other;
    j += other;
  }
  memo.backticks_scanned = true;
  return after;
}

// Steps over one piece of the subject at i: an escaped character, a code
// span, or one byte. Sets *bracket to the byte when it is a bare "[" or "]".
static bufsize_t step(const unsigned char *data, bufsize_t len, bufsize_t i,
                      unsigned char *bracket) {
  unsigned char c = data[i];
  *bracket = 0;
  if (c == '\\')
    return (i + 1 < len && cmark_ispunct(data[i + 1])) ? i + 2 : i + 1;
  if (c == '`')
    return skip_code_span(data, len, i);
  if (c == '[' || c == ']')
    *bracket = c;
  return i + 1;
}

static bufsize_t find_closing_bracket(const unsigned char *data, bufsize_t len, bufsize_t open) {
  long long depth = 0;
  bufsize_t i = open;
  while (i < len) {
    unsigned char bracket;
    bufsize_t next = step(data, len, i, &bracket);
    if (bracket == '[')
      depth++;
    else if (bracket == ']' && --depth == 0)
      return i;
    i = next;
  }
  return -1;
}

static bool grow(void **array, size_t *capacity, size_t element) {
  size_t wanted = *capacity ? *capacity * 2 : 16;
  void *bigger = std::realloc(*array, wanted * element);
  if (bigger == nullptr)
    return false;
  *array = bigger;
  *capacity = wanted;
  return true;
}

// One pass from open to the end, matching brackets with a stack, records the
// "]" of every "^[" on the way. Returns false when memory runs out.
static bool settle_from(const unsigned char *data, bufsize_t len, bufsize_t open) {
  note_candidate *candidates = nullptr;
  size_t count = 0, capacity = 0;
  long long *stack = nullptr; // index into candidates, or -1 for another "["
  size_t depth = 0, stack_capacity = 0;
  bool ok = true;
  bufsize_t i = open;
  while (i < len && ok) {
    unsigned char bracket;
    bufsize_t next = step(data, len, i, &bracket);
    if (bracket == '[') {
      long long index = -1;
      if (i > 0 && data[i - 1] == '^') {
        if (count == capacity)
          ok = grow(reinterpret_cast<void **>(&candidates), &capacity, sizeof *candidates);
        if (ok) {
          candidates[count] = {i, -1};
          index = static_cast<long long>(count++);
        }
      }
      if (ok && depth == stack_capacity)
        ok = grow(reinterpret_cast<void **>(&stack), &stack_capacity, sizeof *stack);
      if (ok)
        stack[depth++] = index;
    } else if (bracket == ']' && depth > 0) {
      long long index = stack[--depth];
      if (index >= 0)
        candidates[index].close = i;
    }
    i = next;
  }
  std::free(stack);
  if (!ok) {
    std::free(candidates);
    return false;
  }
  memo.settled = true;
  memo.settled_from = open;
  memo.candidates = candidates;
  memo.candidate_count = count;
  memo.cursor = 0;
  return true;
}

// The "]" that ends the note whose "[" is at open, or -1. The inline parser
// asks about positions in ascending order.
static bufsize_t note_end(cmark_node *parent, const cmark_chunk *chunk, bufsize_t open) {
  use_memo_for(parent, chunk);
  if (memo.settled && open >= memo.settled_from) {
    while (memo.cursor < memo.candidate_count && memo.candidates[memo.cursor].open < open)
      memo.cursor++;
    if (memo.cursor < memo.candidate_count && memo.candidates[memo.cursor].open == open)
      return memo.candidates[memo.cursor].close;
    return -1;
  }
  bufsize_t close = find_closing_bracket(chunk->data, chunk->len, open);
  if (close < 0 && !memo.settled)
    settle_from(chunk->data, chunk->len, open);
  return close;
}

static bool has_temporary_label(cmark_node *def) {
  return def->as.literal.len > 0 && def->as.literal.data[0] == TEMPORARY_LABEL_MARK;
}

// The parent of a note's text is the paragraph under its definition.
static bool inside_inline_note(cmark_node *parent) {
  cmark_node *def = parent->parent;
  return def != nullptr && def->type == CMARK_NODE_FOOTNOTE_DEFINITION && has_temporary_label(def);
}

static bool attached_to(cmark_parser *parser) {
  for (cmark_llist *it = cmark_parser_get_syntax_extensions(parser); it; it = it->next)
    if (it->data == inlinenotes_extension)
      return true;
  return false;
}

// A chunk that owns a NUL-terminated copy of text[0, len).
static bool owned_chunk(cmark_mem *mem, const char *text, bufsize_t len, cmark_chunk *chunk) {
  auto *data = reinterpret_cast<unsigned char *>(copy_text(mem, text, static_cast<size_t>(len)));
  if (data == nullptr)
    return false;
  *chunk = {data, len, len + 1};
  return true;
}

// Writes number in decimal after the len bytes of text; returns the new length.
static bufsize_t put_number(char *text, bufsize_t len, unsigned long long number) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (n > 0)
    text[len++] = digits[--n];
  return len;
}

static void count_lines(const unsigned char *data, bufsize_t from, bufsize_t to, int *lines,
                        bufsize_t *last_line_start) {
  for (bufsize_t i = from; i < to; i++) {
    if (data[i] == '\n') {
      (*lines)++;
      *last_line_start = i + 1;
    }
  }
}

cmark_node *match_inline_note(cmark_parser *parser, cmark_node *parent,
                              cmark_inline_parser *inline_parser) {
  if (!(parser->options & CMARK_OPT_FOOTNOTES) || inlinenotes_extension == nullptr)
    return nullptr;
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  bufsize_t caret = cmark_inline_parser_get_offset(inline_parser);
  bufsize_t open = caret + 1;
  // "[^" starts the engine's own footnote reference.
  if (open >= chunk->len || chunk->data[open] != '[' ||
      (caret > 0 && chunk->data[caret - 1] == '['))
    return nullptr;
  if (inside_inline_note(parent) || !attached_to(parser))
    return nullptr;
  bufsize_t close = note_end(parent, chunk, open);
  if (close < 0)
    return nullptr;

  cmark_mem *mem = parser->mem;
  char label[32];
  label[0] = TEMPORARY_LABEL_MARK;
  bufsize_t label_len = put_number(label, 1, ++label_counter);
  cmark_node *ref = cmark_node_new_with_mem(CMARK_NODE_FOOTNOTE_REFERENCE, mem);
  cmark_node *def = cmark_node_new_with_mem(CMARK_NODE_FOOTNOTE_DEFINITION, mem);
  cmark_node *text = cmark_node_new_with_mem(CMARK_NODE_PARAGRAPH, mem);
  // Like a [^label]: line with nothing after it, a note of blanks holds no
  // paragraph.
  bool blank = true;
  for (bufsize_t i = open + 1; i < close && blank; i++)
    blank = cmark_isspace(chunk->data[i]);
  if (!owned_chunk(mem, label, label_len, &ref->as.literal) ||
      !owned_chunk(mem, label, label_len, &def->as.literal) ||
      (!blank && !cmark_node_append_child(def, text))) {
    cmark_node_free(ref);
    cmark_node_free(def);
    cmark_node_free(text);
    return nullptr;
  }
  if (blank) {
    cmark_node_free(text);
    text = nullptr;
  }
  if (!cmark_node_append_child(parser->root, def)) {
    cmark_node_free(ref);
    cmark_node_free(def);
    return nullptr;
  }
  int line = cmark_inline_parser_get_line(inline_parser);
  int column = cmark_inline_parser_get_column(inline_parser);
  int lines = 0;
  bufsize_t last_line_start = -1;
  count_lines(chunk->data, caret, close, &lines, &last_line_start);
  ref->start_line = def->start_line = line;
  ref->start_column = def->start_column = column;
  ref->end_line = def->end_line = line + lines;
  ref->end_column = def->end_column =
      lines == 0 ? column + (close - caret) : static_cast<int>(close - last_line_start + 1);
  if (text != nullptr) {
    // The note's text is parsed when the engine's walk over the document's
    // inline content reaches the definition, which now ends the document.
    cmark_strbuf_put(&text->content, chunk->data + open + 1, close - open - 1);
    text->start_line = line;
    text->start_column = column + 2;
    text->end_line = ref->end_line;
    text->end_column = ref->end_column - 1;
  }

  cmark_inline_parser_set_offset(inline_parser, close + 1);
  return ref;
}

static cmark_node *match(cmark_syntax_extension *, cmark_parser *parser, cmark_node *parent,
                         unsigned char character, cmark_inline_parser *inline_parser) {
  if (character != '^')
    return nullptr;
  return match_inline_note(parser, parent, inline_parser);
}

// The engine hands a "^" delimiter to the first attached extension that
// claims "^"; only "superscript" makes such delimiters, so they go on to it.
static delimiter *insert_for_superscript(cmark_syntax_extension *, cmark_parser *parser,
                                         cmark_inline_parser *inline_parser, delimiter *opener,
                                         delimiter *closer) {
  for (cmark_llist *it = cmark_parser_get_syntax_extensions(parser); it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    if (ext != inlinenotes_extension && ext->insert_inline_from_delim &&
        std::strcmp(ext->name, "superscript") == 0)
      return ext->insert_inline_from_delim(ext, parser, inline_parser, opener, closer);
  }
  return closer->next;
}

static int compare_labels(const void *a, const void *b) {
  const cmark_chunk *x = *static_cast<const cmark_chunk *const *>(a);
  const cmark_chunk *y = *static_cast<const cmark_chunk *const *>(b);
  bufsize_t n = x->len < y->len ? x->len : y->len;
  int order = n > 0 ? std::memcmp(x->data, y->data, static_cast<size_t>(n)) : 0;
  if (order != 0)
    return order;
  return x->len < y->len ? -1 : x->len > y->len ? 1 : 0;
}

static bool label_taken(const cmark_chunk *const *labels, size_t count, const char *text,
                        bufsize_t len) {
  cmark_chunk key = {reinterpret_cast<unsigned char *>(const_cast<char *>(text)), len, 0};
  const cmark_chunk *key_ptr = &key;
  return std::bsearch(&key_ptr, labels, count, sizeof *labels, compare_labels) != nullptr;
}

// Each inline note is named by its number, as the page shows it, unless a
// [^label] note already has that name; then "-1", "-2" ... follow it.
static void name_note(cmark_mem *mem, cmark_node *def, unsigned long long number,
                      const cmark_chunk *const *labels, size_t count) {
  char name[64];
  bufsize_t len = put_number(name, 0, number);
  bufsize_t base = len;
  for (unsigned long long suffix = 1; label_taken(labels, count, name, len); suffix++) {
    name[base] = '-';
    len = put_number(name, base + 1, suffix);
  }
  cmark_chunk renamed;
  if (!owned_chunk(mem, name, len, &renamed))
    return;
  cmark_chunk_free(mem, &def->as.literal);
  def->as.literal = renamed;
}

// The engine has numbered every referenced note and put the definitions last
// in the document, in order.
static cmark_node *name_inline_notes(cmark_syntax_extension *, cmark_parser *parser,
                                     cmark_node *root) {
  forget_inline_note_scans();
  size_t total = 0, inline_count = 0;
  cmark_node *first = nullptr;
  for (cmark_node *node = root->last_child; node && node->type == CMARK_NODE_FOOTNOTE_DEFINITION;
       node = node->prev) {
    total++;
    first = node;
    if (has_temporary_label(node))
      inline_count++;
  }
  if (inline_count == 0)
    return root;
  size_t count = total - inline_count;
  auto **labels =
      static_cast<const cmark_chunk **>(std::calloc(count > 0 ? count : 1, sizeof(cmark_chunk *)));
  if (labels == nullptr)
    return root;
  size_t k = 0;
  for (cmark_node *node = first; node; node = node->next)
    if (!has_temporary_label(node))
      labels[k++] = &node->as.literal;
  std::qsort(labels, count, sizeof *labels, compare_labels);
  unsigned long long number = 0;
  for (cmark_node *node = first; node; node = node->next) {
    number++;
    if (has_temporary_label(node))
      name_note(parser->mem, node, number, labels, count);
  }
  std::free(labels);
  return root;
}

cmark_syntax_extension *create_inlinenotes_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("inlinenotes");
  cmark_mem *mem = cmark_get_default_mem_allocator();
  cmark_syntax_extension_set_match_inline_func(ext, match);
  cmark_syntax_extension_set_inline_from_delim_func(ext, insert_for_superscript);
  cmark_syntax_extension_set_postprocess_func(ext, name_inline_notes);
  cmark_syntax_extension_set_special_inline_chars(
      ext, cmark_llist_append(mem, nullptr, reinterpret_cast<void *>(static_cast<uintptr_t>('^'))));
  inlinenotes_extension = ext;
  return ext;
}
