// R_parse_markdown: the document as a nested list of node lists.
#include <cstdint>
#include <cstring>

#include "bridge/checks.h"
#include "bridge/parse.h"
#include "bridge/protect.h"
#include "bridge/routines.h"
#include "extensions/citations.h"
#include "extensions/fenced_divs.h"
#include "extensions/footnote_names.h"

namespace {

enum node_field { TYPE, SOURCEPOS, LITERAL, INFO, LEVEL, URL, TITLE, CHILDREN, FIELD_COUNT };

const char *const field_names[FIELD_COUNT] = {"type",  "sourcepos", "literal", "info",
                                              "level", "url",       "title",   "children"};

constexpr int TYPE_CACHE_SIZE = 64;
constexpr int LEVEL_COUNT = 6;

// The string vectors made for document strings, found by their bytes: a
// string that recurs (" ", "-", a word, a link's address) gets the vector it
// got before, without R hashing it again for its CHARSXP. The table is an
// open-addressing hash table in R_alloc memory, so that an error or an
// interrupt during the conversion leaves nothing behind; it needs no
// protection of its own, since every vector in it is stored in the tree (which
// is protected) as soon as it is made.
struct string_entry {
  SEXP value; // a character vector of length 1, or nullptr for a free slot
  uint32_t hash;
  uint32_t len;
};

struct string_table {
  string_entry *entries;
  size_t mask; // the capacity, a power of two, less one
  size_t count;
};

// Values that many node lists hold alike are made once per conversion and
// shared; R copies a shared value before anyone modifies it.
struct shared_values {
  SEXP keep; // holds the vectors below, so one protection covers them
  SEXP names, na_string, na_integer, no_children;
  SEXP types; // type strings met so far, one length-1 character vector each
  const char *type_names[TYPE_CACHE_SIZE]; // the engine's strings behind them
  int type_count;
  SEXP levels; // the heading levels 1 to 6, one integer vector each
  string_table strings;
};

enum {
  KEEP_NAMES,
  KEEP_NA_STRING,
  KEEP_NA_INTEGER,
  KEEP_NO_CHILDREN,
  KEEP_TYPES,
  KEEP_LEVELS,
  KEEP_COUNT
};

// A node on the current path of the walk, and where the lists of its
// children begin on the stack of finished lists.
struct open_node {
  cmark_node *node;
  R_xlen_t first_child;
};

string_entry *new_string_entries(size_t capacity) {
  auto *entries = reinterpret_cast<string_entry *>(R_alloc(capacity, sizeof(string_entry)));
  std::memset(entries, 0, capacity * sizeof(string_entry));
  return entries;
}

// Leaves one protection: shared->keep.
void make_shared_values(shared_values *shared) {
  shared->keep = Rf_protect(Rf_allocVector(VECSXP, KEEP_COUNT));
  shared->names = Rf_allocVector(STRSXP, FIELD_COUNT);
  SET_VECTOR_ELT(shared->keep, KEEP_NAMES, shared->names);
  for (int i = 0; i < FIELD_COUNT; i++)
    SET_STRING_ELT(shared->names, i, Rf_mkChar(field_names[i]));
  MARK_NOT_MUTABLE(shared->names);
  shared->na_string = Rf_ScalarString(NA_STRING);
  SET_VECTOR_ELT(shared->keep, KEEP_NA_STRING, shared->na_string);
  shared->na_integer = Rf_ScalarInteger(NA_INTEGER);
  SET_VECTOR_ELT(shared->keep, KEEP_NA_INTEGER, shared->na_integer);
  shared->no_children = Rf_allocVector(VECSXP, 0);
  SET_VECTOR_ELT(shared->keep, KEEP_NO_CHILDREN, shared->no_children);
  shared->types = Rf_allocVector(VECSXP, TYPE_CACHE_SIZE);
  SET_VECTOR_ELT(shared->keep, KEEP_TYPES, shared->types);
  shared->type_count = 0;
  shared->levels = Rf_allocVector(VECSXP, LEVEL_COUNT);
  SET_VECTOR_ELT(shared->keep, KEEP_LEVELS, shared->levels);
  for (int i = 0; i < LEVEL_COUNT; i++)
    SET_VECTOR_ELT(shared->levels, i, Rf_ScalarInteger(i + 1));
  constexpr size_t initial_capacity = 4096;
  shared->strings = {new_string_entries(initial_capacity), initial_capacity - 1, 0};
}

// A hash of len bytes at data, eight at a time.
uint32_t string_hash(const char *data, size_t len) {
  uint64_t hash = 0x9e3779b97f4a7c15u ^ len;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    hash = (hash ^ word) * 0xff51afd7ed558ccdu;
    hash ^= hash >> 32;
  }
  if (i < len) {
    uint64_t word = 0;
    std::memcpy(&word, data + i, len - i);
    hash = (hash ^ word) * 0xc4ceb9fe1a85ec53u;
  }
  hash ^= hash >> 29;
  return static_cast<uint32_t>(hash);
}

