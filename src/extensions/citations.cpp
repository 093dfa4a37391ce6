#include "extensions/citations.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "extensions/block_walk.h"
#include "extensions/fenced_divs.h"
#include "extensions/figures.h"
#include "extensions/shared.h"
#include "extensions/text_nodes.h"
#include "extensions/user_content.h"

static cmark_node_type at_type;
static cmark_node_type citation_type;
static cmark_node_type item_type;
static cmark_node_type reference_list_type;

enum citation_style { STYLE_AS_WRITTEN, STYLE_AUTHOR_DATE, STYLE_NUMERIC };

// A citation: its source for CommonMark (an "@" that starts no citation as
// "\@"), the text it stood for, whether it stood in running text, and the
// style it is written in (as written until it is resolved).
struct citation_data {
  char *source;
  char *text; // the text it stood for
  bool in_text;
  int style;
  // Where the text it stands in began and ended, which a text that it is
  // given back as takes.
  int start_line, start_column, end_line, end_column;
};

struct item_data {
  char *key;
  char *prefix;
  char *locator;
  bool suppress_author;
  bool found;
  char *names; // set when resolved
  char *label;
};

struct reference_entry {
  char *key;
  char *text;
  char *label;
};

struct reference_list_data {
  reference_entry *entries;
  size_t count;
  bool in_div; // the div "{#refs}" writes the list's id
};

// Engines before gfm.13 drop an extension's inline node where its container
// does not accept the type (a table cell): there an "@" stays text.
static constexpr bool engine_checks_inline_parent =
    CMARK_GFM_VERSION < ((0 << 24) | (29 << 16) | (0 << 8) | 13);

// An "@" that starts no citation (escaped, or after a letter), as the scan
// reads it: a byte that no text holds (the parse takes NUL as U+FFFD).
constexpr char escaped_at = '\0';

static bool is_key_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

static bool is_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

static bool is_internal_punct(char c) { return c != '\0' && std::strchr(":.#$%&-+?<>~/", c); }

// The bytes of the key character at text[i], or 0: ASCII letters, digits
// and "_", and any other character but the punctuation and spaces that
// follow keys in prose (Latin-1's signs, the general punctuation block with
// its curly quotes and dashes, CJK and full-width punctuation), so that in
// "@key's", made "@key’s" by smart punctuation, the key is "key".
static size_t key_char_length(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80)
    return is_key_char(c) ? 1 : 0;
  size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (length == 1 || i + length > text.size())
    return 1;
  uint32_t point = c & (0x7F >> length);
  for (size_t k = 1; k < length; k++)
    point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  bool punctuation =
      (point >= 0x80 && point <= 0xBF && point != 0xAA && point != 0xB5 && point != 0xBA) ||
      point == 0xD7 || point == 0xF7 || (point >= 0x2000 && point <= 0x206F) ||
      (point >= 0x2E00 && point <= 0x2E7F) || (point >= 0x3000 && point <= 0x303F) ||
      (point >= 0xFF01 && point <= 0xFF0F);
  return punctuation ? 0 : length;
}

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// Quarto's cross-reference prefixes, which the cross-references read.
static bool is_crossref_key(std::string_view key) {
  static const char *const prefixes[] = {"fig-", "tbl-", "sec-", "eq-",  "lst-",
                                         "thm-", "lem-", "cor-", "prp-", "cnj-",
                                         "def-", "exm-", "exr-", "sol-", "rem-"};
  for (const char *prefix : prefixes)
    if (key.substr(0, std::strlen(prefix)) == prefix)
      return true;
  return false;
}

// The key after the "@" at text[at]: its bytes in *key and the end of the
// whole form; 0 when none starts there.
static size_t scan_key(std::string_view text, size_t at, std::string_view *key) {
  size_t i = at + 1;
  if (i < text.size() && text[i] == '{') {
    // Up to the next brace of either kind, so that a run of "@{" costs
    // each only its own bytes.
    size_t close = text.find_first_of("{}", i + 1);
    if (close == std::string_view::npos || text[close] != '}' || close == i + 1)
      return 0;
    std::string_view inside = text.substr(i + 1, close - i - 1);
    if (inside.find(escaped_at) != std::string_view::npos)
      return 0;
    *key = inside;
    return close + 1;
  }
  if (i >= text.size() || key_char_length(text, i) == 0)
    return 0;
  size_t end = i;
  while (end < text.size()) {
    if (size_t length = key_char_length(text, end)) {
      end += length;
      continue;
    }
    size_t run = end;
    while (run < text.size() && is_internal_punct(text[run]))
      run++;
    if (run == end || run == text.size() || key_char_length(text, run) == 0)
      break;
    end = run;
  }
  *key = text.substr(i, end - i);
  // bookdown's "@ref(label)" written without its backslash is a cross-reference.
  if (*key == "ref" && end < text.size() && text[end] == '(')
    return 0;
  return end;
}

// One item of a bracketed citation, "prefix -@key, locator".
struct found_item {
  std::string_view prefix, key, locator;
  bool suppress_author;
};

static bool scan_item(std::string_view item, found_item *found) {
  size_t at = item.find('@');
  while (at != std::string_view::npos) {
    bool dash = at > 0 && item[at - 1] == '-';
    size_t before = dash ? at - 1 : at;
    if (before == 0 || is_space(item[before - 1]))
      break;
    at = item.find('@', at + 1);
  }
  if (at == std::string_view::npos)
    return false;
  std::string_view key;
  size_t end = scan_key(item, at, &key);
  if (end == 0 || is_crossref_key(key))
    return false;
  found->suppress_author = at > 0 && item[at - 1] == '-';
  found->prefix = trim(item.substr(0, found->suppress_author ? at - 1 : at));
  found->key = key;
  std::string_view rest = trim(item.substr(end));
  if (!rest.empty() && rest.front() == ',')
    rest = trim(rest.substr(1));
  found->locator = rest;
  return found->prefix.find('@') == std::string_view::npos &&
         found->prefix.find(escaped_at) == std::string_view::npos;
}

