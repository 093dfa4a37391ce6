#include "extensions/crossrefs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "extensions/block_walk.h"
#include "extensions/citations.h"
#include "extensions/figures.h"
#include "extensions/headingattrs.h"
#include "extensions/latexfootnotes.h"
#include "extensions/math.h"
#include "extensions/text_nodes.h"
#include "extensions/shared.h"
#include "extensions/table_captions.h"
#include "extensions/user_content.h"

static cmark_node_type reference_type;
static cmark_node_type caption_number_type;

enum label_kind { KIND_FIGURE, KIND_TABLE, KIND_SECTION, KIND_EQUATION };

static const char *const kind_words[] = {"Figure", "Table", "Section", "Equation"};

// The forms of a reference, each written back as it was in CommonMark.
enum reference_form { FORM_BOOKDOWN, FORM_QUARTO, FORM_NUMBER_ONLY };

struct reference_data {
  char *label;
  int kind; // of the label found; of the prefix when none is
  int form;
  bool resolved;
  char *href; // the file of another document of the book that holds the label, else null
  char number[48];
};

// A caption's number; label is set when it came from bookdown's "(\#fig:x)",
// which the caption no longer holds.
struct caption_number_data {
  char *label;
  int kind;
  bool in_math; // bookdown's "(\#eq:x)", which the formula's text still holds
  char number[48];
};

struct label_entry {
  const char *label; // the document's own bytes or a caption's copy, alive with the tree
  size_t len;
  int kind;
  size_t order; // place in the document, which decides between equal names
  char number[48];
};

struct label_table {
  cmark_mem *mem;
  label_entry *entries;
  size_t count;
  size_t capacity;
  // Open addressing over the names (each slot the index of the first entry
  // of its name, plus one), or null: the entries are then sorted.
  size_t *index;
  size_t index_size;
};

// What the bridge sets for the next parse of a book's document (see
// set_book_context); the parse takes it and leaves none.
static int book_chapter = 0;
static const book_label *book_labels = nullptr;
static size_t book_label_count = 0;
static bool book_collect = false;

// The labels the last parse kept when asked to: copies, in plain malloc's
// memory, alive until the next parse that keeps them.
struct kept_entry {
  char *label;
  int kind;
  char number[48];
};
static kept_entry *kept = nullptr;
static size_t kept_count = 0;

void set_book_context(int chapter, const book_label *labels, size_t count, bool collect) {
  book_chapter = chapter > 0 ? chapter : 0;
  book_labels = count ? labels : nullptr;
  book_label_count = labels ? count : 0;
  book_collect = collect;
}

size_t kept_label_count() { return kept_count; }

const char *kept_label(size_t i, int *kind, const char **number) {
  *kind = kept[i].kind;
  *number = kept[i].number;
  return kept[i].label;
}

static void free_kept() {
  for (size_t i = 0; i < kept_count; i++)
    std::free(kept[i].label);
  std::free(kept);
  kept = nullptr;
  kept_count = 0;
}

// A label of another document, from labels sorted by their bytes.
static const book_label *find_book_label(std::string_view label) {
  size_t low = 0, high = book_label_count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (std::string_view(book_labels[mid].label, book_labels[mid].len) < label)
      low = mid + 1;
    else
      high = mid;
  }
  if (low < book_label_count &&
      std::string_view(book_labels[low].label, book_labels[low].len) == label)
    return &book_labels[low];
  return nullptr;
}

// The number of the n-th figure, table or equation: "n", or "c.n" in
// chapter c of a book.
static void format_number(char *field, size_t size, int n) {
  if (book_chapter > 0)
    std::snprintf(field, size, "%d.%d", book_chapter, n);
  else
    std::snprintf(field, size, "%d", n);
}

// Copies a number into a field of label_entry's size, cut as snprintf would
// cut it; a document with many headings copies one per heading.
static void copy_number(char *field, size_t size, const char *number) {
  size_t len = std::strlen(number);
  if (len >= size)
    len = size - 1;
  std::memcpy(field, number, len);
  field[len] = '\0';
}

static void add_label(label_table *table, const char *label, size_t len, int kind,
                      const char *number) {
  if (table->count == table->capacity) {
    size_t capacity = table->capacity ? 2 * table->capacity : 16;
    auto *grown = static_cast<label_entry *>(
        table->mem->realloc(table->entries, capacity * sizeof(label_entry)));
    if (!grown)
      return;
    table->entries = grown;
    table->capacity = capacity;
  }
  label_entry *entry = &table->entries[table->count++];
  entry->label = label;
  entry->len = len;
  entry->kind = kind;
  entry->order = table->count;
  copy_number(entry->number, sizeof entry->number, number);
}

static int compare_entries(const void *a, const void *b) {
  auto *x = static_cast<const label_entry *>(a);
  auto *y = static_cast<const label_entry *>(b);
  size_t n = x->len < y->len ? x->len : y->len;
  int c = std::memcmp(x->label, y->label, n);
  if (c != 0)
    return c;
  if (x->len != y->len)
    return x->len < y->len ? -1 : 1;
  return x->order < y->order ? -1 : x->order > y->order ? 1 : 0;
}

static size_t hash_label(std::string_view label) {
  size_t hash = 5381;
  for (char c : label)
    hash = hash * 33 + static_cast<unsigned char>(c);
  return hash;
}

// Makes the table ready for find_label once every label is in: a hash index
// of the first entry of each name (the entries stay in document order, where
// sorting thousands of section labels would cost more than all the lookups of
// a document), or, when a book keeps the labels or memory runs out, the
// entries sorted by name and place.
static void index_labels(label_table *table) {
  if (table->count == 0)
    return;
  if (!book_collect) {
    size_t size = 16;
    while (size < 2 * table->count)
      size *= 2;
    table->index = static_cast<size_t *>(table->mem->calloc(size, sizeof(size_t)));
    if (table->index) {
      table->index_size = size;
      for (size_t i = 0; i < table->count; i++) {
        std::string_view name(table->entries[i].label, table->entries[i].len);
        size_t slot = hash_label(name) & (size - 1);
        bool seen = false;
        while (table->index[slot] && !seen) {
          const label_entry &entry = table->entries[table->index[slot] - 1];
          seen = std::string_view(entry.label, entry.len) == name;
          slot = (slot + 1) & (size - 1);
        }
        if (!seen)
          table->index[slot] = i + 1;
      }
      return;
    }
  }
  if (table->count > 1)
    std::qsort(table->entries, table->count, sizeof(label_entry), compare_entries);
}

