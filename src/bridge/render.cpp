// R_render_markdown: one text, one output format.
#include <climits>
#include <cstring>

#include "bridge/checks.h"
#include "bridge/facts.h"
#include "bridge/parse.h"
#include "bridge/render_guard.h"
#include "bridge/protect.h"
#include "bridge/routines.h"
#include "extensions/headingattrs.h"
#include "extensions/footnote_names.h"
#include "extensions/math.h"

#include <R_ext/GraphicsEngine.h> // R_interrupts_suspended

namespace {

// What R_render_markdown was asked for, once checked.
struct render_settings {
  int options, format, width;
  bool safe;
  int math; // HTML's math: 0 MathJax's delimiters, 1 MathML, 2 the source
  int facts_wanted; // 0: none; else 1 (the facts) + 2 (the images) + 4 (the headings)
  SEXP page; // R function(facts, frontmatter) giving the text before and after the body, or NULL
};

// LaTeX writes every footnote where it is referred to; the other formats
// that write footnotes write the engine's footnote section, which needs the
// notes where the engine puts them. XML shows the tree as the names ask.
footnote_policy footnotes_for(int format, int options) {
  if (format == 6)
    return (options & CMARK_OPT_FOOTNOTES) ? FOOTNOTES_IN_TEXT : FOOTNOTES_AS_NAMED;
  return format == 2 ? FOOTNOTES_AS_NAMED : FOOTNOTES_IN_SECTION;
}

// The page: the parts that page makes from the facts and the front matter,
// around the rendered body in owned (which ends in a line feed when it holds
// anything), put together in one string; the facts and the page carry
// math_fallback when it is not NULL. Ends the caller's protection of
// metadata and math_fallback, as render_document does.
SEXP page_around(SEXP page_parts, document_facts *facts_found, SEXP metadata,
                 SEXP math_fallback, engine_objects *owned) {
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
  Rf_unprotect(6);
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

  int options = settings->options;
  int width = settings->width;
  if (settings->facts_wanted) {
    init_facts(facts, (settings->facts_wanted & 2) != 0, (settings->facts_wanted & 4) != 0,
               settings->format == 6);
    // A page has ids on its headings, with anchors to them.
    if (settings->format == 1) {
      if (!names_extension(extensions, "headingattrs"))
        give_heading_ids(owned->root);
      options |= OPT_HEADING_ANCHORS;
    }
    // Before the LaTeX layout lends its own hooks to tables and other nodes,
    // which would hide their types.
    collect_facts(owned->root, facts);
  }
  size_t fallback_count = 0;
  switch (settings->format) {
  case 1:
    if (settings->math == 2)
      options |= OPT_MATH_TEX;
    if (settings->math == 1) {
      options |= OPT_MATH_MATHML;
      // The converter's own memory is not the engine's: an interrupt waits
      // until it is done.
      Rboolean suspended = R_interrupts_suspended;
      R_interrupts_suspended = TRUE;
      fallback_count = convert_math_to_mathml(owned->root);
      R_interrupts_suspended = suspended;
    }
    owned->rendered = cmark_render_html(owned->root, options,
                                        cmark_parser_get_syntax_extensions(owned->parser));
    break;
  case 2:
    name_footnotes(owned->root);
    owned->rendered = cmark_render_xml(owned->root, options);
    break;
  case 3:
    prepare_man_tree(owned->root);
    owned->rendered = cmark_render_man(owned->root, options, width);
    break;
  case 4:
    owned->rendered = cmark_render_commonmark(owned->root, options, width);
    break;
  case 5:
    owned->rendered = cmark_render_plaintext(owned->root, options, width);
    break;
  case 6:
    prepare_latex_tree(owned->root, settings->safe);
    owned->rendered = cmark_render_latex(owned->root, options, width);
    break;
  default:
    Rf_error("Unknown output format %d", settings->format);
  }
  SEXP math_fallback =
      Rf_protect(fallback_count ? math_fallbacks(owned->root, fallback_count) : R_NilValue);
  release_parse(owned);

  if (settings->page != R_NilValue)
    return page_around(settings->page, facts, metadata, math_fallback, owned);
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0, Rf_mkCharCE(owned->rendered, CE_UTF8));
  if (metadata != R_NilValue)
    Rf_setAttrib(result, Rf_install("frontmatter"), metadata);
  if (math_fallback != R_NilValue)
    Rf_setAttrib(result, Rf_install("math_fallback"), math_fallback);
  if (settings->facts_wanted) {
    Rf_setAttrib(result, Rf_install("facts"), facts_to_r(facts));
    Rf_unprotect(1);
  }
  Rf_unprotect(3);
  return result;
}

} // namespace

SEXP R_render_markdown(SEXP text, SEXP format, SEXP sourcepos, SEXP hardbreaks, SEXP smart,
                       SEXP normalize, SEXP footnotes, SEXP width, SEXP extensions,
                       SEXP safe, SEXP facts, SEXP page, SEXP math) {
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
  if (Rf_xlength(facts) != 1 || INTEGER(facts)[0] < 0 || INTEGER(facts)[0] > 7 ||
      INTEGER(facts)[0] == 2 || INTEGER(facts)[0] == 4 || INTEGER(facts)[0] == 6)
    Rf_error("Argument 'facts' must be 0, or 1 plus 2 for the images and 4 for the headings.");
  if (page != R_NilValue && !Rf_isFunction(page))
    Rf_error("Argument 'page' must be a function or NULL.");
  if (page != R_NilValue && INTEGER(facts)[0] == 0)
    Rf_error("Argument 'page' needs facts.");
  check_integer(math, "math");
  if (Rf_xlength(math) != 1 || INTEGER(math)[0] < 0 || INTEGER(math)[0] > 2)
    Rf_error("Argument 'math' must be 0 (MathJax), 1 (MathML) or 2 (TeX).");

  render_settings settings;
  // Safe output is the engine's default: raw HTML omitted, dangerous
  // destinations dropped; the extensions' hooks read the same bit.
  settings.safe = flag_set(safe);
  settings.options = option_word(settings.safe ? 0 : CMARK_OPT_UNSAFE, hardbreaks, smart,
                                 normalize, footnotes);
  if (flag_set(sourcepos))
    settings.options |= CMARK_OPT_SOURCEPOS;
  settings.format = Rf_asInteger(format);
  settings.width = Rf_asInteger(width);
  settings.facts_wanted = INTEGER(facts)[0];
  settings.page = page;
  settings.math = INTEGER(math)[0];
  document_facts found;
  engine_objects owned;
  return run_protected(&owned, [&] {
    return render_document(text, extensions, &settings, &found, &owned);
  });
}