struct found_citation {
  size_t start, end; // the bytes the citation replaces
  bool in_text;
};

// Whether text[open] starts a bracketed citation: every item between it
// and the next "]" (with no bracket between) is one.
static size_t bracket_end(std::string_view text, size_t open) {
  size_t close = open + 1;
  while (close < text.size() && text[close] != ']' && text[close] != '[')
    close++;
  if (close == text.size() || text[close] != ']')
    return 0;
  std::string_view inside = text.substr(open + 1, close - open - 1);
  if (inside.find('@') == std::string_view::npos)
    return 0;
  found_item item;
  for (size_t from = 0; from <= inside.size();) {
    size_t semicolon = inside.find(';', from);
    if (semicolon == std::string_view::npos)
      semicolon = inside.size();
    if (!scan_item(inside.substr(from, semicolon - from), &item))
      return 0;
    from = semicolon + 1;
  }
  return close + 1;
}

// The first citation in text from at on.
static bool next_citation(std::string_view text, size_t at, found_citation *found) {
  for (size_t i = at; i < text.size(); i++) {
    char c = text[i];
    if (c == '[') {
      if (size_t end = bracket_end(text, i)) {
        *found = {i, end, false};
        return true;
      }
      continue;
    }
    if (c != '@')
      continue;
    if (i > 0 && (is_alnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '@' ||
                  text[i - 1] == escaped_at))
      continue;
    std::string_view key;
    size_t end = scan_key(text, i, &key);
    if (end == 0 || is_crossref_key(key))
      continue;
    // "@key [p. 33]": a locator in brackets right after the key.
    if (end + 1 < text.size() && text[end] == ' ' && text[end + 1] == '[') {
      size_t close = end + 2;
      while (close < text.size() && text[close] != ']' && text[close] != '[' &&
             text[close] != '@' && text[close] != escaped_at)
        close++;
      if (close < text.size() && text[close] == ']' && close > end + 2)
        end = close + 1;
    }
    *found = {i, end, true};
    return true;
  }
  return false;
}

static cmark_node *new_item(cmark_syntax_extension *self, cmark_mem *mem, const found_item &found) {
  cmark_node *node = cmark_node_new_with_mem_and_ext(item_type, mem, self);
  auto *data = static_cast<item_data *>(mem->calloc(1, sizeof(item_data)));
  if (!node || !data) {
    if (node)
      cmark_node_free(node);
    mem->free(data);
    return nullptr;
  }
  node->as.opaque = data;
  data->key = copy_text(mem, found.key.data(), found.key.size());
  data->prefix = copy_text(mem, found.prefix.data(), found.prefix.size());
  data->locator = copy_text(mem, found.locator.data(), found.locator.size());
  data->suppress_author = found.suppress_author;
  if (!data->key || !data->prefix || !data->locator) {
    cmark_node_free(node);
    return nullptr;
  }
  return node;
}

// The source of scan[start, end) with an escaped "@" written "\@" again.
static char *source_of(cmark_mem *mem, std::string_view scan) {
  cmark_strbuf source;
  cmark_strbuf_init(mem, &source, static_cast<bufsize_t>(scan.size()));
  for (char c : scan)
    if (c == escaped_at)
      cmark_strbuf_puts(&source, "\\@");
    else
      cmark_strbuf_putc(&source, c);
  return reinterpret_cast<char *>(cmark_strbuf_detach(&source));
}

// A citation node with its items, for the citation found in scan.
static cmark_node *new_citation(cmark_syntax_extension *self, cmark_node *text,
                                std::string_view whole, std::string_view scan,
                                const found_citation &found) {
  cmark_mem *mem = cmark_node_mem(text);
  cmark_node *node = cmark_node_new_with_mem_and_ext(citation_type, mem, self);
  auto *data = static_cast<citation_data *>(mem->calloc(1, sizeof(citation_data)));
  if (!node || !data) {
    if (node)
      cmark_node_free(node);
    mem->free(data);
    return nullptr;
  }
  node->as.opaque = data;
  node->start_line = node->end_line = text->start_line;
  data->start_line = text->start_line;
  data->start_column = text->start_column;
  data->end_line = text->end_line;
  data->end_column = text->end_column;
  data->in_text = found.in_text;
  data->source = source_of(mem, scan.substr(found.start, found.end - found.start));
  data->text = copy_text(mem, whole.data() + found.start, found.end - found.start);
  bool made = data->source != nullptr && data->text != nullptr;
  found_item item;
  if (found.in_text) {
    std::string_view key;
    size_t end = scan_key(scan, found.start, &key);
    item = {std::string_view(), key, std::string_view(), false};
    if (end < found.end)
      item.locator = trim(scan.substr(end + 2, found.end - end - 3));
    cmark_node *child = made ? new_item(self, mem, item) : nullptr;
    made = child && cmark_node_append_child(node, child);
    if (child && !made)
      cmark_node_free(child);
  } else {
    std::string_view inside = scan.substr(found.start + 1, found.end - found.start - 2);
    for (size_t from = 0; made && from <= inside.size();) {
      size_t semicolon = inside.find(';', from);
      if (semicolon == std::string_view::npos)
        semicolon = inside.size();
      scan_item(inside.substr(from, semicolon - from), &item);
      cmark_node *child = new_item(self, mem, item);
      made = child && cmark_node_append_child(node, child);
      if (child && !made)
        cmark_node_free(child);
      from = semicolon + 1;
    }
  }
  if (!made) {
    cmark_node_free(node);
    return nullptr;
  }
  return node;
}

