// R_render_markdown: one text, one output format; R_plain_call, the check of
// a call that lets render_markdown() skip its own; and R_render_common, the
// check and the render of the commonest call in one.
#include <climits>
#include <cstring>
#include <new>

#include "bridge/checks.h"
#include "bridge/facts_to_r.h"
#include "engine/codes.h"
#include "bridge/parse.h"
#include "bridge/protect.h"
#include "render/render_tree.h"
#include "bridge/routines.h"
#include "extensions/block_walk.h"
#include "extensions/citations.h"
#include "extensions/crossrefs.h"
#include "extensions/headingattrs.h"
#include "extensions/math.h"
#include "render/highlight.h"

#include <R_ext/GraphicsEngine.h> // R_interrupts_suspended

namespace {

// What R_render_markdown was asked for, once checked.
struct render_settings {
  int options = 0, format = 0, width = 0;
  bool safe = false;
  int math = 0;           // HTML's math: 0 MathJax's delimiters, 1 MathML, 2 the source
  bool highlight = false; // code of a known language in colour
  // R function(code) giving the tokens of R code blocks, or NULL
  SEXP r_tokens = R_NilValue;
  int facts_wanted = 0; // 0: none; else FACTS_BODY with any of the other fact_bits
  // R function(facts, frontmatter) giving the text before and after the body, or NULL
  SEXP page = R_NilValue;
  // MathML: the text of the files that the document includes in its head
  std::string_view math_preamble;
  // A book's document: its chapter number (0: none), the other documents'
  // labels (in R's memory for the call) and whether its own are returned
  int book_chapter = 0;
  const book_label *book_labels = nullptr;
  size_t book_label_count = 0;
  bool book_collect = false;
};

// The element of list named name, or NULL.
SEXP named_element(SEXP list, const char *name) {
  if (TYPEOF(list) != VECSXP)
    return R_NilValue;
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP)
    return R_NilValue;
  for (R_xlen_t i = 0; i < XLENGTH(names) && i < XLENGTH(list); i++)
    if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0)
      return VECTOR_ELT(list, i);
  return R_NilValue;
}

// The strings under value (front matter values, nested lists of at most the
// front matter's depth) that hold a backslash, from index at: counted, and
// written as views of R's strings into views unless it is null.
size_t tex_strings(SEXP value, std::string_view *views, size_t at, int depth) {
  if (TYPEOF(value) == VECSXP && depth < 128) {
    for (R_xlen_t i = 0; i < XLENGTH(value); i++)
      at = tex_strings(VECTOR_ELT(value, i), views, at, depth + 1);
  } else if (TYPEOF(value) == STRSXP) {
    for (R_xlen_t i = 0; i < XLENGTH(value); i++) {
      SEXP s = STRING_ELT(value, i);
      if (s == NA_STRING || !std::memchr(R_CHAR(s), '\\', static_cast<size_t>(LENGTH(s))))
        continue;
      if (views)
        new (views + at) std::string_view(R_CHAR(s), static_cast<size_t>(LENGTH(s)));
      at++;
    }
  }
  return at;
}

// The labels the parse kept, as list(label, kind, number).
SEXP kept_labels() {
  R_xlen_t n = static_cast<R_xlen_t>(kept_label_count());
  SEXP result = Rf_protect(Rf_allocVector(VECSXP, 3));
  SEXP labels = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(result, 0, labels);
  SEXP kinds = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(result, 1, kinds);
  SEXP numbers = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(result, 2, numbers);
  for (R_xlen_t i = 0; i < n; i++) {
    int kind;
    const char *number;
    const char *label = kept_label(static_cast<size_t>(i), &kind, &number);
    SET_STRING_ELT(labels, i, Rf_mkCharCE(label, CE_UTF8));
    INTEGER(kinds)[i] = kind;
    SET_STRING_ELT(numbers, i, Rf_mkCharCE(number, CE_UTF8));
  }
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("label"));
  SET_STRING_ELT(names, 1, Rf_mkChar("kind"));
  SET_STRING_ELT(names, 2, Rf_mkChar("number"));
  Rf_setAttrib(result, R_NamesSymbol, names);
  Rf_unprotect(2);
  return result;
}