// The first label of that name in the document: equal names are sorted by
// their place.
static const label_entry *find_label(const label_table *table, std::string_view label) {
  if (table->index) {
    size_t mask = table->index_size - 1;
    for (size_t slot = hash_label(label) & mask; table->index[slot]; slot = (slot + 1) & mask) {
      const label_entry &entry = table->entries[table->index[slot] - 1];
      if (std::string_view(entry.label, entry.len) == label)
        return &entry;
    }
    return nullptr;
  }
  size_t low = 0, high = table->count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    const label_entry &entry = table->entries[mid];
    std::string_view name(entry.label, entry.len);
    if (name < label)
      low = mid + 1;
    else
      high = mid;
  }
  if (low < table->count &&
      std::string_view(table->entries[low].label, table->entries[low].len) == label)
    return &table->entries[low];
  return nullptr;
}

static bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':' || c == '.';
}

static bool is_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// The engine ends a text node at every character that may start markup
// ("\", "[", "_" and others), so "\@ref(fig:x)" or "(\#fig:x)" stand in
// several text nodes: the run of text siblings from first on becomes one.
static void merge_text_run(cmark_node *first) {
  cmark_node *next = first->next;
  if (!next || next->type != CMARK_NODE_TEXT)
    return;
  cmark_mem *mem = cmark_node_mem(first);
  cmark_strbuf joined;
  cmark_strbuf_init(mem, &joined, 0);
  std::string_view own = literal_of(first);
  cmark_strbuf_put(&joined, reinterpret_cast<const unsigned char *>(own.data()),
                   static_cast<bufsize_t>(own.size()));
  while (next && next->type == CMARK_NODE_TEXT) {
    std::string_view part = literal_of(next);
    cmark_strbuf_put(&joined, reinterpret_cast<const unsigned char *>(part.data()),
                     static_cast<bufsize_t>(part.size()));
    first->end_line = next->end_line;
    first->end_column = next->end_column;
    cmark_node *gone = next;
    next = next->next;
    cmark_node_free(gone);
  }
  cmark_node_set_literal(first, cmark_strbuf_cstr(&joined));
  cmark_strbuf_free(&joined);
}

static bool run_holds_at(cmark_node *first) {
  for (cmark_node *node = first; node && node->type == CMARK_NODE_TEXT; node = node->next)
    if (literal_of(node).find('@') != std::string_view::npos)
      return true;
  return false;
}

// bookdown's "(#fig:x)" (the escape has taken the backslash) at the start of
// a caption's first text: the label, taken off the text with the blanks
// after it; empty when there is none.
static char *take_bookdown_label(cmark_node *first, const char *type) {
  if (!first || first->type != CMARK_NODE_TEXT)
    return nullptr;
  merge_text_run(first);
  std::string_view text = literal_of(first);
  size_t type_len = std::strlen(type);
  if (text.size() < 3 + type_len || text.substr(0, 2) != "(#" || text.substr(2, type_len) != type ||
      text[2 + type_len] != ':')
    return nullptr;
  size_t close = text.find(')');
  if (close == std::string_view::npos)
    return nullptr;
  std::string_view label = text.substr(2, close - 2);
  if (label.size() <= type_len + 1 || !is_latex_label(label))
    return nullptr;
  char *copy = copy_text(cmark_node_mem(first), label.data(), label.size());
  if (!copy)
    return nullptr;
  size_t rest = close + 1;
  while (rest < text.size() && is_blank(text[rest]))
    rest++;
  set_literal(first, text.substr(rest));
  return copy;
}

// A number node of kind, holding label (which it frees with itself); null,
// with label freed, when memory runs out.
static cmark_node *new_number(cmark_syntax_extension *self, cmark_mem *mem, int kind,
                              const char *number, char *label) {
  cmark_node *node = cmark_node_new_with_mem_and_ext(caption_number_type, mem, self);
  auto *data = static_cast<caption_number_data *>(mem->calloc(1, sizeof(caption_number_data)));
  if (!node || !data) {
    if (node)
      cmark_node_free(node);
    mem->free(data);
    mem->free(label);
    return nullptr;
  }
  data->label = label;
  data->kind = kind;
  std::snprintf(data->number, sizeof data->number, "%s", number);
  node->as.opaque = data;
  return node;
}

// Puts a caption number node before the caption's first inline (or as its
// only one), which holds the label when it came from the caption's text;
// returns that label while the node holds it, else null.
static const char *put_caption_number(cmark_syntax_extension *self, cmark_node *parent, int kind,
                                      const char *number, char *label) {
  cmark_node *node = new_number(self, cmark_node_mem(parent), kind, number, label);
  if (!node)
    return nullptr;
  node->start_line = node->end_line = parent->start_line;
  if (!cmark_node_prepend_child(parent, node)) {
    cmark_node_free(node);
    return nullptr;
  }
  return label;
}

// Quarto's "{#eq-x}" in the text right after display math: the label, taken
// off the text; null when there is none.
static char *take_equation_label(cmark_node *math) {
  cmark_node *text = math->next;
  if (!text || text->type != CMARK_NODE_TEXT)
    return nullptr;
  merge_text_run(text);
  std::string_view literal = literal_of(text);
  size_t at = 0;
  while (at < literal.size() && is_blank(literal[at]))
    at++;
  if (literal.substr(at, 5) != "{#eq-")
    return nullptr;
  size_t end = at + 2;
  while (end < literal.size() && is_label_char(literal[end]))
    end++;
  if (end == at + 5 || end == literal.size() || literal[end] != '}')
    return nullptr;
  std::string_view label = literal.substr(at + 2, end - at - 2);
  char *copy = copy_text(cmark_node_mem(text), label.data(), label.size());
  if (!copy)
    return nullptr;
  if (end + 1 == literal.size())
    cmark_node_free(text);
  else
    set_literal(text, literal.substr(end + 1));
  return copy;
}