// White space, or punctuation that opens or marks text ("(@a)", "[-@a]",
// "*@a*"): not a letter or digit (an address), nor "/" or ":" (a URL's
// "/@user"), nor a byte of a character beyond ASCII.
static bool may_precede_citation(unsigned char c) {
  return c != '\0' && std::strchr(" \t\n\r([{-;*_\"'~^<>!,", c) != nullptr;
}

// The "@" nodes of a parse, in the order the parse made them, held by the
// document node in the parser's memory until the postprocess gives them
// back. A node freed before that (by another extension's hook) clears its
// slot; the slot is the node's index plus one, in its opaque pointer.
struct mark_list {
  cmark_node **marks;
  size_t count, room;
};

// The list being filled, so that a freed "@" node finds its slot: set by
// the first mark of a parse, cleared when the list is freed.
static mark_list *current_marks = nullptr;

static void free_mark_list(cmark_mem *mem, void *data) {
  auto *list = static_cast<mark_list *>(data);
  if (list == current_marks)
    current_marks = nullptr;
  mem->free(list->marks);
  mem->free(list);
}

static void forget_mark(cmark_node *node) {
  auto slot = reinterpret_cast<uintptr_t>(node->as.opaque);
  if (current_marks && slot >= 1 && slot <= current_marks->count &&
      current_marks->marks[slot - 1] == node)
    current_marks->marks[slot - 1] = nullptr;
}

// Enters a new "@" node in the document's list; false when memory ran out.
static bool remember_mark(cmark_node *root, cmark_node *node) {
  cmark_mem *mem = cmark_node_mem(root);
  auto *list = static_cast<mark_list *>(cmark_node_get_user_data(root));
  if (!list) {
    list = static_cast<mark_list *>(mem->calloc(1, sizeof(mark_list)));
    if (!list)
      return false;
    cmark_node_set_user_data(root, list);
    cmark_node_set_user_data_free_func(root, free_mark_list);
  }
  current_marks = list;
  if (list->count == list->room) {
    size_t room = list->room ? 2 * list->room : 64;
    auto **marks =
        static_cast<cmark_node **>(mem->realloc(list->marks, room * sizeof(cmark_node *)));
    if (!marks)
      return false;
    list->marks = marks;
    list->room = room;
  }
  list->marks[list->count++] = node;
  node->as.opaque = reinterpret_cast<void *>(static_cast<uintptr_t>(list->count));
  return true;
}

// An "@" that may start a citation, from the inline parse: one after a
// letter or digit (an address) or escaped ("\@", which the engine takes
// before any extension sees it) stays text. The engine joins neighbouring
// text nodes before the postprocess hooks run, so this node is what tells an
// "@" written plainly from an escaped one; the postprocess gives every one
// back as text, joined with the text the engine had around it.
[[gnu::noinline]] static cmark_node *match_at(cmark_syntax_extension *self, cmark_parser *parser,
                                              cmark_node *parent,
                                              cmark_inline_parser *inline_parser) {
  int at = cmark_inline_parser_get_offset(inline_parser);
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  if (at > 0 && !may_precede_citation(chunk->data[at - 1]))
    return nullptr;
  if (at + 1 >= chunk->len || !(is_key_char(chunk->data[at + 1]) || chunk->data[at + 1] == '{'))
    return nullptr;
  if (engine_checks_inline_parent && !cmark_node_can_contain_type(parent, at_type))
    return nullptr;
  cmark_node *node = cmark_node_new_with_mem_and_ext(at_type, cmark_node_mem(parent), self);
  if (!node)
    return nullptr;
  if (!parser->root || !remember_mark(parser->root, node)) {
    cmark_node_free(node);
    return nullptr;
  }
  // Where the engine puts a text that starts at the "@".
  node->start_line = node->end_line = cmark_inline_parser_get_line(inline_parser);
  node->start_column = node->end_column = cmark_inline_parser_get_column(inline_parser);
  cmark_inline_parser_set_offset(inline_parser, at + 1);
  return node;
}

// The engine offers every hook each character that starts an inline; this
// one turns the others away before any work of its own.
static cmark_node *match(cmark_syntax_extension *self, cmark_parser *parser, cmark_node *parent,
                         unsigned char character, cmark_inline_parser *inline_parser) {
  if (character != '@')
    return nullptr;
  return match_at(self, parser, parent, inline_parser);
}

// The first and last node of the run around the "@" node mark: the marks
// next to it and the text next to each, as the engine would have had them in
// one text node. Text nodes next to each other that some hook left so are
// not joined.
static cmark_node *run_first(cmark_node *mark) {
  cmark_node *first = mark;
  while (first->prev && (first->prev->type == at_type ||
                         (first->type == at_type && first->prev->type == CMARK_NODE_TEXT)))
    first = first->prev;
  return first;
}

static cmark_node *run_last(cmark_node *mark) {
  cmark_node *last = mark;
  while (last->next && (last->next->type == at_type ||
                        (last->type == at_type && last->next->type == CMARK_NODE_TEXT)))
    last = last->next;
  return last;
}

