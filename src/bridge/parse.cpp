#include "bridge/parse.h"

#include <cstdio>
#include <cstring>
#include <new>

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

// The last blocks that R read, by their text: a page, a linter or an app
// renders the same front matter again and again, and R's YAML reader takes
// several times what the engine takes for a short document. Slot 2 i holds
// a text's CHARSXP (R keeps one per distinct string, so a pointer compares
// texts), slot 2 i + 1 what frontmatter_metadata() made of it.
constexpr R_xlen_t CACHED_TEXTS = 16;
SEXP read_texts = nullptr;
R_xlen_t next_slot = 0;

SEXP cached_metadata(SEXP text, bool *found) {
  *found = false;
  if (read_texts == nullptr)
    return R_NilValue;
  for (R_xlen_t i = 0; i < CACHED_TEXTS; i++)
    if (VECTOR_ELT(read_texts, 2 * i) == text) {
      *found = true;
      return VECTOR_ELT(read_texts, 2 * i + 1);
    }
  return R_NilValue;
}

void cache_metadata(SEXP text, SEXP metadata) {
  if (read_texts == nullptr) {
    read_texts = Rf_allocVector(VECSXP, 2 * CACHED_TEXTS);
    R_PreserveObject(read_texts);
  }
  // Every render that meets the text shares the list.
  MARK_NOT_MUTABLE(metadata);
  R_xlen_t slot = next_slot;
  for (R_xlen_t i = 0; i < CACHED_TEXTS; i++)
    if (VECTOR_ELT(read_texts, 2 * i) == text)
      slot = i;
  if (slot == next_slot)
    next_slot = (next_slot + 1) % CACHED_TEXTS;
  SET_VECTOR_ELT(read_texts, 2 * slot, text);
  SET_VECTOR_ELT(read_texts, 2 * slot + 1, metadata);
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

SEXP scalar_to_r(const frontmatter_value &value) {
  switch (value.kind) {
  case frontmatter_value::INTEGER: return Rf_ScalarInteger(value.number);
  case frontmatter_value::BOOLEAN: return Rf_ScalarLogical(value.number);
  default:
    return Rf_ScalarString(
        Rf_mkCharLenCE(value.text.data(), static_cast<int>(value.text.size()), CE_UTF8));
  }
}

// The R value that yaml::yaml.load() gives for value: a sequence of scalars
// of one kind as a vector, any other sequence as a list, a mapping as a
// named list.
SEXP value_to_r(const frontmatter_value &value) {
  R_xlen_t n = static_cast<R_xlen_t>(value.items.size());
  if (value.kind == frontmatter_value::MAPPING) {
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, n));
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; i++) {
      const frontmatter_value &item = value.items[static_cast<size_t>(i)];
      SET_STRING_ELT(names, i,
                     Rf_mkCharLenCE(item.key.data(), static_cast<int>(item.key.size()), CE_UTF8));
      SET_VECTOR_ELT(list, i, value_to_r(item));
    }
    Rf_setAttrib(list, R_NamesSymbol, names);
    Rf_unprotect(2);
    return list;
  }
  if (value.kind != frontmatter_value::SEQUENCE)
    return scalar_to_r(value);
  bool alike = n > 0;
  for (const frontmatter_value &item : value.items)
    alike = alike && item.kind == value.items[0].kind && item.kind != frontmatter_value::MAPPING;
  if (!alike) {
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, n));
    for (R_xlen_t i = 0; i < n; i++)
      SET_VECTOR_ELT(list, i, value_to_r(value.items[static_cast<size_t>(i)]));
    Rf_unprotect(1);
    return list;
  }
  switch (value.items[0].kind) {
  case frontmatter_value::INTEGER:
  case frontmatter_value::BOOLEAN: {
    bool integer = value.items[0].kind == frontmatter_value::INTEGER;
    SEXP vector = Rf_allocVector(integer ? INTSXP : LGLSXP, n);
    int *slots = integer ? INTEGER(vector) : LOGICAL(vector);
    for (R_xlen_t i = 0; i < n; i++)
      slots[i] = value.items[static_cast<size_t>(i)].number;
    return vector;
  }
  default: {
    SEXP vector = Rf_protect(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; i++) {
      const std::string &text = value.items[static_cast<size_t>(i)].text;
      SET_STRING_ELT(vector, i,
                     Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8));
    }
    Rf_unprotect(1);
    return vector;
  }
  }
}

// The values that read_plain_yaml read, as R values; the reading is freed
// whether R's allocation returns or raises its error.
SEXP plain_values_to_r(frontmatter_value *values) {
  SEXP token = Rf_protect(R_MakeUnwindCont());
  SEXP result = R_UnwindProtect(
      [](void *data) { return value_to_r(*static_cast<frontmatter_value *>(data)); }, values,
      [](void *data, Rboolean jump) {
        if (jump)
          delete static_cast<frontmatter_value *>(data);
      },
      values, token);
  delete values;
  Rf_unprotect(1);
  return result;
}

// The metadata list that frontmatter_metadata() makes, from values read here.
SEXP native_metadata(SEXP text, SEXP lines, frontmatter_value *values) {
  SEXP metadata = Rf_protect(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(metadata, 0, text);
  SET_VECTOR_ELT(metadata, 1, lines);
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("text"));
  SET_STRING_ELT(names, 1, Rf_mkChar("lines"));
  SET_STRING_ELT(names, 2, Rf_mkChar("values"));
  Rf_setAttrib(metadata, R_NamesSymbol, names);
  SET_VECTOR_ELT(metadata, 2, plain_values_to_r(values));
  Rf_unprotect(2);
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
  SEXP text = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(text, 0, Rf_mkCharLenCE(yaml, static_cast<int>(yaml_size), CE_UTF8));
  bool found;
  SEXP cached = cached_metadata(STRING_ELT(text, 0), &found);
  if (found && (cached == R_NilValue || same_lines(cached, block))) {
    Rf_unprotect(1);
    return Rf_protect(cached);
  }
  SEXP lines = Rf_protect(Rf_allocVector(INTSXP, 2));
  INTEGER(lines)[0] = block->first_line;
  INTEGER(lines)[1] = block->last_line;
  // Most front matter is block YAML of strings, numbers, flags and lists of
  // them, which is read here line by line as R's yaml package reads it,
  // within the bounds; anything else has its bounds checked with libyaml
  // first, and is read by libyaml's parser here when it holds only such
  // values, else by R's yaml package, which also tells whether it is YAML.
  frontmatter_value *values = new (std::nothrow) frontmatter_value;
  bool plain = values != nullptr && read_block_yaml(yaml, yaml_size, values);
  if (!plain) {
    frontmatter_check check = check_frontmatter(yaml, yaml_size);
    if (check != FRONTMATTER_READABLE) {
      delete values;
      Rf_unprotect(2);
      warn_unread(check, block);
      return Rf_protect(R_NilValue);
    }
    if (values != nullptr) {
      *values = frontmatter_value();
      plain = read_plain_yaml(yaml, yaml_size, values);
    }
  }
  SEXP result;
  if (plain) {
    result = native_metadata(text, lines, values);
    Rf_protect(result);
  } else {
    delete values;
    SEXP name = Rf_protect(Rf_mkString("scrivlet"));
    SEXP ns = Rf_protect(R_FindNamespace(name));
    SEXP call = Rf_protect(Rf_lang3(Rf_install("frontmatter_metadata"), text, lines));
    result = Rf_eval(call, ns);
    Rf_unprotect(3);
    Rf_protect(result);
  }
  cache_metadata(STRING_ELT(text, 0), result);
  Rf_unprotect(3);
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