// LaTeX writes every footnote where it is referred to; the other formats
// that write footnotes write the engine's footnote section, which needs the
// notes where the engine puts them. XML shows the tree as the names ask.
footnote_policy footnotes_for(int format, int options) {
  if (format == FORMAT_LATEX)
    return (options & CMARK_OPT_FOOTNOTES) ? FOOTNOTES_IN_TEXT : FOOTNOTES_AS_NAMED;
  return format == FORMAT_XML ? FOOTNOTES_AS_NAMED : FOOTNOTES_IN_SECTION;
}

// The page: the parts that page makes from the facts and the front matter,
// around the rendered body in owned (which ends in a line feed when it holds
// anything), put together in one string; the formulas that stayed TeX go on
// the facts and the page as math_fallback when it is not NULL, the labels
// of unresolved references on the page when they are not NULL. Ends the
// caller's protection of metadata, math_fallback and unresolved, as
// render_document does.
SEXP page_around(SEXP page_parts, document_facts *facts_found, SEXP metadata, SEXP math_fallback,
                 SEXP unresolved, engine_objects *owned) {
  SEXP facts = facts_to_r(facts_found); // protected by facts_to_r
  if (math_fallback != R_NilValue)
    Rf_setAttrib(facts, Rf_install("math_fallback"), math_fallback);
  SEXP lang = Rf_protect(Rf_lang3(page_parts, facts, metadata));
  SEXP parts = Rf_protect(Rf_eval(lang, R_GlobalEnv));
  if (!Rf_isString(parts) || Rf_xlength(parts) != 2)
    Rf_error("The page's parts must be two strings.");
  const char *body = owned->rendered;
  size_t body_len = std::strlen(body);
  bool add_line_feed = body_len > 0 && body[body_len - 1] != '\n';
  SEXP head = STRING_ELT(parts, 0), tail = STRING_ELT(parts, 1);
  size_t size = static_cast<size_t>(LENGTH(head)) + body_len + add_line_feed +
                static_cast<size_t>(LENGTH(tail));
  if (size > static_cast<size_t>(INT_MAX))
    Rf_error("The page would be longer than R's longest string.");
  // The body is moved up in its own block, which a large block's realloc
  // grows without a copy.
  size_t head_len = static_cast<size_t>(LENGTH(head));
  char *page = static_cast<char *>(engine_allocator()->realloc(owned->rendered, size + 1));
  owned->rendered = page;
  std::memmove(page + head_len, page, body_len);
  std::memcpy(page, R_CHAR(head), head_len);
  if (add_line_feed)
    page[head_len + body_len] = '\n';
  std::memcpy(page + head_len + body_len + add_line_feed, R_CHAR(tail),
              static_cast<size_t>(LENGTH(tail)));
  page[size] = '\0';
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0, Rf_mkCharLenCE(page, static_cast<int>(size), CE_UTF8));
  if (math_fallback != R_NilValue)
    Rf_setAttrib(result, Rf_install("math_fallback"), math_fallback);
  if (unresolved != R_NilValue)
    Rf_setAttrib(result, Rf_install("unresolved_references"), unresolved);
  Rf_unprotect(7);
  return result;
}

// The TeX of the count formulas that stayed TeX, in document order.
SEXP math_fallbacks(cmark_node *root, size_t count) {
  SEXP sources = Rf_protect(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(count)));
  R_xlen_t i = 0;
  for (cmark_node *node = next_math_fallback(root, nullptr); node;
       node = next_math_fallback(root, node)) {
    SET_STRING_ELT(sources, i++, Rf_mkCharCE(math_source(node), CE_UTF8));
    if (i == static_cast<R_xlen_t>(count))
      break;
  }
  Rf_unprotect(1);
  return sources;
}