bool next_equation_label(std::string_view text, size_t at, size_t *start, size_t *end,
                         std::string_view *label) {
  for (size_t i = text.find("(\\#eq:", at); i != std::string_view::npos;
       i = text.find("(\\#eq:", i + 1)) {
    size_t close = i + 6;
    while (close < text.size() && is_label_char(text[close]))
      close++;
    if (close == i + 6 || close == text.size() || text[close] != ')')
      continue;
    *start = i;
    *end = close + 1;
    *label = text.substr(i + 3, close - i - 3);
    return true;
  }
  return false;
}

// An equation's number after its math, holding its label.
static const char *put_equation_number(cmark_syntax_extension *self, cmark_node *math,
                                       const char *number, char *label, bool in_math) {
  cmark_node *node = new_number(self, cmark_node_mem(math), KIND_EQUATION, number, label);
  if (!node)
    return nullptr;
  static_cast<caption_number_data *>(node->as.opaque)->in_math = in_math;
  node->start_line = node->end_line = math->end_line;
  if (!cmark_node_insert_after(math, node)) {
    cmark_node_free(node);
    return nullptr;
  }
  return label;
}

// The first bookdown label in display math, copied; null when there is none.
static char *copy_math_label(cmark_node *math) {
  size_t start, end;
  std::string_view label;
  if (!next_equation_label(literal_of(math), 0, &start, &end, &label))
    return nullptr;
  return copy_text(cmark_node_mem(math), label.data(), label.size());
}

// The numbers of an environment's bookdown labels are its children, which
// its extension's node type does not declare: they are linked by hand.
static void append_number(cmark_node *env, cmark_node *number) {
  number->parent = env;
  number->prev = env->last_child;
  number->next = nullptr;
  if (env->last_child)
    env->last_child->next = number;
  else
    env->first_child = number;
  env->last_child = number;
}

// The numbers of an environment's labels: a block's children, or the
// inlines after a formula in a paragraph.
static void number_environment(cmark_syntax_extension *self, cmark_node *env, int *equations,
                               label_table *table) {
  cmark_node *after = env;
  std::string_view text = literal_of(env);
  size_t start, end = 0;
  std::string_view label;
  char number[48];
  while (next_equation_label(text, end, &start, &end, &label)) {
    char *copy = copy_text(cmark_node_mem(env), label.data(), label.size());
    if (!copy)
      return;
    format_number(number, sizeof number, ++*equations);
    cmark_node *node = new_number(self, cmark_node_mem(env), KIND_EQUATION, number, copy);
    if (!node)
      return;
    static_cast<caption_number_data *>(node->as.opaque)->in_math = true;
    node->start_line = node->end_line = env->start_line;
    if (is_block(env)) {
      append_number(env, node);
    } else {
      link_after(after, node);
      after = node;
    }
    add_label(table, copy, std::strlen(copy), KIND_EQUATION, number);
  }
}

// The bytes of word (eight of text) that are dollars, each as its top bit:
// a byte of word ^ dollars is zero when 0x7f added to its low seven bits
// leaves its top bit clear and its own top bit is clear too.
static uint64_t dollar_bytes(uint64_t word) {
  constexpr uint64_t dollars = 0x2424242424242424, low = 0x7f7f7f7f7f7f7f7f;
  uint64_t x = word ^ dollars;
  return ~(((x & low) + low) | x | low);
}

// Whether text holds "$$". memchr finds a lone dollar fast; from one on, a
// stretch is looked at eight pairs of bytes at a time, so that inline math
// does not stop memchr at every dollar. Byte i of the word read at q
// and byte i of the one read at q + 1 are text[q + i] and text[q + i + 1]
// on any byte order.
static bool holds_dollar_pair(std::string_view text) {
  constexpr size_t stretch = 256;
  const char *data = text.data();
  size_t size = text.size(), p = 0;
  for (;;) {
    const void *found = p < size ? std::memchr(data + p, '$', size - p) : nullptr;
    if (found == nullptr)
      return false;
    p = static_cast<size_t>(static_cast<const char *>(found) - data);
    size_t stop = size - p > stretch ? p + stretch : size;
    for (; p < stop && p + 9 <= size; p += 8) {
      uint64_t here, next;
      std::memcpy(&here, data + p, 8);
      std::memcpy(&next, data + p + 1, 8);
      if (dollar_bytes(here) & dollar_bytes(next))
        return true;
    }
    if (p + 9 > size) {
      for (; p + 1 < size; p++)
        if (data[p] == '$' && data[p + 1] == '$')
          return true;
      return false;
    }
  }
}

// Whether a paragraph's inline content may hold display math or a math
// environment, and so an equation label: its source holds "$$" or "\\begin".
// One without source text is looked at.
static bool may_hold_display_math(cmark_node *paragraph) {
  if (paragraph->content.size <= 0)
    return true;
  // string_view's find looks for the first byte with memchr, which is many
  // times as fast as memmem on such short needles; a paragraph of inline
  // math stops memchr at every dollar, so two in a row are looked for
  // eight bytes at a time instead.
  std::string_view source(reinterpret_cast<const char *>(paragraph->content.ptr),
                          static_cast<size_t>(paragraph->content.size));
  return holds_dollar_pair(source) || source.find("\\begin") != std::string_view::npos;
}

// The numbers given so far, from the start of the document.
struct label_counts {
  int figures = 0, tables = 0, equations = 0;
  int sections[7] = {0};
};

// Whether number_block may number the block: a heading, a paragraph that is no
// figure and may hold display math, a math environment, a figure, a table
// with a caption.
static bool may_number(cmark_node *node) {
  if (node->type == CMARK_NODE_HEADING)
    return true;
  if (node->type == CMARK_NODE_PARAGRAPH && !is_figure(node) && may_hold_display_math(node))
    return true;
  return is_math_environment(node) || is_figure(node) || table_caption_of(node) != nullptr;
}

