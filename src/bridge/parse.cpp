#include "bridge/parse.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <R_ext/Altrep.h>

#include "bridge/protect.h"
#include "engine/utf8.h"
#include "engine/attach.h"

bool names_extension(SEXP extensions, const char *name) {
  if (!Rf_isString(extensions))
    return false;
  for (R_xlen_t i = 0; i < Rf_xlength(extensions); i++)
    if (std::strcmp(R_CHAR(STRING_ELT(extensions, i)), name) == 0)
      return true;
  return false;
}

namespace {

// A hash of bytes, eight at a time.
uint64_t bytes_hash(std::string_view text) {
  uint64_t hash = text.size() * 0x9E3779B97F4A7C15;
  size_t i = 0;
  for (uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCD;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, text.data() + i, text.size() - i);
  return (hash ^ tail) * 0xC4CEB9FE1A85EC53;
}

// The YAML text of a block as R sees it: a character vector of one string
// whose string is made of the text's bytes (a raw vector) only when R asks
// for it, as most renders never do.
R_altrep_class_t yaml_text_class;

SEXP made_text(SEXP text) {
  SEXP made = R_altrep_data2(text);
  if (made == R_NilValue) {
    SEXP bytes = R_altrep_data1(text);
    made = Rf_ScalarString(
        Rf_mkCharLenCE(reinterpret_cast<const char *>(RAW(bytes)), LENGTH(bytes), CE_UTF8));
    R_set_altrep_data2(text, made);
  }
  return made;
}

R_xlen_t text_length(SEXP) { return 1; }
SEXP text_elt(SEXP text, R_xlen_t i) { return STRING_ELT(made_text(text), i); }
void text_set_elt(SEXP text, R_xlen_t i, SEXP value) { SET_STRING_ELT(made_text(text), i, value); }
void *text_dataptr(SEXP text, Rboolean) {
  return const_cast<SEXP *>(STRING_PTR_RO(made_text(text)));
}
const void *text_dataptr_or_null(SEXP text) {
  SEXP made = R_altrep_data2(text);
  return made == R_NilValue ? nullptr : STRING_PTR_RO(made);
}
Rboolean text_inspect(SEXP text, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" scrivlet YAML text (%s)\n", R_altrep_data2(text) == R_NilValue ? "bytes" : "string");
  return TRUE;
}

// The last blocks read, by their text: a page, a linter or an app renders
// the same front matter again and again. Slot 2 i of read_texts holds a
// text's bytes, slot 2 i + 1 what was made of it (NULL when R's reader found
// no metadata in it); cached_texts has the same with each text's hash.
constexpr int CACHED_TEXTS = 16;
struct cached_text {
  uint64_t hash;
  SEXP bytes; // a raw vector, or null
  SEXP metadata;
};
SEXP read_texts = nullptr;
cached_text cached_texts[CACHED_TEXTS];
int next_slot = 0;

int cached_slot(std::string_view text, uint64_t hash) {
  for (int i = 0; i < CACHED_TEXTS; i++) {
    SEXP bytes = cached_texts[i].bytes;
    if (bytes != nullptr && cached_texts[i].hash == hash &&
        static_cast<size_t>(XLENGTH(bytes)) == text.size() &&
        std::memcmp(RAW(bytes), text.data(), text.size()) == 0)
      return i;
  }
  return -1;
}

// Keeps metadata for text in its slot (-1 for a new one).
void cache_metadata(int slot, uint64_t hash, SEXP bytes, SEXP metadata) {
  if (read_texts == nullptr) {
    read_texts = Rf_allocVector(VECSXP, 2 * CACHED_TEXTS);
    R_PreserveObject(read_texts);
  }
  // Every render that meets the text shares the list.
  MARK_NOT_MUTABLE(metadata);
  if (slot < 0) {
    slot = next_slot;
    next_slot = (next_slot + 1) % CACHED_TEXTS;
  }
  SET_VECTOR_ELT(read_texts, 2 * slot, bytes);
  SET_VECTOR_ELT(read_texts, 2 * slot + 1, metadata);
  cached_texts[slot] = {hash, bytes, metadata};
}