// The labels of the references that found nothing, in document order (R
// names each once), or NULL.
SEXP unresolved_references(cmark_node *root) {
  if (!unresolved_references_made())
    return R_NilValue;
  R_xlen_t n = 0;
  for (cmark_node *node = root; node; node = next_node(node, root))
    n += unresolved_reference_label(node) != nullptr;
  if (n == 0)
    return R_NilValue;
  SEXP labels = Rf_protect(Rf_allocVector(STRSXP, n));
  R_xlen_t i = 0;
  for (cmark_node *node = root; node; node = next_node(node, root))
    if (const char *label = unresolved_reference_label(node))
      SET_STRING_ELT(labels, i++, Rf_mkCharCE(label, CE_UTF8));
  Rf_unprotect(1);
  return labels;
}

// Ties the tokens that r_tokens finds to each R code block that HTML or
// LaTeX would highlight (see give_parser_tokens): r_tokens is called once,
// with the blocks' shown texts, and gives for each NULL (the tokenizer's
// tokens) or its records. A document without such blocks calls no R. The
// walks skip the inlines of paragraphs and headings (blocks moved under an
// inline, a LaTeX footnote's, are not highlighted).
void give_r_tokens(cmark_node *root, SEXP r_tokens) {
  auto r_block = [](cmark_node *node) {
    return highlightable_code(node) && highlighted_language(node) == LANG_R &&
           !shown_code_text(node).empty();
  };
  R_xlen_t count = 0;
  for (cmark_node *node = root; node; node = next_block(node, root, false))
    count += r_block(node);
  if (count == 0)
    return;
  SEXP texts = Rf_protect(Rf_allocVector(STRSXP, count));
  R_xlen_t i = 0;
  for (cmark_node *node = root; node; node = next_block(node, root, false)) {
    if (!r_block(node))
      continue;
    std::string_view text = shown_code_text(node);
    if (text.size() > static_cast<size_t>(INT_MAX))
      Rf_error("An R code block is longer than R's longest string.");
    SET_STRING_ELT(texts, i++, Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8));
  }
  SEXP call = Rf_protect(Rf_lang2(r_tokens, texts));
  SEXP tokens = Rf_protect(Rf_eval(call, R_GlobalEnv));
  if (TYPEOF(tokens) != VECSXP || XLENGTH(tokens) != count)
    Rf_error("The function 'highlight' must give a list with one element for each R code "
             "block.");
  i = 0;
  for (cmark_node *node = root; node; node = next_block(node, root, false)) {
    if (!r_block(node))
      continue;
    SEXP records = VECTOR_ELT(tokens, i++);
    if (records == R_NilValue)
      continue;
    if (TYPEOF(records) != INTSXP || XLENGTH(records) % 5 != 0)
      Rf_error("The function 'highlight' must give for each R code block NULL or an integer "
               "vector of records of five.");
    give_parser_tokens(node, INTEGER(records), static_cast<size_t>(XLENGTH(records) / 5));
  }
  Rf_unprotect(3);
}

// A character vector's element i, or "" when it is not a string.
const char *string_at(SEXP strings, R_xlen_t i) {
  SEXP string = STRING_ELT(strings, i);
  return string == NA_STRING ? "" : R_CHAR(string);
}