// Numbers what the block labels, in document order, and puts its labels in the table.
static void number_block(cmark_syntax_extension *self, cmark_node *node, label_counts *count,
                         label_table *table) {
  char number[48];
  if (node->type == CMARK_NODE_HEADING) {
    const char *id = heading_id(node);
    if (!id || heading_unnumbered(node))
      return;
    int level = node->as.heading.level;
    if (level < 1 || level > 6)
      return;
    count->sections[level]++;
    for (int deeper = level + 1; deeper <= 6; deeper++)
      count->sections[deeper] = 0;
    // "1.2.3", written without a formatted print per level.
    char whole[6 * 12];
    size_t at = 0;
    for (int i = 1; i <= level; i++) {
      if (i > 1)
        whole[at++] = '.';
      char digits[12];
      int n = 0;
      unsigned value = static_cast<unsigned>(count->sections[i]);
      do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value > 0);
      while (n > 0)
        whole[at++] = digits[--n];
    }
    whole[at] = '\0';
    copy_number(number, sizeof number, whole);
    add_label(table, id, std::strlen(id), KIND_SECTION, number);
  } else if (node->type == CMARK_NODE_PARAGRAPH && !is_figure(node) &&
             may_hold_display_math(node)) {
    for (cmark_node *child = node->first_child; child; child = child->next) {
      if (is_math_environment(child)) {
        number_environment(self, child, &count->equations, table);
        continue;
      }
      if (!is_display_math(child))
        continue;
      char *label = take_equation_label(child);
      bool in_math = !label;
      if (in_math)
        label = copy_math_label(child);
      if (!label)
        continue;
      format_number(number, sizeof number, ++count->equations);
      if (const char *kept = put_equation_number(self, child, number, label, in_math))
        add_label(table, kept, std::strlen(kept), KIND_EQUATION, number);
    }
  } else if (is_math_environment(node)) {
    if (!node->first_child)
      number_environment(self, node, &count->equations, table);
  } else if (is_figure(node)) {
    format_number(number, sizeof number, ++count->figures);
    cmark_node *image = node->first_child;
    char *label = take_bookdown_label(image->first_child, "fig");
    std::string_view id = figure_id(node);
    if (!id.empty())
      add_label(table, id.data(), id.size(), KIND_FIGURE, number);
    if (const char *kept = put_caption_number(self, image, KIND_FIGURE, number, label))
      add_label(table, kept, std::strlen(kept), KIND_FIGURE, number);
  } else if (cmark_node *caption = table_caption_of(node)) {
    format_number(number, sizeof number, ++count->tables);
    char *label = take_bookdown_label(caption->first_child, "tab");
    const char *id = table_caption_id(caption);
    if (id)
      add_label(table, id, std::strlen(id), KIND_TABLE, number);
    if (const char *kept = put_caption_number(self, caption, KIND_TABLE, number, label))
      add_label(table, kept, std::strlen(kept), KIND_TABLE, number);
  }
}

// Numbers the blocks in document order: with listed, the block_count blocks
// of blocks, which may_number took in that order; else those of a walk.
static void number_labels(cmark_syntax_extension *self, cmark_node *root, label_table *table,
                          bool listed, cmark_node *const *blocks, size_t block_count) {
  label_counts count;
  // A book's chapter opens with its level-one heading, which takes its number.
  if (book_chapter > 0)
    count.sections[1] = book_chapter - 1;
  if (listed) {
    for (size_t i = 0; i < block_count; i++)
      number_block(self, blocks[i], &count, table);
  } else {
    bool moved_text = blocks_under_inlines(root);
    for (cmark_node *node = root; node;
         node = moved_text ? next_block_or_moved_text(node, root) : next_block(node, root, false))
      number_block(self, node, &count, table);
  }
  index_labels(table);
}

static int prefix_kind(std::string_view label) {
  if (label.substr(0, 4) == "fig-")
    return KIND_FIGURE;
  if (label.substr(0, 4) == "tbl-")
    return KIND_TABLE;
  if (label.substr(0, 4) == "sec-")
    return KIND_SECTION;
  if (label.substr(0, 3) == "eq-")
    return KIND_EQUATION;
  return -1;
}

struct found_reference {
  size_t start, end; // the bytes the reference replaces
  std::string_view label;
  int form;
  int kind;
};

// The first reference in text from at on.
static bool next_reference(std::string_view text, size_t at, found_reference *found) {
  for (size_t i = text.find('@', at); i != std::string_view::npos; i = text.find('@', i + 1)) {
    if (text.substr(i, 5) == "@ref(") {
      size_t close = i + 5;
      while (close < text.size() && is_label_char(text[close]))
        close++;
      if (close == i + 5 || close == text.size() || text[close] != ')')
        continue;
      std::string_view label = text.substr(i + 5, close - i - 5);
      *found = {i, close + 1, label, FORM_BOOKDOWN, -1};
      return true;
    }
    if (i > 0 && (is_alnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '@'))
      continue;
    size_t end = i + 1;
    while (end < text.size() && is_label_char(text[end]))
      end++;
    while (end > i + 1 && (text[end - 1] == '.' || text[end - 1] == ':'))
      end--;
    std::string_view label = text.substr(i + 1, end - i - 1);
    int kind = prefix_kind(label);
    if (kind < 0 || label.size() <= (kind == KIND_EQUATION ? 3u : 4u))
      continue;
    if (i >= 2 && text.substr(i - 2, 2) == "[-" && end < text.size() && text[end] == ']') {
      *found = {i - 2, end + 1, label, FORM_NUMBER_ONLY, kind};
      return true;
    }
    *found = {i, end, label, FORM_QUARTO, kind};
    return true;
  }
  return false;
}

// Whether the last walk made a reference that found nothing; the render
// looks for their labels only then.
static bool made_unresolved = false;

bool unresolved_references_made() { return made_unresolved; }

// Whether a block's inline content may hold a reference: its source holds
// "@", an entity (which may be one) or a text reference's "(ref:". A block
// without source text is walked.
static bool may_hold_references(cmark_node *block) {
  if (block->content.size <= 0)
    return true;
  std::string_view source(reinterpret_cast<const char *>(block->content.ptr),
                          static_cast<size_t>(block->content.size));
  return source.find('@') != std::string_view::npos || source.find('&') != std::string_view::npos ||
         source.find("(ref:") != std::string_view::npos;
}