// Joins the run from first to last (which holds an "@" node) into one text
// node, which it returns (null when memory ran out); *scan is set to the
// run's text as the scan reads it, each "@" that cannot start a citation as
// escaped_at.
static cmark_node *merge_run(cmark_node *first, cmark_node *last, char **scan, size_t *len) {
  *scan = nullptr;
  cmark_mem *mem = cmark_node_mem(first);
  cmark_strbuf joined, scanned;
  cmark_strbuf_init(mem, &joined, 0);
  cmark_strbuf_init(mem, &scanned, 0);
  for (cmark_node *node = first;; node = node->next) {
    if (node->type == at_type) {
      cmark_strbuf_putc(&joined, '@');
      cmark_strbuf_putc(&scanned, '@');
    } else {
      std::string_view part = literal_of(node);
      cmark_strbuf_put(&joined, reinterpret_cast<const unsigned char *>(part.data()),
                       static_cast<bufsize_t>(part.size()));
      for (char c : part)
        cmark_strbuf_putc(&scanned, c == '@' ? escaped_at : c);
    }
    if (node == last)
      break;
  }
  cmark_node *text = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
  if (!text || !cmark_node_insert_before(first, text)) {
    if (text)
      cmark_node_free(text);
    cmark_strbuf_free(&joined);
    cmark_strbuf_free(&scanned);
    return nullptr;
  }
  cmark_node_set_literal(text, cmark_strbuf_cstr(&joined));
  // Where the engine's own joining puts a joined text.
  text->start_line = first->start_line;
  text->start_column = first->start_column;
  text->end_line = first->end_line;
  text->end_column = last->end_column;
  cmark_strbuf_free(&joined);
  for (cmark_node *node = first;;) {
    cmark_node *next = node->next;
    cmark_node_free(node);
    if (node == last)
      break;
    node = next;
  }
  *len = static_cast<size_t>(scanned.size);
  *scan = reinterpret_cast<char *>(cmark_strbuf_detach(&scanned));
  return text;
}

// Replaces the citations in a run of text nodes by citation nodes, with the
// text between them in text nodes; returns the last node it leaves.
static cmark_node *replace_citations(cmark_syntax_extension *self, cmark_node *text, char *scanned,
                                     size_t len) {
  std::string_view scan(scanned, len);
  found_citation found;
  if (!next_citation(scan, 0, &found))
    return text;
  return split_text_node(
      text, found,
      [&](std::string_view, size_t at, found_citation *next) {
        return next_citation(scan, at, next);
      },
      [&](std::string_view whole, const found_citation &piece) {
        return new_citation(self, text, whole, scan, piece);
      },
      [](cmark_node *prev, cmark_node *node) {
        link_after(prev, node);
        return true;
      });
}

// Text below a link or an image holds no citations: a link cannot hold
// another, and an image's description is its alt text; but the description
// of a figure's image is its caption too, and the caption cites.
static bool blocks_citations(cmark_parser *parser, cmark_node *node) {
  return node->type == CMARK_NODE_LINK ||
         (node->type == CMARK_NODE_IMAGE && !will_be_figure_image(parser, node));
}

// Whether a block's inline content may hold a citation: its source holds
// "@", or an entity or a text reference's "(ref:", whose text (copied in by
// the cross-references once their walk is done) may. A block without
// source text is walked.
static bool may_hold_citations(cmark_node *block) {
  if (block->content.size <= 0)
    return true;
  std::string_view source(reinterpret_cast<const char *>(block->content.ptr),
                          static_cast<size_t>(block->content.size));
  return source.find('@') != std::string_view::npos || source.find('&') != std::string_view::npos ||
         source.find("(ref:") != std::string_view::npos;
}

// Whether a walk for citations enters node's children: the inline content
// of a block whose source holds no "@" is stepped over whole (most of a
// tree's nodes), unless blocks hang under inline nodes.
static bool enter_for_citations(cmark_node *node, bool every_node) {
  return node->first_child &&
         (every_node || !is_block(node) || !holds_inlines(node) || may_hold_citations(node));
}

// Whether a block stands below a link or an image whose text holds no
// citation (a footnote's text hung under its reference).
static bool blocked_above(cmark_parser *parser, cmark_node *block) {
  for (cmark_node *up = block->parent; up; up = up->parent)
    if (blocks_citations(parser, up))
      return true;
  return false;
}

// Gives back the "@" nodes in a block's inline content: each run of text
// around them becomes one text node again, or text and citations. A walk in
// document order that counts the links and images it is inside, so that no
// text looks up its ancestors (deep nesting would make that quadratic); a
// replacement stays among the text's siblings, where the walk goes on from
// the node it returns.
static void give_back_marks(cmark_syntax_extension *self, cmark_parser *parser, cmark_node *block) {
  int blocked = blocked_above(parser, block) ? 1 : 0;
  for (cmark_node *node = block->first_child; node;) {
    if (node->type == at_type) {
      cmark_node *last = run_last(node);
      char *scan;
      size_t len = 0;
      // When memory runs out the "@" nodes stay; each writes "@".
      if (cmark_node *text = merge_run(run_first(node), last, &scan, &len)) {
        cmark_mem *mem = cmark_node_mem(text);
        node = blocked == 0 ? replace_citations(self, text, scan, len) : text;
        mem->free(scan);
      } else {
        node = last;
      }
    }
    if (node->first_child) {
      blocked += blocks_citations(parser, node);
      node = node->first_child;
      continue;
    }
    while (node != block && !node->next) {
      node = node->parent;
      blocked -= blocks_citations(parser, node);
    }
    node = node == block ? nullptr : node->next;
  }
}

// Walks only the blocks that the parse made "@" nodes in, once each: a
// block's walk frees its marks, so that those after in the list are gone.
static cmark_node *postprocess(cmark_syntax_extension *self, cmark_parser *parser,
                               cmark_node *root) {
  auto *list = static_cast<mark_list *>(cmark_node_get_user_data(root));
  if (!list)
    return root;
  for (size_t i = 0; i < list->count; i++) {
    cmark_node *mark = list->marks[i];
    // Null once freed, with its block's walk or by another hook.
    if (!mark)
      continue;
    cmark_node *block = mark->parent;
    while (block && !is_block(block))
      block = block->parent;
    if (block)
      give_back_marks(self, parser, block);
  }
  cmark_node_set_user_data(root, nullptr);
  cmark_node_set_user_data_free_func(root, nullptr);
  free_mark_list(cmark_node_mem(root), list);
  return root;
}

