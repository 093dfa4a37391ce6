#include "bridge/routines.h"

SEXP R_code_tokens(SEXP text, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes, SEXP extensions) {
  Rf_error("not built yet");
}
