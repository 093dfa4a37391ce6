// R_render_markdown: one text, one output format.
#include <climits>
#include <cstring>

#include "bridge/render_guard.h"
#include "bridge/facts.h"
#include "bridge/parse.h"
#include "bridge/protect.h"
#include "bridge/routines.h"
#include "extensions/headingattrs.h"
#include "extensions/latexfootnotes.h"

namespace {

struct render_call {
  SEXP text, extensions;
  SEXP page; // R function(facts, frontmatter) giving the text before and after the body, or NULL
  int options, format, width;
  bool safe;
  int facts_wanted; // 0: none; else 1 (the facts) + 2 (the images) + 4 (the headings)
  document_facts facts;
  engine_objects owned;
};

// LaTeX writes every footnote where it is referred to; the other formats
// that write footnotes write the engine's footnote section, which needs the
// notes where the engine puts them. XML shows the tree as the names ask.
footnote_policy footnotes_for(int format, int options) {
  if (format == 6)
    return (options & CMARK_OPT_FOOTNOTES) ? FOOTNOTES_IN_TEXT : FOOTNOTES_AS_NAMED;
  return format == 2 ? FOOTNOTES_AS_NAMED : FOOTNOTES_IN_SECTION;
}

// The page: the parts that call->page makes from the facts and the front
// matter, around the rendered body (which ends in a line feed when it holds
// anything), put together in one string. Ends the caller's protection of
// metadata, as render_body does.
SEXP page_around(render_call *call, SEXP metadata) {
  SEXP facts = facts_to_r(&call->facts); // protected by facts_to_r
  SEXP lang = Rf_protect(Rf_lang3(call->page, facts, metadata));
  SEXP parts = Rf_protect(Rf_eval(lang, R_GlobalEnv));
  if (!Rf_isString(parts) || Rf_xlength(parts) != 2)
    Rf_error("The page's parts must be two strings.");
  const char *body = call->owned.rendered;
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
  char *page = static_cast<char *>(engine_allocator()->realloc(call->owned.rendered, size + 1));
  call->owned.rendered = page;
  std::memmove(page + head_len, page, body_len);
  std::memcpy(page, R_CHAR(head), head_len);
  if (add_line_feed)
    page[head_len + body_len] = '\n';
  std::memcpy(page + head_len + body_len + add_line_feed, R_CHAR(tail),
              static_cast<size_t>(LENGTH(tail)));
  page[size] = '\0';
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0, Rf_mkCharLenCE(page, static_cast<int>(size), CE_UTF8));
  Rf_unprotect(5);
  return result;
}

SEXP render_body(void *data) {
  auto *call = static_cast<render_call *>(data);
  engine_objects *owned = &call->owned;
  SEXP doc = STRING_ELT(call->text, 0);
  frontmatter_block block;
  SEXP metadata = accepted_frontmatter(R_CHAR(doc), static_cast<size_t>(LENGTH(doc)),
                                       names_extension(call->extensions, "frontmatter"), &block);
  owned->root = parse_document(call->text, call->extensions, call->options, &owned->parser,
                               metadata == R_NilValue ? nullptr : &block,
                               footnotes_for(call->format, call->options));

  int options = call->options;
  int width = call->width;
  if (call->facts_wanted) {
    init_facts(&call->facts, (call->facts_wanted & 2) != 0, (call->facts_wanted & 4) != 0,
               call->format == 6);
    // A page has ids on its headings, with anchors to them.
    if (call->format == 1) {
      if (!names_extension(call->extensions, "headingattrs"))
        give_heading_ids(owned->root);
      options |= OPT_HEADING_ANCHORS;
    }
    // Before the LaTeX layout lends its own hooks to tables and other nodes,
    // which would hide their types.
    collect_facts(owned->root, &call->facts);
  }
  switch (call->format) {
  case 1:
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
    prepare_latex_tree(owned->root, call->safe);
    owned->rendered = cmark_render_latex(owned->root, options, width);
    break;
  default:
    release_parse(owned);
    Rf_error("Unknown output format %d", call->format);
  }
  release_parse(owned);

  if (call->page != R_NilValue)
    return page_around(call, metadata);
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0, Rf_mkCharCE(owned->rendered, CE_UTF8));
  if (metadata != R_NilValue)
    Rf_setAttrib(result, Rf_install("frontmatter"), metadata);
  if (call->facts_wanted) {
    Rf_setAttrib(result, Rf_install("facts"), facts_to_r(&call->facts));
    Rf_unprotect(1);
  }
  Rf_unprotect(2);
  return result;
}

void check_logical(SEXP value, const char *message) {
  if (!Rf_isLogical(value))
    Rf_error("%s", message);
}

} // namespace

SEXP R_render_markdown(SEXP text, SEXP format, SEXP sourcepos, SEXP hardbreaks, SEXP smart,
                       SEXP normalize, SEXP footnotes, SEXP width, SEXP extensions,
                       SEXP safe, SEXP facts, SEXP page) {
  check_text(text);
  if (!Rf_isInteger(format))
    Rf_error("Argument 'format' must be integer.");
  check_logical(sourcepos, "Argument 'sourcepos' must be logical.");
  check_logical(hardbreaks, "Argument 'hardbreaks' must be logical.");
  check_logical(smart, "Argument 'smart' must be logical.");
  check_logical(normalize, "Argument 'normalize' must be logical.");
  check_logical(footnotes, "Argument 'footnotes' must be logical.");
  if (!Rf_isInteger(width))
    Rf_error("Argument 'width' must be integer.");
  check_extensions(extensions);
  check_logical(safe, "Argument 'safe' must be logical.");
  if (!Rf_isInteger(facts))
    Rf_error("Argument 'facts' must be integer.");
  if (Rf_xlength(facts) != 1 || INTEGER(facts)[0] < 0 || INTEGER(facts)[0] > 7 ||
      INTEGER(facts)[0] == 2 || INTEGER(facts)[0] == 4 || INTEGER(facts)[0] == 6)
    Rf_error("Argument 'facts' must be 0, or 1 plus 2 for the images and 4 for the headings.");
  if (page != R_NilValue && !Rf_isFunction(page))
    Rf_error("Argument 'page' must be a function or NULL.");
  if (page != R_NilValue && INTEGER(facts)[0] == 0)
    Rf_error("Argument 'page' needs facts.");

  render_call call;
  call.text = text;
  call.extensions = extensions;
  // Safe output is the engine's default: raw HTML omitted, dangerous
  // destinations dropped; the extensions' hooks read the same bit.
  call.safe = flag_set(safe);
  call.options = call.safe ? 0 : CMARK_OPT_UNSAFE;
  if (flag_set(sourcepos))
    call.options |= CMARK_OPT_SOURCEPOS;
  if (flag_set(hardbreaks))
    call.options |= CMARK_OPT_HARDBREAKS;
  if (flag_set(smart))
    call.options |= CMARK_OPT_SMART;
  if (flag_set(normalize))
    call.options |= CMARK_OPT_NORMALIZE;
  if (flag_set(footnotes))
    call.options |= CMARK_OPT_FOOTNOTES;
  call.format = Rf_asInteger(format);
  call.width = Rf_asInteger(width);
  call.facts_wanted = INTEGER(facts)[0];
  call.page = page;
  return run_protected(render_body, &call, &call.owned);
}
