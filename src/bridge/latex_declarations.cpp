// R_latex_characters: the LaTeX character mappings, for a page's preamble.
#include <cstdio>

#include "render/latex_characters.h"
#include "bridge/routines.h"

SEXP R_latex_characters(void) {
  SEXP latex = Rf_protect(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(latex_character_count)));
  SEXP points = Rf_protect(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(latex_character_count)));
  for (size_t i = 0; i < latex_character_count; i++) {
    char hex[16];
    // At least four upper-case digits, padded with zeros: 0x3B1 becomes "03B1" and 0x1D400 becomes
    // "1D400". A 32-bit value needs at most 8 digits and a NUL, which fits in hex.
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(latex_character_table[i].point));
    SET_STRING_ELT(points, static_cast<R_xlen_t>(i), Rf_mkChar(hex));
    SET_STRING_ELT(latex, static_cast<R_xlen_t>(i), Rf_mkChar(latex_character_table[i].latex));
  }
  // The code points become the names of the LaTeX strings.
  Rf_setAttrib(latex, R_NamesSymbol, points);
  Rf_unprotect(2);
  return latex;
}