// Moves the table's entries into one twice as large.
void grow_strings(string_table *table) {
  size_t capacity = 2 * (table->mask + 1);
  string_entry *entries = new_string_entries(capacity);
  for (size_t i = 0; i <= table->mask; i++) {
    const string_entry &entry = table->entries[i];
    if (!entry.value)
      continue;
    size_t at = entry.hash & (capacity - 1);
    while (entries[at].value)
      at = (at + 1) & (capacity - 1);
    entries[at] = entry;
  }
  table->entries = entries;
  table->mask = capacity - 1;
}

// A character vector of the one document string of len bytes at data. R
// keeps one CHARSXP per text (and all of these are UTF-8 or ASCII), so a
// vector whose string has the same bytes holds the CHARSXP R would give.
SEXP string_vector(const char *data, size_t len, shared_values *shared) {
  string_table *table = &shared->strings;
  // Grown before the search, so that the new vector is stored in the tree
  // before anything else is allocated.
  if (table->count + 1 > table->mask / 2)
    grow_strings(table);
  uint32_t hash = string_hash(data, len);
  size_t at = hash & table->mask;
  for (; table->entries[at].value; at = (at + 1) & table->mask) {
    const string_entry &entry = table->entries[at];
    if (entry.hash == hash && entry.len == len &&
        std::memcmp(R_CHAR(STRING_ELT(entry.value, 0)), data, len) == 0)
      return entry.value;
  }
  SEXP value = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(value, 0, Rf_mkCharLenCE(data, static_cast<int>(len), CE_UTF8));
  Rf_unprotect(1);
  table->entries[at] = {value, hash, static_cast<uint32_t>(len)};
  table->count++;
  return value;
}

// The engine names both footnote node types "<unknown>".
const char *node_type_string(cmark_node *node) {
  const char *footnote = footnote_type_string(node);
  return footnote ? footnote : cmark_node_get_type_string(node);
}

// Stores the type string of node as element TYPE of list, reusing the vector
// of an earlier node of the same type.
// The engine and the extensions name each type with one static string, so
// the address finds it; two equal names at different addresses still meet
// through the comparison of their text.
void set_type(SEXP list, const char *type, shared_values *shared) {
  for (int i = 0; i < shared->type_count; i++) {
    if (shared->type_names[i] == type) {
      SET_VECTOR_ELT(list, TYPE, VECTOR_ELT(shared->types, i));
      return;
    }
  }
  for (int i = 0; i < shared->type_count; i++) {
    SEXP known = VECTOR_ELT(shared->types, i);
    if (std::strcmp(R_CHAR(STRING_ELT(known, 0)), type) == 0) {
      SET_VECTOR_ELT(list, TYPE, known);
      return;
    }
  }
  SEXP value = Rf_allocVector(STRSXP, 1);
  SET_VECTOR_ELT(list, TYPE, value);
  SET_STRING_ELT(value, 0, Rf_mkChar(type));
  if (shared->type_count < TYPE_CACHE_SIZE) {
    shared->type_names[shared->type_count] = type;
    SET_VECTOR_ELT(shared->types, shared->type_count++, value);
  }
}

// Stores a document string as element field of list; a null string, and an
// empty one when empty_is_na, give NA.
void set_string(SEXP list, int field, const char *value, bool empty_is_na, shared_values *shared) {
  if (!value || (empty_is_na && *value == '\0')) {
    SET_VECTOR_ELT(list, field, shared->na_string);
    return;
  }
  SET_VECTOR_ELT(list, field, string_vector(value, std::strlen(value), shared));
}