// The citations of the tree resolved through the package's R function
// cite_keys_of(keys, metadata, safe), which reads the bibliography: it is given the key of every
// citation item in document order and returns NULL (no bibliography: the citations stay as written)
// or a list: numeric (TRUE or FALSE); found, names and labels, one for each key; and the reference
// list's keys, texts and labels. The items are found in one walk over the tree (every node of a big
// tree is a trip to memory); their array is the call's pool's, which frees it whether R raises an
// error or not.
void cite_document(SEXP metadata, bool safe, cmark_node *root) {
  size_t count = 0;
  cmark_node **items = citation_items(root, &count);
  if (count == 0)
    return;
  R_xlen_t n = static_cast<R_xlen_t>(count);
  SEXP keys = Rf_protect(Rf_allocVector(STRSXP, n));
  R_xlen_t i = 0;
  const char *key, *prefix, *locator;
  bool suppress_author;
  for (size_t k = 0; k < count; k++)
    if (citation_item_parts(items[k], &key, &prefix, &locator, &suppress_author))
      SET_STRING_ELT(keys, i++, Rf_mkCharCE(key, CE_UTF8));
  SEXP name = Rf_protect(Rf_mkString("scrivlet"));
  SEXP ns = Rf_protect(R_FindNamespace(name));
  SEXP call =
      Rf_protect(Rf_lang4(Rf_install("cite_keys_of"), keys, metadata, Rf_ScalarLogical(safe)));
  SEXP table = Rf_protect(Rf_eval(call, ns));
  cmark_mem *mem = cmark_node_mem(root);
  if (table == R_NilValue) {
    citations_as_text(root, items, count);
    mem->free(items);
    Rf_unprotect(5);
    return;
  }
  if (TYPEOF(table) != VECSXP || XLENGTH(table) != 7)
    Rf_error("The citations' table must be a list of 7.");
  SEXP numeric = VECTOR_ELT(table, 0), found = VECTOR_ELT(table, 1), names = VECTOR_ELT(table, 2),
       labels = VECTOR_ELT(table, 3), list_keys = VECTOR_ELT(table, 4),
       texts = VECTOR_ELT(table, 5), list_labels = VECTOR_ELT(table, 6);
  R_xlen_t m = Rf_isString(list_keys) ? XLENGTH(list_keys) : -1;
  if (TYPEOF(numeric) != LGLSXP || XLENGTH(numeric) != 1 || TYPEOF(found) != LGLSXP ||
      XLENGTH(found) != n || !Rf_isString(names) || XLENGTH(names) != n || !Rf_isString(labels) ||
      XLENGTH(labels) != n || m < 0 || !Rf_isString(texts) || XLENGTH(texts) != m ||
      !Rf_isString(list_labels) || XLENGTH(list_labels) != m)
    Rf_error("The citations' table does not match the citations.");
  bool in_numbers = LOGICAL(numeric)[0] == TRUE;
  for (i = 0; i < n; i++)
    resolve_citation_item(items[i], LOGICAL(found)[i] == TRUE, string_at(names, i),
                          string_at(labels, i), in_numbers);
  mem->free(items);
  if (m > 0)
    if (cmark_node *list = put_reference_list(root, static_cast<size_t>(m)))
      for (R_xlen_t j = 0; j < m; j++)
        set_reference_entry(list, static_cast<size_t>(j), string_at(list_keys, j),
                            string_at(texts, j), string_at(list_labels, j));
  Rf_unprotect(5);
}