bool same_lines(SEXP metadata, const frontmatter_block *block) {
  SEXP lines = VECTOR_ELT(metadata, 1);
  return INTEGER(lines)[0] == block->first_line && INTEGER(lines)[1] == block->last_line;
}

void warn_unread(frontmatter_check check, const frontmatter_block *block) {
  char why[128];
  switch (check) {
  case FRONTMATTER_TOO_LONG:
    std::snprintf(why, sizeof why, "is longer than %d bytes",
                  static_cast<int>(FRONTMATTER_MAX_BYTES));
    break;
  case FRONTMATTER_TOO_DEEP:
    std::snprintf(why, sizeof why, "nests YAML collections more than %d deep",
                  FRONTMATTER_MAX_DEPTH);
    break;
  default:
    std::snprintf(why, sizeof why,
                  "holds more than %d YAML values (an alias counts as the values it repeats)",
                  static_cast<int>(FRONTMATTER_MAX_VALUES));
  }
  Rf_warningcall(R_NilValue,
                 "The front matter (lines %d to %d) is not taken as metadata: it %s. "
                 "The block is read as Markdown.",
                 block->first_line, block->last_line, why);
}

// Strings that front matter repeats from render to render (its keys, a
// title, an author), each made once as a string of R's and shared by the
// values of every render that meets it, as read-only scalars. A slot holds
// the last string of its hash, with its bytes (R never moves a string); a
// long string is made each time.
constexpr size_t SHARED_SLOTS = 1024;
constexpr size_t SHARED_MAX_BYTES = 256;
struct shared_string {
  SEXP scalar;       // a character vector of one string, or null
  SEXP string;       // that string
  const char *bytes; // its bytes
  size_t size;
};
SEXP shared_table = nullptr; // the scalars, kept from the collector
shared_string shared_strings[SHARED_SLOTS];
SEXP shared_names = nullptr; // "text", "lines", "values"

size_t shared_slot(std::string_view text) {
  return static_cast<size_t>(bytes_hash(text) >> 32) % SHARED_SLOTS;
}

// The shared string for text (at most SHARED_MAX_BYTES), made when new.
const shared_string &shared(std::string_view text) {
  shared_string &known = shared_strings[shared_slot(text)];
  if (known.scalar != nullptr && known.size == text.size() &&
      std::memcmp(known.bytes, text.data(), text.size()) == 0)
    return known;
  if (shared_table == nullptr) {
    shared_table = Rf_allocVector(VECSXP, SHARED_SLOTS);
    R_PreserveObject(shared_table);
  }
  SEXP scalar =
      Rf_ScalarString(Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8));
  MARK_NOT_MUTABLE(scalar);
  SET_VECTOR_ELT(shared_table, static_cast<R_xlen_t>(&known - shared_strings), scalar);
  known.scalar = scalar;
  known.string = STRING_ELT(scalar, 0);
  known.bytes = R_CHAR(known.string);
  known.size = text.size();
  return known;
}

// A character vector of one UTF-8 string, text.
SEXP string_scalar(std::string_view text) {
  if (text.size() > SHARED_MAX_BYTES)
    return Rf_ScalarString(Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8));
  return shared(text).scalar;
}

// The UTF-8 string text.
SEXP string_char(std::string_view text) {
  if (text.size() > SHARED_MAX_BYTES)
    return Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
  return shared(text).string;
}

bool is_scalar_kind(frontmatter_item::item_kind kind) {
  return kind == frontmatter_item::STRING || kind == frontmatter_item::INTEGER ||
         kind == frontmatter_item::BOOLEAN;
}

SEXP item_to_r(const frontmatter_reading &reading, uint32_t index);