// The literal of node as a byte range, read from the node's own slot where
// the engine keeps it as one: cmark_node_get_literal would first copy a text
// that refers into its block's content, only to add a terminating NUL.
// Returns false for a node without a literal.
bool node_literal(cmark_node *node, const char **data, size_t *len) {
  const cmark_chunk *chunk;
  switch (node->type) {
  case CMARK_NODE_TEXT:
  case CMARK_NODE_HTML_INLINE:
  case CMARK_NODE_CODE:
  case CMARK_NODE_HTML_BLOCK: chunk = &node->as.literal; break;
  case CMARK_NODE_CODE_BLOCK: chunk = &node->as.code.literal; break;
  default: {
    const char *literal = frontmatter_text(node);
    if (!literal)
      literal = cmark_node_get_literal(node);
    if (!literal)
      return false;
    *data = literal;
    *len = std::strlen(literal);
    return true;
  }
  }
  *data = chunk->data ? reinterpret_cast<const char *>(chunk->data) : "";
  *len = static_cast<size_t>(chunk->len);
  return true;
}

// The node list of node, whose children's lists are elements first to
// top - 1 of finished. Leaves one protection, the list.
SEXP new_node_list(cmark_node *node, SEXP finished, R_xlen_t first, R_xlen_t top,
                   shared_values *shared) {
  SEXP list = Rf_protect(Rf_allocVector(VECSXP, FIELD_COUNT));
  // What Rf_setAttrib(list, R_NamesSymbol, names) makes, without its checks
  // of a value known to fit: one attribute cell, the names vector shared.
  SEXP attributes = Rf_cons(shared->names, R_NilValue);
  SET_TAG(attributes, R_NamesSymbol);
  SET_ATTRIB(list, attributes);
  set_type(list, node_type_string(node), shared);

  SEXP sourcepos = Rf_allocVector(INTSXP, 4);
  SET_VECTOR_ELT(list, SOURCEPOS, sourcepos);
  int *pos = INTEGER(sourcepos);
  pos[0] = node->start_line;
  pos[1] = node->start_column;
  pos[2] = node->end_line;
  pos[3] = node->end_column;

  // A citation item: its key as the literal, the rest as attributes. (A
  // vector in the string table is never replaced in its list: the table
  // counts on the tree to keep it.)
  const char *key, *prefix, *locator;
  bool suppress_author;
  bool citation_item = citation_item_parts(node, &key, &prefix, &locator, &suppress_author);
  const char *literal;
  size_t literal_len;
  if (citation_item) {
    SET_VECTOR_ELT(list, LITERAL, string_vector(key, std::strlen(key), shared));
  } else if (node_literal(node, &literal, &literal_len)) {
    SET_VECTOR_ELT(list, LITERAL, string_vector(literal, literal_len, shared));
  } else {
    SET_VECTOR_ELT(list, LITERAL, shared->na_string);
  }

  cmark_node_type type = cmark_node_get_type(node);
  if (type == CMARK_NODE_CODE_BLOCK)
    set_string(list, INFO, cmark_node_get_fence_info(node), true, shared);
  else if (const char *attrs = fenced_div_attributes(node))
    set_string(list, INFO, attrs, true, shared);
  else
    SET_VECTOR_ELT(list, INFO, shared->na_string);
  int level = type == CMARK_NODE_HEADING ? cmark_node_get_heading_level(node) : 0;
  if (level >= 1 && level <= LEVEL_COUNT)
    SET_VECTOR_ELT(list, LEVEL, VECTOR_ELT(shared->levels, level - 1));
  else if (level != 0)
    SET_VECTOR_ELT(list, LEVEL, Rf_ScalarInteger(level));
  else
    SET_VECTOR_ELT(list, LEVEL, shared->na_integer);

  set_string(list, URL, cmark_node_get_url(node), true, shared);
  set_string(list, TITLE, cmark_node_get_title(node), true, shared);

  if (citation_item) {
    static SEXP prefix_name = Rf_install("prefix"), locator_name = Rf_install("locator"),
                suppress_name = Rf_install("suppress_author");
    Rf_setAttrib(list, prefix_name, Rf_protect(Rf_ScalarString(Rf_mkCharCE(prefix, CE_UTF8))));
    Rf_setAttrib(list, locator_name, Rf_protect(Rf_ScalarString(Rf_mkCharCE(locator, CE_UTF8))));
    Rf_setAttrib(list, suppress_name, Rf_protect(Rf_ScalarLogical(suppress_author)));
    Rf_unprotect(3);
  }

  R_xlen_t count = top - first;
  if (count == 0) {
    SET_VECTOR_ELT(list, CHILDREN, shared->no_children);
  } else {
    SEXP children = Rf_allocVector(VECSXP, count);
    SET_VECTOR_ELT(list, CHILDREN, children);
    for (R_xlen_t i = 0; i < count; i++)
      SET_VECTOR_ELT(children, i, VECTOR_ELT(finished, first + i));
  }
  return list;
}