static cmark_node *new_reference(cmark_syntax_extension *self, cmark_node *text,
                                 const found_reference &found, const label_table *table) {
  cmark_mem *mem = cmark_node_mem(text);
  cmark_node *node = cmark_node_new_with_mem_and_ext(reference_type, mem, self);
  auto *data = static_cast<reference_data *>(mem->calloc(1, sizeof(reference_data)));
  char *label = copy_text(mem, found.label.data(), found.label.size());
  if (!node || !data || !label) {
    if (node)
      cmark_node_free(node);
    mem->free(data);
    mem->free(label);
    return nullptr;
  }
  data->label = label;
  data->form = found.form;
  data->kind = found.kind < 0 ? KIND_FIGURE : found.kind;
  if (const label_entry *entry = find_label(table, found.label)) {
    data->resolved = true;
    data->kind = entry->kind;
    std::snprintf(data->number, sizeof data->number, "%s", entry->number);
  } else if (const book_label *other = find_book_label(found.label)) {
    data->href = copy_text(mem, other->href, std::strlen(other->href));
    if (!data->href) {
      cmark_node_free(node);
      mem->free(data);
      mem->free(label);
      return nullptr;
    }
    data->resolved = true;
    data->kind = other->kind;
    std::snprintf(data->number, sizeof data->number, "%s", other->number);
  } else {
    made_unresolved = true;
  }
  node->as.opaque = data;
  node->start_line = node->end_line = text->start_line;
  return node;
}

// Replaces the references in a text node by reference nodes, with the text
// between them in text nodes, in one pass over a copy of its text; returns
// the last node it leaves.
static cmark_node *replace_references(cmark_syntax_extension *self, cmark_node *text,
                                      const label_table *table) {
  found_reference found;
  if (!next_reference(literal_of(text), 0, &found))
    return text;
  return split_text_node(
      text, found,
      [](std::string_view whole, size_t at, found_reference *next) {
        return next_reference(whole, at, next);
      },
      [&](std::string_view, const found_reference &piece) {
        return new_reference(self, text, piece, table);
      },
      [](cmark_node *prev, cmark_node *node) { return cmark_node_insert_after(prev, node) != 0; });
}

// Text below such a node holds no references: a link, whose text cannot hold
// another, or the description of an image that is not a figure, which is
// written as its alt text.
static bool blocks_references(cmark_node *node) {
  return node->type == CMARK_NODE_LINK ||
         (node->type == CMARK_NODE_IMAGE && !(node->parent && is_figure(node->parent)));
}

// bookdown's text references: a paragraph "(ref:name) text" defines the
// text, which stands for "(ref:name)" wherever a text holds it (captions
// most often); the defining paragraph is not written.
struct text_reference {
  std::string_view name; // the merged text's bytes, alive while its paragraph is
  size_t order;
  cmark_node *paragraph;
  size_t nodes; // the inlines a copy of its text makes
};

// Copies of texts, in nodes, that one document may make: a long text used
// thousands of times would otherwise make a small input a huge tree. The
// uses beyond it stay as they are written.
constexpr size_t kTextReferenceBudget = size_t(1) << 18;

static bool is_reference_name_char(char c) { return is_label_char(c) || c == '/'; }

// "(ref:name)" at text[at]: the name, and the end of those bytes.
static bool text_reference_at(std::string_view text, size_t at, std::string_view *name,
                              size_t *end) {
  if (text.substr(at, 5) != "(ref:")
    return false;
  size_t close = at + 5;
  while (close < text.size() && is_reference_name_char(text[close]))
    close++;
  if (close == at + 5 || close == text.size() || text[close] != ')')
    return false;
  *name = text.substr(at + 5, close - at - 5);
  *end = close + 1;
  return true;
}

static int compare_text_references(const void *a, const void *b) {
  auto *x = static_cast<const text_reference *>(a);
  auto *y = static_cast<const text_reference *>(b);
  if (x->name != y->name)
    return x->name < y->name ? -1 : 1;
  return x->order < y->order ? -1 : x->order > y->order ? 1 : 0;
}

// The first definition of name, the table sorted by name and place.
static const text_reference *find_text_reference(const text_reference *refs, size_t count,
                                                 std::string_view name) {
  size_t low = 0, high = count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (refs[mid].name < name)
      low = mid + 1;
    else
      high = mid;
  }
  return low < count && refs[low].name == name ? &refs[low] : nullptr;
}

// Whether a paragraph's first text may start with "(ref:": its source holds
// "(ref" (with the parenthesis escaped or not) or an entity, which may write
// any of those bytes. One without source text is looked at.
static bool may_define_text_reference(cmark_node *paragraph) {
  if (paragraph->content.size <= 0)
    return true;
  std::string_view source(reinterpret_cast<const char *>(paragraph->content.ptr),
                          static_cast<size_t>(paragraph->content.size));
  return source.find("(ref") != std::string_view::npos ||
         source.find('&') != std::string_view::npos;
}

