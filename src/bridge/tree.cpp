#include "bridge/routines.h"

SEXP R_parse_markdown(SEXP text, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes, SEXP unused, SEXP extensions) {
  Rf_error("not built yet");
}
