// The .Call routines, in the order of the routine table. The six that make
// the package's interface are visible; the package's own helpers
// (R_plain_call, R_render_common, R_latex_characters) are reached only
// through the routine table, so they stay hidden.
#ifndef SCRIVLET_ROUTINES_H
#define SCRIVLET_ROUTINES_H

#include <Rinternals.h>
#include <R_ext/Visibility.h>

extern "C" {
attribute_visible SEXP R_list_extensions(void);
attribute_visible SEXP R_render_markdown(SEXP text, SEXP format, SEXP sourcepos, SEXP hardbreaks,
                                         SEXP smart, SEXP normalize, SEXP footnotes, SEXP width,
                                         SEXP extensions, SEXP safe, SEXP facts, SEXP page,
                                         SEXP math, SEXP highlight);
// For a render_markdown() call whose arguments the function hands to
// R_render_markdown unchanged, the list of the code of the format named by
// format in formats (R's table of them) and the value of safe (NULL for the
// option scrivlet.safe, which may be unset): text is one string that is
// UTF-8 or ASCII and does not end in "md", extensions names from registered,
// the flags and safe TRUE or FALSE, width a count, file NULL, standalone
// FALSE. NULL otherwise, for the function's own checks.
SEXP R_plain_call(SEXP text, SEXP format, SEXP formats, SEXP extensions, SEXP registered,
                  SEXP sourcepos, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes,
                  SEXP width, SEXP file, SEXP standalone, SEXP safe);
// render_markdown(text), render_markdown(text, format =, extensions =) in
// one call: the result of R_render_markdown with the other arguments'
// defaults when R_plain_call would pass text, format and extensions (with
// the option scrivlet.safe, read now; extensions may also be TRUE, FALSE
// or NULL); NULL for the function's own path when it would not, or when
// the result has a warning to give.
SEXP R_render_common(SEXP text, SEXP format, SEXP extensions);
attribute_visible SEXP R_parse_markdown(SEXP text, SEXP hardbreaks, SEXP smart, SEXP normalize,
                                        SEXP footnotes, SEXP extensions);
attribute_visible SEXP R_code_tokens(SEXP text, SEXP hardbreaks, SEXP smart, SEXP normalize,
                                     SEXP footnotes, SEXP extensions);
attribute_visible SEXP R_prose_lines(SEXP text);
attribute_visible SEXP R_convert_attrs(SEXP specs, SEXP prefix);
SEXP R_latex_characters(void);
}

#endif