// The definitions, taken out of the tree with their "(ref:name) " (the
// paragraphs are freed by the caller); null with *count 0 when there are none.
// With figures, the walk makes the figures too, each block before it is read.
// With numbered and looked_up, it also lists the other blocks that
// may_number takes and those whose inline content may hold references, for
// the later steps when no definition changes the text; looked_up is lost on
// the way down to moved footnote text, where a block may stand in a link.
static text_reference *take_text_references(cmark_node *root, size_t *count, bool figures,
                                            block_list *numbered, block_list *looked_up) {
  cmark_mem *mem = cmark_node_mem(root);
  text_reference *refs = nullptr;
  size_t capacity = 0;
  *count = 0;
  bool every_node = blocks_under_inlines(root);
  for (cmark_node *node = root; node;) {
    if (figures)
      claim_figure(node);
    cmark_node *first = node->type == CMARK_NODE_PARAGRAPH && may_define_text_reference(node)
                            ? node->first_child
                            : nullptr;
    std::string_view name;
    size_t end = 0;
    bool defines = false;
    if (first && first->type == CMARK_NODE_TEXT && !is_figure(node) &&
        literal_of(first).substr(0, 5) == "(ref:") {
      merge_text_run(first);
      std::string_view text = literal_of(first);
      defines = text_reference_at(text, 0, &name, &end) &&
                (end == text.size() ? first->next != nullptr : is_blank(text[end]));
    }
    if (!defines) {
      if (numbered && may_number(node))
        numbered->add(mem, node);
      if (looked_up) {
        if (node->flags & moved_text_flag)
          looked_up->lost = true;
        else if (node->first_child && is_block(node) && holds_inlines(node) &&
                 may_hold_references(node))
          looked_up->add(mem, node);
      }
      node = next_block(node, root, every_node);
      continue;
    }
    if (*count == capacity) {
      size_t grown_capacity = capacity ? 2 * capacity : 8;
      auto *grown = static_cast<text_reference *>(
          mem->realloc(refs, grown_capacity * sizeof(text_reference)));
      if (!grown) {
        if (numbered)
          numbered->lost = looked_up->lost = true;
        break;
      }
      refs = grown;
      capacity = grown_capacity;
    }
    std::string_view text = literal_of(first);
    size_t rest = end;
    while (rest < text.size() && is_blank(text[rest]))
      rest++;
    char *kept = copy_text(mem, text.data(), text.size());
    if (!kept) {
      if (numbered)
        numbered->lost = looked_up->lost = true;
      break;
    }
    cmark_node *after = next_node(node, root, false);
    cmark_node_unlink(node);
    size_t nodes = 0;
    for (cmark_node *part = node->first_child; part; part = next_node(part, node))
      nodes++;
    refs[*count] = {std::string_view(kept + 5, name.size()), *count, node, nodes + 1};
    ++*count;
    if (rest == text.size())
      cmark_node_free(first);
    else
      set_literal(first, text.substr(rest));
    // The copy lives in the paragraph's user data until the caller frees it.
    node->user_data = kept;
    node = after;
  }
  if (*count > 1)
    std::qsort(refs, *count, sizeof(text_reference), compare_text_references);
  return refs;
}

// Links node as the last child of parent, or before next when next is set;
// by hand, since table cells refuse foreign inlines through the API.
static void link_copy(cmark_node *parent, cmark_node *next, cmark_node *node) {
  node->parent = parent;
  node->next = next;
  node->prev = next ? next->prev : parent->last_child;
  if (node->prev)
    node->prev->next = node;
  else
    parent->first_child = node;
  if (next)
    next->prev = node;
  else
    parent->last_child = node;
}

// Copies the inlines from first on into parent, before next (or at its end).
// The engine's own inlines and formulas are copied; of another extension's
// node only its children are.
static void copy_inlines(cmark_node *first, cmark_node *parent, cmark_node *next, int line,
                         int depth) {
  if (depth > 64)
    return;
  cmark_mem *mem = cmark_node_mem(parent);
  for (cmark_node *from = first; from; from = from->next) {
    cmark_node *copy = nullptr;
    bool children = false;
    switch (from->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE: {
      std::string_view literal = literal_of(from);
      char *text = copy_text(mem, literal.data(), literal.size());
      if (!text)
        return;
      copy = cmark_node_new_with_mem(static_cast<cmark_node_type>(from->type), mem);
      if (copy)
        cmark_node_set_literal(copy, text);
      mem->free(text);
      break;
    }
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      copy = cmark_node_new_with_mem(static_cast<cmark_node_type>(from->type), mem);
      break;
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
      copy = cmark_node_new_with_mem(static_cast<cmark_node_type>(from->type), mem);
      children = true;
      break;
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE:
      copy = cmark_node_new_with_mem(static_cast<cmark_node_type>(from->type), mem);
      if (copy) {
        cmark_node_set_url(copy, cmark_node_get_url(from));
        cmark_node_set_title(copy, cmark_node_get_title(from));
      }
      children = true;
      break;
    default:
      copy = copy_formula(from);
      if (!copy && from->type != CMARK_NODE_TEXT) {
        bool in_link = false;
        for (cmark_node *up = parent; up && !is_block(up); up = up->parent)
          in_link = in_link || up->type == CMARK_NODE_LINK || up->type == CMARK_NODE_IMAGE;
        copy = copy_citation(from, in_link);
      }
      if (!copy) {
        copy_inlines(from->first_child, parent, next, line, depth + 1);
        continue;
      }
    }
    if (!copy)
      return;
    copy->start_line = copy->end_line = line;
    link_copy(parent, next, copy);
    if (children)
      copy_inlines(from->first_child, copy, nullptr, line, depth + 1);
  }
}

// Puts each defined text in place of its "(ref:name)" in text, with the text
// between them in text nodes; false when text holds none, else text may be
// gone. The copies are not read again, so a text that names itself ends.
static bool replace_text_references(cmark_node *text, const text_reference *refs, size_t count,
                                    size_t *budget) {
  std::string_view own = literal_of(text);
  if (own.find("(ref:") == std::string_view::npos)
    return false;
  cmark_mem *mem = cmark_node_mem(text);
  char *copy = copy_text(mem, own.data(), own.size());
  if (!copy)
    return false;
  std::string_view whole(copy, own.size());
  cmark_node *parent = text->parent;
  cmark_node *next = text->next;
  size_t first = std::string_view::npos, done = 0;
  for (size_t at = whole.find("(ref:"); at != std::string_view::npos;
       at = whole.find("(ref:", at)) {
    std::string_view name;
    size_t end;
    const text_reference *ref = text_reference_at(whole, at, &name, &end)
                                    ? find_text_reference(refs, count, name)
                                    : nullptr;
    if (!ref || ref->nodes > *budget) {
      at++;
      continue;
    }
    *budget -= ref->nodes;
    if (first == std::string_view::npos) {
      first = at;
    } else if (at > done) {
      cmark_node *between = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
      if (!between)
        break;
      set_literal(between, whole.substr(done, at - done));
      between->start_line = between->end_line = text->start_line;
      link_copy(parent, next, between);
    }
    copy_inlines(ref->paragraph->first_child, parent, next, text->start_line, 0);
    done = at = end;
  }
  if (first == std::string_view::npos) {
    mem->free(copy);
    return false;
  }
  if (done < whole.size()) {
    cmark_node *rest = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
    if (rest) {
      set_literal(rest, whole.substr(done));
      rest->start_line = rest->end_line = text->start_line;
      link_copy(parent, next, rest);
    }
  }
  if (first == 0)
    cmark_node_free(text);
  else
    set_literal(text, whole.substr(0, first));
  mem->free(copy);
  return true;
}