// A copy of the first count elements of list in a new list of twice its
// length.
SEXP wider_list(SEXP list, R_xlen_t count) {
  SEXP wider = Rf_allocVector(VECSXP, 2 * XLENGTH(list));
  for (R_xlen_t i = 0; i < count; i++)
    SET_VECTOR_ELT(wider, i, VECTOR_ELT(list, i));
  return wider;
}

// Walks the subtree in post-order without recursion, so that the depth of a
// document costs neither C stack nor protections, and makes each node list
// once its children's lists exist. R's collector, which marks from a list
// to its elements, then meets the node lists in the reverse order of their
// making: a walk through memory rather than jumps across it, which it takes
// several times over a large tree (each collection during the export marks
// the part made so far). The finished lists
// whose parent is not made yet wait on a stack, an R list that keeps them
// reachable; the path of open nodes lives in R_alloc memory. Leaves one
// protection, the result, which the caller ends.
SEXP node_to_list(cmark_node *root) {
  shared_values shared;
  make_shared_values(&shared);
  PROTECT_INDEX finished_slot;
  SEXP finished = Rf_allocVector(VECSXP, 1024);
  R_ProtectWithIndex(finished, &finished_slot);
  R_xlen_t top = 0;

  R_xlen_t capacity = 64;
  auto *path = reinterpret_cast<open_node *>(R_alloc(capacity, sizeof(open_node)));
  R_xlen_t depth = 0;
  cmark_node *node = root;
  R_xlen_t made = 0;
  for (;;) {
    if (depth == capacity) {
      auto *wider = reinterpret_cast<open_node *>(R_alloc(2 * capacity, sizeof(open_node)));
      std::memcpy(wider, path, capacity * sizeof(open_node));
      path = wider;
      capacity *= 2;
    }
    path[depth++] = {node, top};
    if (node->first_child) {
      node = node->first_child;
      continue;
    }
    // node is a leaf: finish it and every node on the path whose last child
    // it ends, up to one with a next sibling to walk into.
    for (;;) {
      // The export of a large tree takes seconds; run_protected frees the
      // engine's objects when an interrupt jumps out of here.
      if (++made % 16384 == 0)
        R_CheckUserInterrupt();
      open_node done = path[--depth];
      SEXP list = new_node_list(done.node, finished, done.first_child, top, &shared);
      top = done.first_child;
      if (done.node == root) {
        // The protections of the list, of finished and of the shared values
        // end, and the list's begins again: nothing is allocated between.
        Rf_unprotect(3);
        return Rf_protect(list);
      }
      if (top == XLENGTH(finished)) {
        finished = wider_list(finished, top);
        R_Reprotect(finished, finished_slot);
      }
      SET_VECTOR_ELT(finished, top++, list);
      Rf_unprotect(1);
      if (done.node->next) {
        node = done.node->next;
        break;
      }
    }
  }
}

// The document's tree as R lists, under run_protected with owned.
SEXP document_tree(SEXP text, SEXP extensions, int options, engine_objects *owned) {
  SEXP doc = STRING_ELT(text, 0);
  frontmatter_block block;
  SEXP metadata = accepted_frontmatter(R_CHAR(doc), static_cast<size_t>(LENGTH(doc)),
                                       names_extension(extensions, "frontmatter"), &block);
  bool has_frontmatter = metadata != R_NilValue;
  owned->root =
      parse_document(text, extensions, options, &owned->parser, has_frontmatter ? &block : nullptr);
  if (has_frontmatter)
    insert_frontmatter_node(owned->root, R_CHAR(doc), block);
  SEXP result = node_to_list(owned->root);
  release_parse(owned);
  if (has_frontmatter)
    Rf_setAttrib(result, Rf_install("frontmatter"), metadata);
  Rf_unprotect(2);
  return result;
}

} // namespace

SEXP R_parse_markdown(SEXP text, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes,
                      SEXP extensions) {
  check_text(text);
  int options = parse_options(hardbreaks, smart, normalize, footnotes);
  check_extensions(extensions);
  engine_objects owned;
  return run_protected(&owned, [&] { return document_tree(text, extensions, options, &owned); });
}