// The document rendered as settings ask, under run_protected with owned;
// facts is filled when they are wanted.
SEXP render_document(SEXP text, SEXP extensions, const render_settings *settings,
                     document_facts *facts, engine_objects *owned) {
  SEXP doc = STRING_ELT(text, 0);
  frontmatter_block block;
  SEXP metadata = accepted_frontmatter(R_CHAR(doc), static_cast<size_t>(LENGTH(doc)),
                                       names_extension(extensions, "frontmatter"), &block);
  bool crossrefs = names_extension(extensions, "crossrefs");
  if (crossrefs)
    set_book_context(settings->book_chapter, settings->book_labels, settings->book_label_count,
                     settings->book_collect);
  int parse_options = settings->options;
  if (settings->format == FORMAT_HTML)
    parse_options |= OPT_HTML_ONLY;
  owned->root = parse_document(text, extensions, parse_options, &owned->parser,
                               metadata == R_NilValue ? nullptr : &block,
                               footnotes_for(settings->format, settings->options));
  set_book_context(0, nullptr, 0, false);
  if (names_extension(extensions, "citations"))
    cite_document(metadata, settings->safe, owned->root);

  if (settings->r_tokens != R_NilValue &&
      (settings->format == FORMAT_LATEX ||
       (settings->format == FORMAT_HTML && !(settings->options & CMARK_OPT_GITHUB_PRE_LANG))))
    give_r_tokens(owned->root, settings->r_tokens);
  if (settings->facts_wanted)
    init_facts(facts, (settings->facts_wanted & FACTS_IMAGES) != 0,
               (settings->facts_wanted & FACTS_HEADINGS) != 0, settings->format == FORMAT_LATEX);
  tree_render how;
  how.format = settings->format;
  how.options = settings->options;
  how.width = settings->width;
  how.safe = settings->safe;
  how.page = settings->page != R_NilValue;
  how.heading_ids = !names_extension(extensions, "headingattrs");
  how.highlight = settings->highlight;
  how.document_size = static_cast<size_t>(LENGTH(doc));
  size_t fallback_count = 0;
  if (settings->format == FORMAT_HTML && settings->math == 2)
    how.options |= OPT_MATH_TEX;
  if (settings->format == FORMAT_HTML && settings->math == 1) {
    how.options |= OPT_MATH_MATHML;
    // Macros of the document's class, of the files it includes in its
    // head and of its front matter (header-includes, a preamble) serve
    // every formula.
    math_preamble preamble;
    preamble.included = settings->math_preamble;
    if (metadata != R_NilValue) {
      preamble.front_matter =
          std::string_view(R_CHAR(doc) + block.text_start, block.text_end - block.text_start);
      SEXP values = named_element(metadata, "values");
      SEXP document_class = named_element(values, "documentclass");
      if (TYPEOF(document_class) == STRSXP && XLENGTH(document_class) == 1 &&
          STRING_ELT(document_class, 0) != NA_STRING)
        preamble.document_class = R_CHAR(STRING_ELT(document_class, 0));
      preamble.value_count = tex_strings(values, nullptr, 0, 0);
      if (preamble.value_count) {
        auto *views = reinterpret_cast<std::string_view *>(
            R_alloc(preamble.value_count, sizeof(std::string_view)));
        tex_strings(values, views, 0, 0);
        preamble.values = views;
      }
    }
    // The converter's own memory is not the engine's: an interrupt waits
    // until it is done.
    Rboolean suspended = R_interrupts_suspended;
    R_interrupts_suspended = TRUE;
    convert_math_to_mathml(
        owned->root, std::string_view(R_CHAR(doc), static_cast<size_t>(LENGTH(doc))), preamble);
    R_interrupts_suspended = suspended;
  }
  owned->rendered =
      render_tree(owned->parser, owned->root, how, settings->facts_wanted ? facts : nullptr);
  if (owned->rendered == nullptr)
    Rf_error("Unknown output format %d", settings->format);
  if (how.options & OPT_MATH_MATHML)
    fallback_count = math_fallback_count();
  SEXP math_fallback =
      Rf_protect(fallback_count ? math_fallbacks(owned->root, fallback_count) : R_NilValue);
  SEXP unresolved = Rf_protect(
      names_extension(extensions, "crossrefs") ? unresolved_references(owned->root) : R_NilValue);
  release_parse(owned);

  if (settings->page != R_NilValue)
    return page_around(settings->page, facts, metadata, math_fallback, unresolved, owned);
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0, Rf_mkCharCE(owned->rendered, CE_UTF8));
  if (metadata != R_NilValue)
    Rf_setAttrib(result, Rf_install("frontmatter"), metadata);
  if (math_fallback != R_NilValue)
    Rf_setAttrib(result, Rf_install("math_fallback"), math_fallback);
  if (unresolved != R_NilValue)
    Rf_setAttrib(result, Rf_install("unresolved_references"), unresolved);
  if (crossrefs && settings->book_collect)
    Rf_setAttrib(result, Rf_install("labels"), kept_labels());
  if (settings->facts_wanted) {
    Rf_setAttrib(result, Rf_install("facts"), facts_to_r(facts));
    Rf_unprotect(1);
  }
  Rf_unprotect(4);
  return result;
}

} // namespace