static citation_data *citation_of(cmark_node *node) {
  return node->type == citation_type ? static_cast<citation_data *>(node->as.opaque) : nullptr;
}

static item_data *item_of(cmark_node *node) {
  return node->type == item_type ? static_cast<item_data *>(node->as.opaque) : nullptr;
}

static reference_list_data *list_of(cmark_node *node) {
  return node->type == reference_list_type ? static_cast<reference_list_data *>(node->as.opaque)
                                           : nullptr;
}

cmark_node *copy_citation(cmark_node *from, bool as_text) {
  citation_data *citation = citation_of(from);
  if (!citation)
    return nullptr;
  cmark_mem *mem = cmark_node_mem(from);
  if (as_text) {
    cmark_node *text = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
    if (text)
      cmark_node_set_literal(text, citation->text);
    return text;
  }
  cmark_node *node = cmark_node_new_with_mem_and_ext(citation_type, mem, from->extension);
  auto *data = static_cast<citation_data *>(mem->calloc(1, sizeof(citation_data)));
  if (!node || !data) {
    if (node)
      cmark_node_free(node);
    mem->free(data);
    return nullptr;
  }
  node->as.opaque = data;
  data->in_text = citation->in_text;
  data->style = citation->style;
  data->start_line = citation->start_line;
  data->start_column = citation->start_column;
  data->end_line = citation->end_line;
  data->end_column = citation->end_column;
  data->source = copy_text(mem, citation->source, std::strlen(citation->source));
  data->text = copy_text(mem, citation->text, std::strlen(citation->text));
  bool made = data->source != nullptr && data->text != nullptr;
  for (cmark_node *item = from->first_child; made && item; item = item->next) {
    item_data *parts = item_of(item);
    if (!parts)
      continue;
    found_item found = {parts->prefix, parts->key, parts->locator, parts->suppress_author};
    cmark_node *child =
        new_item(static_cast<cmark_syntax_extension *>(item->extension), mem, found);
    made = child && cmark_node_append_child(node, child);
    if (child && !made)
      cmark_node_free(child);
  }
  if (!made) {
    cmark_node_free(node);
    return nullptr;
  }
  return node;
}

cmark_node *next_citation_item(cmark_node *root, cmark_node *prev) {
  for (cmark_node *node = prev ? next_node(prev, root) : root; node; node = next_node(node, root))
    if (node->type == item_type && node->as.opaque)
      return node;
  return nullptr;
}

bool citation_item_parts(cmark_node *node, const char **key, const char **prefix,
                         const char **locator, bool *suppress_author) {
  item_data *data = item_of(node);
  if (!data)
    return false;
  *key = data->key;
  *prefix = data->prefix;
  *locator = data->locator;
  *suppress_author = data->suppress_author;
  return true;
}

void resolve_citation_item(cmark_node *item, bool found, const char *names, const char *label,
                           bool numeric) {
  item_data *data = item_of(item);
  citation_data *citation = item->parent ? citation_of(item->parent) : nullptr;
  if (!data || !citation)
    return;
  cmark_mem *mem = cmark_node_mem(item);
  mem->free(data->names);
  mem->free(data->label);
  data->names = copy_text(mem, names, std::strlen(names));
  data->label = copy_text(mem, label, std::strlen(label));
  data->found = found && data->names && data->label;
  citation->style = numeric ? STYLE_NUMERIC : STYLE_AUTHOR_DATE;
}

cmark_node **citation_items(cmark_node *root, size_t *count) {
  cmark_mem *mem = cmark_node_mem(root);
  cmark_node **items = nullptr;
  size_t n = 0, room = 0;
  bool every_node = blocks_under_inlines(root);
  for (cmark_node *node = root; node;
       node = next_node(node, root, enter_for_citations(node, every_node))) {
    if (node->type != item_type || !node->as.opaque)
      continue;
    if (n == room) {
      room = room ? 2 * room : 64;
      items = static_cast<cmark_node **>(mem->realloc(items, room * sizeof *items));
    }
    items[n++] = node;
  }
  *count = n;
  return items;
}

// The text of a run of text and citation nodes.
static void put_run_text(cmark_strbuf *joined, cmark_node *node) {
  if (citation_data *citation = citation_of(node)) {
    cmark_strbuf_puts(joined, citation->text);
    return;
  }
  std::string_view literal = literal_of(node);
  cmark_strbuf_put(joined, reinterpret_cast<const unsigned char *>(literal.data()),
                   static_cast<bufsize_t>(literal.size()));
}

void citations_as_text(cmark_node *, cmark_node **items, size_t count) {
  // Every citation holds an item, and its items stand together: the
  // citations are the items' parents, taken before any is freed.
  size_t citations = 0;
  cmark_node *last = nullptr;
  for (size_t i = 0; i < count; i++) {
    cmark_node *parent = items[i]->parent;
    if (parent && parent != last && citation_of(parent))
      items[citations++] = parent;
    last = parent;
  }
  // Each citation is given back as its text, joined with the run of text
  // nodes it stands in, which the engine had in one with it (a hook may
  // have put text nodes next to each other there): the citations that
  // follow in the same run (the next ones in document order) with it, so
  // that a paragraph of many citations costs its length.
  for (size_t i = 0; i < citations;) {
    cmark_node *node = items[i++];
    cmark_node *first = node;
    while (first->prev && first->prev->type == CMARK_NODE_TEXT)
      first = first->prev;
    cmark_node *end = node; // the run's last node
    for (cmark_node *after = node->next; after; after = after->next) {
      if (citation_of(after)) {
        if (i == citations || items[i] != after)
          break;
        i++;
      } else if (after->type != CMARK_NODE_TEXT) {
        break;
      }
      end = after;
    }
    cmark_mem *mem = cmark_node_mem(node);
    cmark_strbuf joined;
    cmark_strbuf_init(mem, &joined, 0);
    for (cmark_node *part = first;; part = part->next) {
      put_run_text(&joined, part);
      if (part == end)
        break;
    }
    cmark_node *text = first;
    if (text == node) {
      citation_data *citation = citation_of(node);
      text = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
      if (!text || !cmark_node_insert_before(node, text)) {
        if (text)
          cmark_node_free(text);
        cmark_strbuf_free(&joined);
        continue;
      }
      text->start_line = citation->start_line;
      text->start_column = citation->start_column;
      text->end_line = citation->end_line;
      text->end_column = citation->end_column;
    }
    cmark_node_set_literal(text, cmark_strbuf_cstr(&joined));
    cmark_strbuf_free(&joined);
    while (text->next) {
      cmark_node *part = text->next;
      bool done = part == end;
      cmark_node_free(part);
      if (done)
        break;
    }
  }
}