static void put_text_references(cmark_node *root, const text_reference *refs, size_t count) {
  size_t budget = kTextReferenceBudget;
  for (cmark_node *node = root; node;) {
    bool enter = true;
    if (node->type == CMARK_NODE_TEXT) {
      if (!(node->prev && node->prev->type == CMARK_NODE_TEXT)) {
        bool holds = false;
        for (cmark_node *part = node; part && part->type == CMARK_NODE_TEXT; part = part->next)
          holds = holds || literal_of(part).find("(ref:") != std::string_view::npos;
        if (holds)
          merge_text_run(node);
      }
      cmark_node *parent = node->parent;
      cmark_node *next = node->next;
      if (replace_text_references(node, refs, count, &budget)) {
        // The walk goes on after what took the text's place.
        if (next) {
          node = next;
          continue;
        }
        node = parent;
        enter = false;
      }
    }
    node = next_node(node, root, enter);
  }
}

// Puts references in place of the "@" and "\\@ref" texts under root (a
// block, or the document), with the labels of table. Blocks whose source
// holds none are stepped over whole, unless every_node. A walk in document
// order that counts the links and images it is inside, so that no text looks
// up its ancestors (deep nesting would make that quadratic). A replacement
// stays among the text's siblings, where the walk goes on from the node it
// returns.
static void look_up_references(cmark_syntax_extension *self, cmark_node *root,
                               const label_table *table, bool every_node) {
  int blocked = 0;
  for (cmark_node *node = root; node;) {
    if (node->type == CMARK_NODE_TEXT && blocked == 0) {
      if (!(node->prev && node->prev->type == CMARK_NODE_TEXT) && run_holds_at(node))
        merge_text_run(node);
      if (literal_of(node).find('@') != std::string_view::npos)
        node = replace_references(self, node, table);
    }
    if (node->first_child &&
        (every_node || !is_block(node) || !holds_inlines(node) || may_hold_references(node))) {
      blocked += blocks_references(node);
      node = node->first_child;
      continue;
    }
    while (node != root && !node->next) {
      node = node->parent;
      blocked -= blocks_references(node);
    }
    node = node == root ? nullptr : node->next;
  }
}

static cmark_node *postprocess(cmark_syntax_extension *self, cmark_parser *parser,
                               cmark_node *root) {
  size_t text_count = 0;
  // The blocks to number and those to look references up in are listed by
  // the first walk, unless blocks hang under inline nodes, which the later
  // steps' walks find their own way to.
  block_list numbered, looked_up;
  bool every_node = blocks_under_inlines(root);
  text_reference *texts =
      take_text_references(root, &text_count, figures_made_by_crossrefs(parser),
                           every_node ? nullptr : &numbered, every_node ? nullptr : &looked_up);
  if (text_count > 0)
    put_text_references(root, texts, text_count);
  for (size_t i = 0; i < text_count; i++) {
    cmark_mem *mem = cmark_node_mem(root);
    mem->free(texts[i].paragraph->user_data);
    texts[i].paragraph->user_data = nullptr;
    cmark_node_free(texts[i].paragraph);
  }
  cmark_node_mem(root)->free(texts);
  label_table table = {cmark_node_mem(root), nullptr, 0, 0, nullptr, 0};
  made_unresolved = false;
  // Text put in place of a text reference may hold display math that the
  // paragraph's source does not show: then the numbering walks the blocks.
  bool listed = !every_node && !numbered.lost && text_count == 0;
  number_labels(self, root, &table, listed, numbered.items, numbered.count);
  cmark_node_mem(root)->free(numbered.items);
  if (book_collect) {
    free_kept();
    if (table.count)
      kept = static_cast<kept_entry *>(std::calloc(table.count, sizeof(kept_entry)));
    for (size_t i = 0; kept && i < table.count; i++) {
      const label_entry &entry = table.entries[i];
      char *copy = static_cast<char *>(std::malloc(entry.len + 1));
      if (!copy)
        break;
      std::memcpy(copy, entry.label, entry.len);
      copy[entry.len] = '\0';
      kept[i].label = copy;
      kept[i].kind = entry.kind;
      copy_number(kept[i].number, sizeof kept[i].number, entry.number);
      kept_count = i + 1;
    }
  }
  if (listed && !looked_up.lost) {
    for (size_t i = 0; i < looked_up.count; i++)
      look_up_references(self, looked_up.items[i], &table, false);
  } else {
    look_up_references(self, root, &table, every_node);
  }
  cmark_node_mem(root)->free(looked_up.items);
  table.mem->free(table.entries);
  table.mem->free(table.index);
  set_book_context(0, nullptr, 0, false);
  return root;
}

static caption_number_data *caption_number_of(cmark_node *node);

const char *equation_label_after(cmark_node *math) {
  cmark_node *next = math->next;
  caption_number_data *number = next ? caption_number_of(next) : nullptr;
  return number && number->kind == KIND_EQUATION ? number->label : nullptr;
}

bool equation_labels_in_math(cmark_node *math) {
  caption_number_data *number = nullptr;
  if (is_math_environment(math) && is_block(math))
    number = math->first_child ? caption_number_of(math->first_child) : nullptr;
  else if (is_display_math(math) || is_math_environment(math))
    number = math->next ? caption_number_of(math->next) : nullptr;
  return number && number->kind == KIND_EQUATION && number->in_math;
}

const char *unresolved_reference_label(cmark_node *node) {
  if (node->type != reference_type || !node->as.opaque)
    return nullptr;
  auto *data = static_cast<reference_data *>(node->as.opaque);
  return data->resolved ? nullptr : data->label;
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  if (node->type == reference_type)
    return "crossref";
  if (node->type == caption_number_type)
    return "caption_number";
  return "<unknown>";
}

static int can_contain(cmark_syntax_extension *, cmark_node *, cmark_node_type) { return 0; }

static reference_data *reference_of(cmark_node *node) {
  return node->type == reference_type ? static_cast<reference_data *>(node->as.opaque) : nullptr;
}

static caption_number_data *caption_number_of(cmark_node *node) {
  return node->type == caption_number_type ? static_cast<caption_number_data *>(node->as.opaque)
                                           : nullptr;
}

