// R_render_markdown: one text, one output format; and R_plain_call, the check of
// the common call that lets render_markdown() skip its own.
#include <climits>
#include <cstring>

#include "bridge/checks.h"
#include "bridge/facts_to_r.h"
#include "engine/codes.h"
#include "bridge/parse.h"
#include "bridge/protect.h"
#include "render/render_tree.h"
#include "bridge/routines.h"
#include "extensions/block_walk.h"
#include "extensions/crossrefs.h"
#include "extensions/math.h"

#include <R_ext/GraphicsEngine.h> // R_interrupts_suspended

namespace {

// What R_render_markdown was asked for, once checked.
struct render_settings {
  int options, format, width;
  bool safe;
  int math;         // HTML's math: 0 MathJax's delimiters, 1 MathML, 2 the source
  bool highlight;   // code of a known language in colour
  int facts_wanted; // 0: none; else FACTS_BODY with any of the other fact_bits
  SEXP page; // R function(facts, frontmatter) giving the text before and after the body, or NULL
};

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

// The document rendered as settings ask, under run_protected with owned;
// facts is filled when they are wanted.
SEXP render_document(SEXP text, SEXP extensions, const render_settings *settings,
                     document_facts *facts, engine_objects *owned) {
  SEXP doc = STRING_ELT(text, 0);
  frontmatter_block block;
  SEXP metadata = accepted_frontmatter(R_CHAR(doc), static_cast<size_t>(LENGTH(doc)),
                                       names_extension(extensions, "frontmatter"), &block);
  owned->root = parse_document(text, extensions, settings->options, &owned->parser,
                               metadata == R_NilValue ? nullptr : &block,
                               footnotes_for(settings->format, settings->options));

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
    // The converter's own memory is not the engine's: an interrupt waits
    // until it is done.
    Rboolean suspended = R_interrupts_suspended;
    R_interrupts_suspended = TRUE;
    fallback_count = convert_math_to_mathml(owned->root);
    R_interrupts_suspended = suspended;
  }
  owned->rendered =
      render_tree(owned->parser, owned->root, how, settings->facts_wanted ? facts : nullptr);
  if (owned->rendered == nullptr)
    Rf_error("Unknown output format %d", settings->format);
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
                       SEXP facts, SEXP page, SEXP math) {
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
  // The bit of 4 asks for code in colour.
  if (Rf_xlength(math) != 1 || INTEGER(math)[0] < 0 || (INTEGER(math)[0] & 3) == 3 ||
      INTEGER(math)[0] > 6)
    Rf_error("Argument 'math' must be 0 (MathJax), 1 (MathML) or 2 (TeX), plus 4 for code in "
             "colour.");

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
  settings.math = INTEGER(math)[0] & 3;
  settings.highlight = (INTEGER(math)[0] & 4) != 0;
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

} // namespace

SEXP R_plain_call(SEXP text, SEXP format, SEXP formats, SEXP extensions, SEXP registered,
                  SEXP sourcepos, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes,
                  SEXP width, SEXP file, SEXP standalone, SEXP safe) {
  if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1)
    return R_NilValue;
  SEXP doc = STRING_ELT(text, 0);
  int size = LENGTH(doc);
  // A text ending in "md" may be a file name, which R warns of.
  if (doc == NA_STRING || !read_as_it_is(doc) ||
      (size >= 2 && std::memcmp(R_CHAR(doc) + size - 2, "md", 2) == 0))
    return R_NilValue;
  if (TYPEOF(format) != STRSXP || XLENGTH(format) != 1 || TYPEOF(formats) != INTSXP ||
      TYPEOF(extensions) != STRSXP || TYPEOF(registered) != STRSXP)
    return R_NilValue;
  SEXP names = Rf_getAttrib(formats, R_NamesSymbol);
  R_xlen_t code = -1;
  for (R_xlen_t i = 0; TYPEOF(names) == STRSXP && i < XLENGTH(names); i++)
    if (STRING_ELT(names, i) == STRING_ELT(format, 0))
      code = i;
  if (code < 0)
    return R_NilValue;
  for (R_xlen_t i = 0, n = XLENGTH(extensions); i < n; i++)
    if (!among(STRING_ELT(extensions, i), registered))
      return R_NilValue;
  if (!is_flag(sourcepos) || !is_flag(hardbreaks) || !is_flag(smart) || !is_flag(normalize) ||
      !is_flag(footnotes) || !is_flag(standalone) || LOGICAL(standalone)[0])
    return R_NilValue;
  if (TYPEOF(width) != INTSXP || XLENGTH(width) != 1 || INTEGER(width)[0] < 0 || file != R_NilValue)
    return R_NilValue;
  // safe left out: the option, as getOption("scrivlet.safe", FALSE) reads it.
  if (safe == R_NilValue) {
    static SEXP option = Rf_install("scrivlet.safe");
    safe = Rf_GetOption1(option);
  }
  if (safe != R_NilValue && !is_flag(safe))
    return R_NilValue;
  int safe_value = safe == R_NilValue ? FALSE : LOGICAL(safe)[0];
  SEXP result = Rf_protect(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(INTEGER(formats)[code]));
  SET_VECTOR_ELT(result, 1, Rf_ScalarLogical(safe_value));
  Rf_unprotect(1);
  return result;
}