// The R value of collection index of reading, made anew.
SEXP collection_to_r(const frontmatter_reading &reading, uint32_t index) {
  const std::vector<frontmatter_item> &items = reading.items;
  const frontmatter_item &value = items[index];
  R_xlen_t n = value.number;
  if (value.kind == frontmatter_item::MAPPING) {
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, n));
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, n));
    uint32_t at = index + 1;
    for (R_xlen_t i = 0; i < n; i++, at = items[at].end) {
      SET_STRING_ELT(names, i, string_char(reading.key(items[at])));
      SET_VECTOR_ELT(list, i, item_to_r(reading, at));
    }
    Rf_namesgets(list, names);
    Rf_unprotect(2);
    return list;
  }
  // Both readers give no sequence in a sequence.
  frontmatter_item::item_kind kind = n > 0 ? items[index + 1].kind : frontmatter_item::MAPPING;
  bool alike = is_scalar_kind(kind);
  for (uint32_t at = index + 1; alike && at < value.end; at = items[at].end)
    alike = items[at].kind == kind;
  if (!alike) {
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, n));
    uint32_t at = index + 1;
    for (R_xlen_t i = 0; i < n; i++, at = items[at].end)
      SET_VECTOR_ELT(list, i, item_to_r(reading, at));
    Rf_unprotect(1);
    return list;
  }
  if (kind == frontmatter_item::STRING) {
    SEXP vector = Rf_protect(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; i++)
      SET_STRING_ELT(vector, i, string_char(reading.text(items[index + 1 + i])));
    Rf_unprotect(1);
    return vector;
  }
  bool integer = kind == frontmatter_item::INTEGER;
  SEXP vector = Rf_allocVector(integer ? INTSXP : LGLSXP, n);
  int *slots = integer ? INTEGER(vector) : LOGICAL(vector);
  for (R_xlen_t i = 0; i < n; i++)
    slots[i] = items[index + 1 + i].number;
  return vector;
}

// Collections that front matter repeats from render to render (an output
// format's options, a list of authors), by the lines they were read from,
// made once and shared, read-only, by the values of every render that meets
// them. A slot holds the last collection of its hash; the lines of a long
// one are not kept.
constexpr size_t SHARED_COLLECTION_SLOTS = 256;
constexpr size_t SHARED_COLLECTION_MAX_BYTES = 1024;
struct shared_collection {
  uint64_t hash;
  SEXP lines; // a raw vector of the lines' bytes, or null
  SEXP value;
  uint32_t indent;
  bool last;
};
SEXP collection_table = nullptr; // slot 2 i the lines, 2 i + 1 the value
shared_collection shared_collections[SHARED_COLLECTION_SLOTS];

// The R value that yaml::yaml.load() gives for item index of reading: a
// sequence of scalars of one kind as a vector, any other sequence as a
// list, a mapping as a named list. The whole text is not shared here: the
// last texts read are kept by their own.
SEXP item_to_r(const frontmatter_reading &reading, uint32_t index) {
  const frontmatter_item &value = reading.items[index];
  switch (value.kind) {
  case frontmatter_item::INTEGER: return Rf_ScalarInteger(value.number);
  case frontmatter_item::BOOLEAN: return Rf_ScalarLogical(value.number);
  case frontmatter_item::STRING: return string_scalar(reading.text(value));
  default: break;
  }
  if (index == 0 || value.lines_size == 0 || value.lines_size > SHARED_COLLECTION_MAX_BYTES)
    return collection_to_r(reading, index);
  std::string_view lines(reading.yaml + value.lines_at, value.lines_size);
  uint64_t hash = bytes_hash(lines) ^ (value.lines_indent * 0x9E3779B97F4A7C15) ^ value.lines_last;
  size_t slot = static_cast<size_t>(hash >> 32) % SHARED_COLLECTION_SLOTS;
  shared_collection &known = shared_collections[slot];
  if (known.value != nullptr && known.hash == hash && known.indent == value.lines_indent &&
      known.last == value.lines_last && static_cast<size_t>(XLENGTH(known.lines)) == lines.size() &&
      std::memcmp(RAW(known.lines), lines.data(), lines.size()) == 0)
    return known.value;
  if (collection_table == nullptr) {
    collection_table = Rf_allocVector(VECSXP, 2 * SHARED_COLLECTION_SLOTS);
    R_PreserveObject(collection_table);
  }
  SEXP made = Rf_protect(collection_to_r(reading, index));
  SEXP bytes = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(lines.size()));
  std::memcpy(RAW(bytes), lines.data(), lines.size());
  MARK_NOT_MUTABLE(made);
  SET_VECTOR_ELT(collection_table, static_cast<R_xlen_t>(2 * slot), bytes);
  SET_VECTOR_ELT(collection_table, static_cast<R_xlen_t>(2 * slot + 1), made);
  known = {hash, bytes, made, value.lines_indent, value.lines_last};
  Rf_unprotect(1);
  return made;
}