// The div "{#refs}", or null.
static cmark_node *refs_div(cmark_node *root) {
  for (cmark_node *node = root; node; node = next_block(node, root, false)) {
    const char *attrs = fenced_div_attributes(node);
    if (!attrs)
      continue;
    std::string_view text(attrs);
    for (size_t at = text.find("#refs"); at != std::string_view::npos;
         at = text.find("#refs", at + 1)) {
      bool starts = at == 0 || text[at - 1] == '{' || is_space(text[at - 1]);
      size_t end = at + 5;
      bool ends = end == text.size() || text[end] == '}' || is_space(text[end]);
      if (starts && ends)
        return node;
    }
  }
  return nullptr;
}

cmark_node *put_reference_list(cmark_node *root, size_t count) {
  cmark_node *item = next_citation_item(root, nullptr);
  if (!item)
    return nullptr;
  cmark_mem *mem = cmark_node_mem(root);
  cmark_node *node = cmark_node_new_with_mem_and_ext(reference_list_type, mem, item->extension);
  auto *data = static_cast<reference_list_data *>(mem->calloc(1, sizeof(reference_list_data)));
  auto *entries =
      static_cast<reference_entry *>(mem->calloc(count ? count : 1, sizeof(reference_entry)));
  if (!node || !data || !entries) {
    if (node)
      cmark_node_free(node);
    mem->free(data);
    mem->free(entries);
    return nullptr;
  }
  data->entries = entries;
  data->count = count;
  node->as.opaque = data;
  cmark_node *div = refs_div(root);
  data->in_div = div != nullptr;
  cmark_node *parent = div ? div : root;
  // The engine puts footnote definitions last; the list goes before them.
  cmark_node *after = parent->last_child;
  while (after && after->type == CMARK_NODE_FOOTNOTE_DEFINITION)
    after = after->prev;
  bool placed = after                 ? cmark_node_insert_after(after, node)
                : parent->first_child ? cmark_node_prepend_child(parent, node)
                                      : cmark_node_append_child(parent, node);
  if (!placed) {
    cmark_node_free(node);
    return nullptr;
  }
  return node;
}

void set_reference_entry(cmark_node *list, size_t i, const char *key, const char *text,
                         const char *label) {
  reference_list_data *data = list_of(list);
  if (!data || i >= data->count)
    return;
  cmark_mem *mem = cmark_node_mem(list);
  reference_entry &entry = data->entries[i];
  mem->free(entry.key);
  mem->free(entry.text);
  mem->free(entry.label);
  entry.key = copy_text(mem, key, std::strlen(key));
  entry.text = copy_text(mem, text, std::strlen(text));
  entry.label = copy_text(mem, label, std::strlen(label));
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  if (node->type == at_type)
    return "at";
  if (node->type == citation_type)
    return "citation";
  if (node->type == item_type)
    return "citation_item";
  if (node->type == reference_list_type)
    return "reference_list";
  return "<unknown>";
}

static int can_contain(cmark_syntax_extension *, cmark_node *node, cmark_node_type child_type) {
  return node->type == citation_type && child_type == item_type;
}

// Where a citation's text goes: HTML, with links to the entries, or a
// renderer of the other formats, through its escaping.
struct citation_writer {
  cmark_strbuf *html;
  cmark_renderer *renderer;
  cmark_node *node;
  bool safe;
  cmark_strbuf piece; // a NUL-terminated copy for the renderer

  void text(std::string_view value) {
    if (value.empty())
      return;
    if (html) {
      html_escape_text(html, reinterpret_cast<const unsigned char *>(value.data()), value.size());
      return;
    }
    cmark_strbuf_clear(&piece);
    cmark_strbuf_put(&piece, reinterpret_cast<const unsigned char *>(value.data()),
                     static_cast<bufsize_t>(value.size()));
    renderer->out(renderer, node, cmark_strbuf_cstr(&piece), false, NORMAL);
  }
  void link_open(const char *key) {
    if (!html)
      return;
    cmark_strbuf_puts(html, "<a href=\"#");
    if (safe)
      cmark_strbuf_puts(html, user_content_prefix);
    cmark_strbuf_puts(html, "ref-");
    html_escape(html, key, std::strlen(key));
    cmark_strbuf_puts(html, "\" role=\"doc-biblioref\">");
  }
  void link_close() {
    if (html)
      cmark_strbuf_puts(html, "</a>");
  }
};

// The locator as the author-date style writes it: a page number without
// its "p." ("(Smith 2020, 33)"), anything else as written.
static std::string_view author_date_locator(std::string_view locator) {
  static const char *const labels[] = {"pp. ", "p. ", "pp.", "p.", "pages ", "page "};
  for (const char *label : labels) {
    size_t n = std::strlen(label);
    if (locator.size() > n && locator.substr(0, n) == label && locator[n] >= '0' &&
        locator[n] <= '9')
      return locator.substr(n);
  }
  return locator;
}