static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  cmark_strbuf *html = renderer->html;
  caption_number_data *equation = caption_number_of(node);
  if (equation && equation->kind == KIND_EQUATION) {
    cmark_strbuf_puts(html, "<span class=\"equation-number\" id=\"");
    put_document_id(html, equation->label, std::strlen(equation->label), safe_output(options));
    cmark_strbuf_puts(html, "\">(");
    cmark_strbuf_puts(html, equation->number);
    cmark_strbuf_puts(html, ")</span>");
    return;
  }
  if (caption_number_data *number = caption_number_of(node)) {
    // A label from the caption's text has no element of its own to name:
    // the number is its anchor.
    if (number->label) {
      cmark_strbuf_puts(html, "<span id=\"");
      put_document_id(html, number->label, std::strlen(number->label), safe_output(options));
      cmark_strbuf_puts(html, "\">");
    }
    cmark_strbuf_puts(html, kind_words[number->kind]);
    cmark_strbuf_putc(html, ' ');
    cmark_strbuf_puts(html, number->number);
    cmark_strbuf_puts(html, ":");
    if (number->label)
      cmark_strbuf_puts(html, "</span>");
    cmark_strbuf_putc(html, ' ');
    return;
  }
  reference_data *data = reference_of(node);
  if (!data)
    return;
  if (!data->resolved) {
    cmark_strbuf_puts(html, "??");
    return;
  }
  cmark_strbuf_puts(html, "<a href=\"");
  if (data->href)
    html_escape(html, data->href, std::strlen(data->href));
  cmark_strbuf_putc(html, '#');
  if (safe_output(options))
    cmark_strbuf_puts(html, user_content_prefix);
  html_escape(html, data->label, std::strlen(data->label));
  cmark_strbuf_puts(html, "\">");
  if (data->form == FORM_QUARTO) {
    cmark_strbuf_puts(html, kind_words[data->kind]);
    cmark_strbuf_putc(html, ' ');
  }
  cmark_strbuf_puts(html, data->number);
  cmark_strbuf_puts(html, "</a>");
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  if (caption_number_data *number = caption_number_of(node)) {
    if (number->label && number->kind != KIND_EQUATION) {
      renderer->out(renderer, node, "\\label{", false, LITERAL);
      renderer->out(renderer, node, number->label, false, LITERAL);
      renderer->out(renderer, node, "}", false, LITERAL);
    }
    return;
  }
  reference_data *data = reference_of(node);
  if (!data)
    return;
  if (!data->resolved) {
    renderer->out(renderer, node, "??", false, LITERAL);
    return;
  }
  if (data->form == FORM_QUARTO) {
    renderer->out(renderer, node, kind_words[data->kind], false, LITERAL);
    renderer->out(renderer, node, "~", false, LITERAL);
  }
  // Another file of the book is not LaTeX's to number: its number as text.
  if (data->href) {
    renderer->out(renderer, node, data->number, false, NORMAL);
    return;
  }
  renderer->out(renderer, node, "\\ref{", false, LITERAL);
  renderer->out(renderer, node, data->label, false, LITERAL);
  renderer->out(renderer, node, "}", false, LITERAL);
}

static void commonmark_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                              cmark_event_type ev_type, int) {
  if (ev_type != CMARK_EVENT_ENTER)
    return;
  if (caption_number_data *number = caption_number_of(node)) {
    if (number->in_math)
      return;
    if (number->label && number->kind == KIND_EQUATION) {
      renderer->out(renderer, node, " {#", false, LITERAL);
      renderer->out(renderer, node, number->label, false, LITERAL);
      renderer->out(renderer, node, "}", false, LITERAL);
    } else if (number->label) {
      renderer->out(renderer, node, "(\\#", false, LITERAL);
      renderer->out(renderer, node, number->label, false, LITERAL);
      renderer->out(renderer, node, ") ", false, LITERAL);
    }
    return;
  }
  reference_data *data = reference_of(node);
  if (!data)
    return;
  const char *before = data->form == FORM_BOOKDOWN      ? "\\@ref("
                       : data->form == FORM_NUMBER_ONLY ? "[-@"
                                                        : "@";
  const char *after = data->form == FORM_BOOKDOWN ? ")" : data->form == FORM_NUMBER_ONLY ? "]" : "";
  renderer->out(renderer, node, before, false, LITERAL);
  renderer->out(renderer, node, data->label, false, LITERAL);
  renderer->out(renderer, node, after, false, LITERAL);
}

// Man pages and plain text: the reference as a reader reads it.
static void text_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int) {
  reference_data *data = reference_of(node);
  if (ev_type != CMARK_EVENT_ENTER || !data)
    return;
  if (!data->resolved) {
    renderer->out(renderer, node, "??", false, LITERAL);
    return;
  }
  if (data->form == FORM_QUARTO) {
    renderer->out(renderer, node, kind_words[data->kind], false, LITERAL);
    renderer->out(renderer, node, " ", false, LITERAL);
  }
  renderer->out(renderer, node, data->number, false, LITERAL);
}

static void opaque_free(cmark_syntax_extension *, cmark_mem *mem, cmark_node *node) {
  if (!node->as.opaque)
    return;
  if (reference_data *data = reference_of(node)) {
    mem->free(data->label);
    mem->free(data->href);
    mem->free(data);
  } else if (caption_number_data *number = caption_number_of(node)) {
    mem->free(number->label);
    mem->free(number);
  }
  node->as.opaque = nullptr;
}

cmark_syntax_extension *create_crossrefs_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("crossrefs");
  cmark_syntax_extension_set_get_type_string_func(ext, get_type_string);
  cmark_syntax_extension_set_can_contain_func(ext, can_contain);
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_commonmark_render_func(ext, commonmark_render);
  cmark_syntax_extension_set_plaintext_render_func(ext, text_render);
  cmark_syntax_extension_set_man_render_func(ext, text_render);
  cmark_syntax_extension_set_opaque_free_func(ext, opaque_free);
  cmark_syntax_extension_set_postprocess_func(ext, postprocess);
  reference_type = cmark_syntax_extension_add_node(1);
  caption_number_type = cmark_syntax_extension_add_node(1);
  return ext;
}
