// The .Call routines, in the order of the routine table.
#ifndef SCRIVLET_ROUTINES_H
#define SCRIVLET_ROUTINES_H

#include <Rinternals.h>
#include <R_ext/Visibility.h>

extern "C" {
attribute_visible SEXP R_list_extensions(void);
attribute_visible SEXP R_render_markdown(SEXP text, SEXP format, SEXP sourcepos,
                                         SEXP hardbreaks, SEXP smart, SEXP normalize,
                                         SEXP footnotes, SEXP width, SEXP extensions,
                                         SEXP safe, SEXP facts, SEXP page, SEXP math);
attribute_visible SEXP R_parse_markdown(SEXP text, SEXP hardbreaks, SEXP smart,
                                        SEXP normalize, SEXP footnotes, SEXP unused,
                                        SEXP extensions);
attribute_visible SEXP R_code_tokens(SEXP text, SEXP hardbreaks, SEXP smart, SEXP normalize,
                                     SEXP footnotes, SEXP extensions);
attribute_visible SEXP R_prose_lines(SEXP text);
attribute_visible SEXP R_convert_attrs(SEXP specs, SEXP prefix);
}

#endif