static void write_missing(citation_writer *out, const item_data *item, bool parenthesize) {
  if (parenthesize)
    out->text("(");
  out->text(item->key);
  out->text("?");
  if (parenthesize)
    out->text(")");
}

static void write_citation(citation_writer *out, cmark_node *node) {
  citation_data *citation = citation_of(node);
  if (citation->style == STYLE_AS_WRITTEN) {
    out->text(citation->text);
    return;
  }
  bool numeric = citation->style == STYLE_NUMERIC;
  if (citation->in_text) {
    item_data *item = node->first_child ? item_of(node->first_child) : nullptr;
    if (!item)
      return;
    if (!item->found) {
      write_missing(out, item, true);
      return;
    }
    std::string_view locator = numeric ? item->locator : author_date_locator(item->locator);
    out->link_open(item->key);
    out->text(item->names);
    out->text(numeric ? " [" : " (");
    out->text(item->label);
    if (!locator.empty()) {
      out->text(", ");
      out->text(locator);
    }
    out->text(numeric ? "]" : ")");
    out->link_close();
    return;
  }
  bool semicolons = !numeric;
  for (cmark_node *child = node->first_child; child && numeric; child = child->next)
    if (item_data *item = item_of(child))
      semicolons = semicolons || item->prefix[0] || item->locator[0];
  out->text(numeric ? "[" : "(");
  const item_data *previous = nullptr;
  for (cmark_node *child = node->first_child; child; child = child->next) {
    item_data *item = item_of(child);
    if (!item)
      continue;
    // The author-date style names an author once for works in a row:
    // "(Smith 2020, 2021)".
    bool same_author = !numeric && previous && previous->found && item->found &&
                       !previous->locator[0] && !item->prefix[0] && !item->suppress_author &&
                       !previous->suppress_author && std::strcmp(previous->names, item->names) == 0;
    if (previous)
      out->text(same_author || !semicolons ? ", " : "; ");
    if (item->prefix[0]) {
      out->text(item->prefix);
      out->text(" ");
    }
    if (!item->found) {
      write_missing(out, item, false);
    } else {
      out->link_open(item->key);
      if (!numeric && !item->suppress_author && !same_author && item->names[0]) {
        out->text(item->names);
        out->text(" ");
      }
      out->text(item->label);
      out->link_close();
    }
    std::string_view locator = numeric ? item->locator : author_date_locator(item->locator);
    if (!locator.empty()) {
      out->text(", ");
      out->text(locator);
    }
    previous = item;
  }
  out->text(numeric ? "]" : ")");
}

// An entry's text, italic between 0x01 marks, through the writer's escaping
// with the format's italics.
static void write_entry_text(cmark_strbuf *html, cmark_renderer *renderer, cmark_node *node,
                             const char *text, const char *italic_on, const char *italic_off) {
  std::string_view rest(text ? text : "");
  cmark_mem *mem = cmark_node_mem(node);
  bool italic = false;
  while (true) {
    size_t mark = rest.find('\x01');
    std::string_view part = rest.substr(0, mark);
    if (html) {
      html_escape_text(html, reinterpret_cast<const unsigned char *>(part.data()), part.size());
    } else if (!part.empty()) {
      char *copy = copy_text(mem, part.data(), part.size());
      if (copy)
        renderer->out(renderer, node, copy, false, NORMAL);
      mem->free(copy);
    }
    if (mark == std::string_view::npos)
      break;
    italic = !italic;
    const char *markup = italic ? italic_on : italic_off;
    if (html)
      cmark_strbuf_puts(html, markup);
    else
      renderer->out(renderer, node, markup, false, LITERAL);
    rest.remove_prefix(mark + 1);
  }
  if (italic) {
    if (html)
      cmark_strbuf_puts(html, italic_off);
    else
      renderer->out(renderer, node, italic_off, false, LITERAL);
  }
}

static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  cmark_strbuf *html = renderer->html;
  bool safe = safe_output(options);
  if (node->type == at_type) {
    cmark_strbuf_putc(html, '@');
    return;
  }
  if (citation_of(node)) {
    citation_writer out = {html, nullptr, node, safe, {}};
    write_citation(&out, node);
    return;
  }
  reference_list_data *list = list_of(node);
  if (!list || list->count == 0)
    return;
  html_render_cr(html);
  if (!list->in_div) {
    cmark_strbuf_puts(html, "<div id=\"");
    put_document_id(html, "refs", 4, safe);
    cmark_strbuf_puts(html, "\" class=\"references\" role=\"list\">\n");
  }
  for (size_t i = 0; i < list->count; i++) {
    const reference_entry &entry = list->entries[i];
    if (!entry.key)
      continue;
    cmark_strbuf_puts(html, "<div id=\"");
    if (safe)
      cmark_strbuf_puts(html, user_content_prefix);
    cmark_strbuf_puts(html, "ref-");
    html_escape(html, entry.key, std::strlen(entry.key));
    cmark_strbuf_puts(html, "\" class=\"csl-entry\" role=\"listitem\">");
    if (entry.label && entry.label[0]) {
      html_escape_text(html, reinterpret_cast<const unsigned char *>(entry.label),
                       std::strlen(entry.label));
      cmark_strbuf_putc(html, ' ');
    }
    write_entry_text(html, nullptr, node, entry.text, "<em>", "</em>");
    cmark_strbuf_puts(html, "</div>\n");
  }
  if (!list->in_div)
    cmark_strbuf_puts(html, "</div>\n");
}