SEXP R_render_markdown(SEXP text, SEXP format, SEXP sourcepos, SEXP hardbreaks, SEXP smart,
                       SEXP normalize, SEXP footnotes, SEXP width, SEXP extensions, SEXP safe,
                       SEXP facts, SEXP page, SEXP math, SEXP highlight) {
  check_text(text);
  check_integer(format, "format");
  check_logical(sourcepos, "sourcepos");
  check_logical(hardbreaks, "hardbreaks");
  check_logical(smart, "smart");
  check_logical(normalize, "normalize");
  check_logical(footnotes, "footnotes");
  check_integer(width, "width");
  check_extensions(extensions);
  check_logical(safe, "safe");
  check_integer(facts, "facts");
  int wanted = Rf_xlength(facts) == 1 ? INTEGER(facts)[0] : NA_INTEGER;
  if ((wanted & ~(FACTS_BODY | FACTS_IMAGES | FACTS_HEADINGS)) != 0 ||
      (wanted != 0 && (wanted & FACTS_BODY) == 0))
    Rf_error("Argument 'facts' must be 0, or 1 plus 2 for the images and 4 for the headings.");
  if (page != R_NilValue && !Rf_isFunction(page))
    Rf_error("Argument 'page' must be a function or NULL.");
  if (page != R_NilValue && wanted == 0)
    Rf_error("Argument 'page' needs facts.");
  check_integer(math, "math");
  if (Rf_xlength(math) != 1 || INTEGER(math)[0] < 0 || INTEGER(math)[0] > 2)
    Rf_error("Argument 'math' must be 0 (MathJax), 1 (MathML) or 2 (TeX).");
  // TRUE: code in colour, with the tokenizer's tokens; a function: R code's
  // tokens from it.
  if (!Rf_isFunction(highlight) && (TYPEOF(highlight) != LGLSXP || XLENGTH(highlight) != 1 ||
                                    LOGICAL(highlight)[0] == NA_LOGICAL))
    Rf_error("Argument 'highlight' must be TRUE, FALSE or a function.");

  render_settings settings;
  // Safe output is the engine's default: raw HTML omitted, dangerous
  // destinations dropped; the extensions' hooks read the same bit.
  settings.safe = flag_set(safe);
  settings.options =
      option_word(settings.safe ? 0 : CMARK_OPT_UNSAFE, hardbreaks, smart, normalize, footnotes);
  if (flag_set(sourcepos))
    settings.options |= CMARK_OPT_SOURCEPOS;
  settings.format = Rf_asInteger(format);
  settings.width = Rf_asInteger(width);
  settings.facts_wanted = wanted;
  settings.page = page;
  settings.math = INTEGER(math)[0];
  // The files a document includes in its head, read in R, for their macros.
  SEXP preamble = Rf_getAttrib(math, Rf_install("preamble"));
  if (TYPEOF(preamble) == STRSXP && XLENGTH(preamble) == 1 && STRING_ELT(preamble, 0) != NA_STRING)
    settings.math_preamble = std::string_view(R_CHAR(STRING_ELT(preamble, 0)),
                                              static_cast<size_t>(LENGTH(STRING_ELT(preamble, 0))));
  // A book's document: list(chapter, collect, label, kind, number, href),
  // the labels sorted by their bytes.
  SEXP book = Rf_getAttrib(extensions, Rf_install("book"));
  if (book != R_NilValue) {
    if (TYPEOF(book) != VECSXP || XLENGTH(book) != 6 || TYPEOF(VECTOR_ELT(book, 0)) != INTSXP ||
        XLENGTH(VECTOR_ELT(book, 0)) != 1 || TYPEOF(VECTOR_ELT(book, 1)) != LGLSXP ||
        XLENGTH(VECTOR_ELT(book, 1)) != 1 || TYPEOF(VECTOR_ELT(book, 2)) != STRSXP ||
        TYPEOF(VECTOR_ELT(book, 3)) != INTSXP || TYPEOF(VECTOR_ELT(book, 4)) != STRSXP ||
        TYPEOF(VECTOR_ELT(book, 5)) != STRSXP ||
        XLENGTH(VECTOR_ELT(book, 3)) != XLENGTH(VECTOR_ELT(book, 2)) ||
        XLENGTH(VECTOR_ELT(book, 4)) != XLENGTH(VECTOR_ELT(book, 2)) ||
        XLENGTH(VECTOR_ELT(book, 5)) != XLENGTH(VECTOR_ELT(book, 2)))
      Rf_error("Attribute 'book' of 'extensions' must be list(chapter, collect, label, kind, "
               "number, href).");
    SEXP labels = VECTOR_ELT(book, 2), kinds = VECTOR_ELT(book, 3);
    SEXP numbers = VECTOR_ELT(book, 4), hrefs = VECTOR_ELT(book, 5);
    R_xlen_t n = XLENGTH(labels);
    for (R_xlen_t i = 0; i < n; i++)
      if (STRING_ELT(labels, i) == NA_STRING || STRING_ELT(numbers, i) == NA_STRING ||
          STRING_ELT(hrefs, i) == NA_STRING || INTEGER(kinds)[i] < 0 || INTEGER(kinds)[i] > 3)
        Rf_error("Attribute 'book' of 'extensions' holds a missing label, number or file, or "
                 "an unknown kind.");
    settings.book_chapter = INTEGER(VECTOR_ELT(book, 0))[0];
    settings.book_collect = LOGICAL(VECTOR_ELT(book, 1))[0] == TRUE;
    if (n > 0) {
      auto *entries =
          reinterpret_cast<book_label *>(R_alloc(static_cast<size_t>(n), sizeof(book_label)));
      for (R_xlen_t i = 0; i < n; i++) {
        entries[i].label = R_CHAR(STRING_ELT(labels, i));
        entries[i].len = static_cast<size_t>(LENGTH(STRING_ELT(labels, i)));
        entries[i].kind = INTEGER(kinds)[i];
        entries[i].number = R_CHAR(STRING_ELT(numbers, i));
        entries[i].href = R_CHAR(STRING_ELT(hrefs, i));
      }
      settings.book_labels = entries;
      settings.book_label_count = static_cast<size_t>(n);
    }
  }
  settings.highlight = Rf_isFunction(highlight) || LOGICAL(highlight)[0];
  settings.r_tokens = Rf_isFunction(highlight) ? highlight : R_NilValue;
  document_facts found;
  engine_objects owned;
  return run_protected(
      &owned, [&] { return render_document(text, extensions, &settings, &found, &owned); });
}