// The metadata list that frontmatter_metadata() makes, from values read here.
SEXP native_metadata(SEXP text, SEXP lines, const frontmatter_reading &values) {
  if (shared_names == nullptr) {
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(names, 0, Rf_mkChar("text"));
    SET_STRING_ELT(names, 1, Rf_mkChar("lines"));
    SET_STRING_ELT(names, 2, Rf_mkChar("values"));
    MARK_NOT_MUTABLE(names);
    R_PreserveObject(names);
    shared_names = names;
    Rf_unprotect(1);
  }
  SEXP metadata = Rf_protect(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(metadata, 0, text);
  SET_VECTOR_ELT(metadata, 1, lines);
  Rf_namesgets(metadata, shared_names);
  SET_VECTOR_ELT(metadata, 2, item_to_r(values, 0));
  Rf_unprotect(1);
  return metadata;
}

} // namespace

SEXP accepted_frontmatter(const char *bytes, size_t size, bool wanted, frontmatter_block *block) {
  if (!wanted || !find_frontmatter(bytes, size, block))
    return Rf_protect(R_NilValue);
  const char *yaml = bytes + block->text_start;
  size_t yaml_size = block->text_end - block->text_start;
  if (yaml_size > FRONTMATTER_MAX_BYTES) {
    warn_unread(FRONTMATTER_TOO_LONG, block);
    return Rf_protect(R_NilValue);
  }
  std::string_view yaml_text(yaml, yaml_size);
  uint64_t hash = bytes_hash(yaml_text);
  int slot = cached_slot(yaml_text, hash);
  if (slot >= 0) {
    SEXP cached = cached_texts[slot].metadata;
    if (cached == R_NilValue || same_lines(cached, block))
      return Rf_protect(cached);
  }
  SEXP yaml_bytes = Rf_protect(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(yaml_size)));
  std::memcpy(RAW(yaml_bytes), yaml, yaml_size);
  SEXP text = R_new_altrep(yaml_text_class, yaml_bytes, R_NilValue);
  Rf_protect(text);
  SEXP lines = Rf_protect(Rf_allocVector(INTSXP, 2));
  INTEGER(lines)[0] = block->first_line;
  INTEGER(lines)[1] = block->last_line;
  // Most front matter is block YAML of strings, numbers, flags and lists of
  // them, which is read here line by line as R's yaml package reads it,
  // within the bounds; anything else has its bounds checked with libyaml
  // first, and is read by libyaml's parser here when it holds only such
  // values, else by R's yaml package, which also tells whether it is YAML.
  // The reading is kept from block to block: no R code runs while it is
  // in use, and an R error leaves it to be cleared by the next.
  static frontmatter_reading reading;
  bool plain = read_block_yaml(yaml, yaml_size, &reading);
  if (!plain) {
    frontmatter_check check = check_frontmatter(yaml, yaml_size);
    if (check != FRONTMATTER_READABLE) {
      Rf_unprotect(3);
      warn_unread(check, block);
      return Rf_protect(R_NilValue);
    }
    plain = read_plain_yaml(yaml, yaml_size, &reading);
  }
  SEXP result;
  if (plain) {
    result = native_metadata(text, lines, reading);
    Rf_protect(result);
  } else {
    SEXP name = Rf_protect(Rf_mkString("scrivlet"));
    SEXP ns = Rf_protect(R_FindNamespace(name));
    SEXP call = Rf_protect(Rf_lang3(Rf_install("frontmatter_metadata"), text, lines));
    result = Rf_eval(call, ns);
    Rf_unprotect(3);
    Rf_protect(result);
  }
  cache_metadata(slot, hash, yaml_bytes, result);
  Rf_unprotect(4);
  return Rf_protect(result);
}