// LaTeX, man pages and plain text: the citation's text through the
// renderer's escaping; the list as a plain list of entries.
static void write_other(cmark_renderer *renderer, cmark_node *node) {
  if (node->type == at_type) {
    renderer->out(renderer, node, "@", false, LITERAL);
    return;
  }
  citation_writer out = {nullptr, renderer, node, false, {}};
  cmark_strbuf_init(cmark_node_mem(node), &out.piece, 0);
  write_citation(&out, node);
  cmark_strbuf_free(&out.piece);
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  if (citation_of(node) || node->type == at_type) {
    write_other(renderer, node);
    return;
  }
  reference_list_data *list = list_of(node);
  if (!list || list->count == 0)
    return;
  bool numbered = list->entries[0].label && list->entries[0].label[0];
  renderer->cr(renderer);
  renderer->out(renderer, node,
                numbered ? "\\begin{list}{}{\\setlength{\\leftmargin}{2.5em}"
                           "\\setlength{\\labelwidth}{2em}}"
                         : "\\begin{list}{}{\\setlength{\\leftmargin}{1.5em}"
                           "\\setlength{\\itemindent}{-1.5em}}",
                false, LITERAL);
  renderer->cr(renderer);
  for (size_t i = 0; i < list->count; i++) {
    const reference_entry &entry = list->entries[i];
    if (!entry.key)
      continue;
    renderer->out(renderer, node, "\\item", false, LITERAL);
    if (numbered && entry.label) {
      renderer->out(renderer, node, "[{", false, LITERAL);
      renderer->out(renderer, node, entry.label, false, NORMAL);
      renderer->out(renderer, node, "}]", false, LITERAL);
    }
    renderer->out(renderer, node, " ", false, LITERAL);
    write_entry_text(nullptr, renderer, node, entry.text, "\\emph{", "}");
    renderer->cr(renderer);
  }
  renderer->out(renderer, node, "\\end{list}", false, LITERAL);
  renderer->blankline(renderer);
}

static void man_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                       cmark_event_type ev_type, int) {
  if (ev_type != CMARK_EVENT_ENTER)
    return;
  if (citation_of(node) || node->type == at_type) {
    write_other(renderer, node);
    return;
  }
  reference_list_data *list = list_of(node);
  if (!list)
    return;
  for (size_t i = 0; i < list->count; i++) {
    const reference_entry &entry = list->entries[i];
    if (!entry.key)
      continue;
    renderer->cr(renderer);
    renderer->out(renderer, node, ".PP", false, LITERAL);
    renderer->cr(renderer);
    if (entry.label && entry.label[0]) {
      renderer->out(renderer, node, entry.label, false, NORMAL);
      renderer->out(renderer, node, " ", false, LITERAL);
    }
    write_entry_text(nullptr, renderer, node, entry.text, "\\fI", "\\fR");
    renderer->cr(renderer);
  }
}

static void text_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int) {
  if (ev_type != CMARK_EVENT_ENTER)
    return;
  if (citation_of(node) || node->type == at_type) {
    write_other(renderer, node);
    return;
  }
  reference_list_data *list = list_of(node);
  if (!list)
    return;
  for (size_t i = 0; i < list->count; i++) {
    const reference_entry &entry = list->entries[i];
    if (!entry.key)
      continue;
    renderer->blankline(renderer);
    if (entry.label && entry.label[0]) {
      renderer->out(renderer, node, entry.label, false, NORMAL);
      renderer->out(renderer, node, " ", false, LITERAL);
    }
    write_entry_text(nullptr, renderer, node, entry.text, "", "");
    renderer->blankline(renderer);
  }
}

// CommonMark writes a citation as it was written; the list is made from
// the bibliography again.
static void commonmark_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                              cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER && node->type == at_type)
    renderer->out(renderer, node, "@", false, LITERAL);
  citation_data *citation = citation_of(node);
  if (ev_type != CMARK_EVENT_ENTER || !citation || !citation->source)
    return;
  renderer->out(renderer, node, citation->source, false, LITERAL);
}

static void opaque_free(cmark_syntax_extension *, cmark_mem *mem, cmark_node *node) {
  if (!node->as.opaque)
    return;
  if (node->type == at_type) {
    forget_mark(node);
  } else if (citation_data *citation = citation_of(node)) {
    mem->free(citation->source);
    mem->free(citation->text);
    mem->free(citation);
  } else if (item_data *item = item_of(node)) {
    mem->free(item->key);
    mem->free(item->prefix);
    mem->free(item->locator);
    mem->free(item->names);
    mem->free(item->label);
    mem->free(item);
  } else if (reference_list_data *list = list_of(node)) {
    for (size_t i = 0; i < list->count; i++) {
      mem->free(list->entries[i].key);
      mem->free(list->entries[i].text);
      mem->free(list->entries[i].label);
    }
    mem->free(list->entries);
    mem->free(list);
  }
  node->as.opaque = nullptr;
}

cmark_syntax_extension *create_citations_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("citations");
  cmark_syntax_extension_set_get_type_string_func(ext, get_type_string);
  cmark_syntax_extension_set_can_contain_func(ext, can_contain);
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_commonmark_render_func(ext, commonmark_render);
  cmark_syntax_extension_set_plaintext_render_func(ext, text_render);
  cmark_syntax_extension_set_man_render_func(ext, man_render);
  cmark_syntax_extension_set_opaque_free_func(ext, opaque_free);
  cmark_syntax_extension_set_match_inline_func(ext, match);
  cmark_syntax_extension_set_postprocess_func(ext, postprocess);
  cmark_syntax_extension_set_special_inline_chars(
      ext, cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                              reinterpret_cast<void *>(static_cast<uintptr_t>('@'))));
  at_type = cmark_syntax_extension_add_node(1);
  citation_type = cmark_syntax_extension_add_node(1);
  item_type = cmark_syntax_extension_add_node(1);
  reference_list_type = cmark_syntax_extension_add_node(0);
  return ext;
}