namespace {

bool is_flag(SEXP value) {
  return TYPEOF(value) == LGLSXP && XLENGTH(value) == 1 && LOGICAL(value)[0] != NA_LOGICAL;
}

// Whether R's function takes the string's bytes to the routine unchanged:
// marked UTF-8, or ASCII.
bool read_as_it_is(SEXP string) {
  cetype_t encoding = Rf_getCharCE(string);
  if (encoding == CE_UTF8)
    return true;
  if (encoding != CE_NATIVE)
    return false;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(R_CHAR(string));
  for (int i = 0, n = LENGTH(string); i < n; i++)
    if (bytes[i] >= 0x80)
      return false;
  return true;
}

// Whether string is one of the elements of strings. R keeps one CHARSXP per
// text and encoding, and ASCII texts carry no encoding, so the address tells.
bool among(SEXP string, SEXP strings) {
  for (R_xlen_t i = 0, n = XLENGTH(strings); i < n; i++)
    if (STRING_ELT(strings, i) == string)
      return true;
  return false;
}

// Whether text is one string that R's function would hand on as it is: not
// NA, UTF-8 or ASCII, and not ending in "md" (a file name, which R warns of).
bool plain_text(SEXP text) {
  if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1)
    return false;
  SEXP doc = STRING_ELT(text, 0);
  int size = LENGTH(doc);
  return doc != NA_STRING && read_as_it_is(doc) &&
         !(size >= 2 && std::memcmp(R_CHAR(doc) + size - 2, "md", 2) == 0);
}

// The code that formats (R's named table) gives the one name in format, as
// written; -1 for anything else.
int format_code(SEXP format, SEXP formats) {
  if (TYPEOF(format) != STRSXP || XLENGTH(format) != 1 || TYPEOF(formats) != INTSXP)
    return -1;
  SEXP names = Rf_getAttrib(formats, R_NamesSymbol);
  for (R_xlen_t i = 0; TYPEOF(names) == STRSXP && i < XLENGTH(names); i++)
    if (STRING_ELT(names, i) == STRING_ELT(format, 0))
      return INTEGER(formats)[i];
  return -1;
}

// Whether extensions is a character vector of names in registered.
bool registered_names(SEXP extensions, SEXP registered) {
  if (TYPEOF(extensions) != STRSXP || TYPEOF(registered) != STRSXP)
    return false;
  for (R_xlen_t i = 0, n = XLENGTH(extensions); i < n; i++)
    if (!among(STRING_ELT(extensions, i), registered))
      return false;
  return true;
}