cmark_node *parse_document(SEXP text, SEXP extensions, int options, cmark_parser **parser,
                           const frontmatter_block *frontmatter, footnote_policy footnotes) {
  SEXP doc = STRING_ELT(text, 0);
  return parse_bytes(R_CHAR(doc), static_cast<size_t>(LENGTH(doc)), extensions, options, parser,
                     frontmatter, footnotes);
}

cmark_node *parse_bytes(const char *bytes, size_t size, SEXP extensions, int options,
                        cmark_parser **parser, const frontmatter_block *frontmatter,
                        footnote_policy footnotes) {
  *parser = cmark_parser_new_with_mem(options, engine_allocator());
  R_xlen_t n = Rf_xlength(extensions);
  bool figures = false, crossrefs = false;
  // A chunk header that holds a backtick interrupts a paragraph only if no
  // other extension's block start (the table's, which keeps every line after
  // a paragraph) is tried before it.
  for (R_xlen_t i = 0; i < n; i++)
    if (std::strcmp(R_CHAR(STRING_ELT(extensions, i)), "attributes") == 0)
      attach_extension(*parser, "attributes");
  for (R_xlen_t i = 0; i < n; i++) {
    const char *name = R_CHAR(STRING_ELT(extensions, i));
    if (std::strcmp(name, "attributes") == 0)
      continue;
    if (footnotes != FOOTNOTES_AS_NAMED && std::strcmp(name, "latexfootnotes") == 0)
      continue;
    // Figures are read from the tree that the other extensions leave.
    if (std::strcmp(name, "figures") == 0) {
      figures = true;
      continue;
    }
    // Cross-references number the figures and captions the others made.
    if (std::strcmp(name, "crossrefs") == 0) {
      crossrefs = true;
      continue;
    }
    if (!attach_extension(*parser, name))
      Rf_error("Failed to load extension '%s'", name);
  }
  if (footnotes == FOOTNOTES_IN_TEXT)
    attach_extension(*parser, "latexfootnotes");
  if (figures)
    attach_extension(*parser, "figures");
  if (crossrefs)
    attach_extension(*parser, "crossrefs");
  // No other extension takes a dollar: the dollars of dense math then skip
  // the hooks that would turn them away.
  try_inline_first(*parser, "math");
  size_t start = skip_frontmatter(*parser, frontmatter);
  bytes += start;
  size -= start;
  // Fed in pieces of about 1 MB, cut after a line feed (so between
  // characters, as feed_utf8 needs), so that an interrupt is seen between them.
  constexpr size_t piece = size_t(1) << 20;
  while (size > piece) {
    const void *line_end = std::memchr(bytes + piece - 1, '\n', size - piece + 1);
    size_t n =
        line_end ? static_cast<size_t>(static_cast<const char *>(line_end) - bytes) + 1 : size;
    feed_utf8(*parser, bytes, n);
    bytes += n;
    size -= n;
    R_CheckUserInterrupt();
  }
  feed_utf8(*parser, bytes, size);
  return cmark_parser_finish(*parser);
}

void feed_utf8(cmark_parser *parser, const char *bytes, size_t size) {
  // The engine joins the pieces as if they came in one: it keeps a partial
  // line until its end arrives.
  put_utf8(bytes, size, [parser](const char *piece, size_t length) {
    cmark_parser_feed(parser, piece, length);
  });
}

void register_frontmatter_classes(DllInfo *dll) {
  yaml_text_class = R_make_altstring_class("yaml_text", "scrivlet", dll);
  R_set_altrep_Length_method(yaml_text_class, text_length);
  R_set_altrep_Inspect_method(yaml_text_class, text_inspect);
  R_set_altvec_Dataptr_method(yaml_text_class, text_dataptr);
  R_set_altvec_Dataptr_or_null_method(yaml_text_class, text_dataptr_or_null);
  R_set_altstring_Elt_method(yaml_text_class, text_elt);
  R_set_altstring_Set_elt_method(yaml_text_class, text_set_elt);
}