// The option scrivlet.safe as getOption("scrivlet.safe", FALSE) reads it: 0
// or 1, or -1 when it is set to anything but TRUE or FALSE.
int safe_option() {
  static SEXP option = Rf_install("scrivlet.safe");
  SEXP safe = Rf_GetOption1(option);
  if (safe == R_NilValue)
    return 0;
  return is_flag(safe) ? LOGICAL(safe)[0] : -1;
}

} // namespace

SEXP R_plain_call(SEXP text, SEXP format, SEXP formats, SEXP extensions, SEXP registered,
                  SEXP sourcepos, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes,
                  SEXP width, SEXP file, SEXP standalone, SEXP safe) {
  int code = format_code(format, formats);
  if (!plain_text(text) || code < 0 || !registered_names(extensions, registered))
    return R_NilValue;
  if (!is_flag(sourcepos) || !is_flag(hardbreaks) || !is_flag(smart) || !is_flag(normalize) ||
      !is_flag(footnotes) || !is_flag(standalone) || LOGICAL(standalone)[0])
    return R_NilValue;
  if (TYPEOF(width) != INTSXP || XLENGTH(width) != 1 || INTEGER(width)[0] < 0 || file != R_NilValue)
    return R_NilValue;
  // safe left out: the option, as getOption("scrivlet.safe", FALSE) reads it.
  int safe_value;
  if (safe == R_NilValue)
    safe_value = safe_option();
  else
    safe_value = is_flag(safe) ? LOGICAL(safe)[0] : -1;
  if (safe_value < 0)
    return R_NilValue;
  SEXP result = Rf_protect(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(code));
  SET_VECTOR_ELT(result, 1, Rf_ScalarLogical(safe_value));
  Rf_unprotect(1);
  return result;
}

namespace {

// A value of the package's namespace, looked up once: the tables that R's
// function reads are set when the package is loaded and never change.
SEXP namespace_value(SEXP *cache, const char *name) {
  if (*cache == nullptr) {
    SEXP package = Rf_protect(Rf_mkString("scrivlet"));
    SEXP value = Rf_findVarInFrame(R_FindNamespace(package), Rf_install(name));
    Rf_unprotect(1);
    if (TYPEOF(value) == PROMSXP)
      value = Rf_eval(value, R_BaseEnv);
    R_PreserveObject(value);
    *cache = value;
  }
  return *cache;
}

} // namespace

SEXP R_render_common(SEXP text, SEXP format, SEXP extensions) {
  static SEXP formats = nullptr, registered = nullptr, documents = nullptr, none = nullptr;
  int code = format_code(format, namespace_value(&formats, "output_formats"));
  if (code < 0 || !plain_text(text))
    return R_NilValue;
  // TRUE stands for every extension that serves a document, FALSE and NULL
  // for none, as extension_names() reads them.
  if (is_flag(extensions) && LOGICAL(extensions)[0])
    extensions = namespace_value(&documents, "document_extensions");
  else if (is_flag(extensions) || extensions == R_NilValue) {
    if (none == nullptr) {
      none = Rf_allocVector(STRSXP, 0);
      R_PreserveObject(none);
    }
    extensions = none;
  } else if (!registered_names(extensions, namespace_value(&registered, "registered_extensions")))
    return R_NilValue;
  int safe = safe_option();
  if (safe < 0)
    return R_NilValue;
  render_settings settings;
  settings.safe = safe;
  settings.options = safe ? 0 : CMARK_OPT_UNSAFE;
  settings.format = code;
  settings.width = 0;
  settings.facts_wanted = 0;
  settings.page = R_NilValue;
  // MathML where no script may run: in safe mode; code in colour only when asked.
  settings.math = safe;
  settings.highlight = false;
  document_facts found;
  engine_objects owned;
  SEXP result = run_protected(
      &owned, [&] { return render_document(text, extensions, &settings, &found, &owned); });
  // References that found nothing are warned of by R's function, which
  // renders the document again on its own path.
  static SEXP unresolved = Rf_install("unresolved_references");
  return Rf_getAttrib(result, unresolved) == R_NilValue ? result : R_NilValue;
}
