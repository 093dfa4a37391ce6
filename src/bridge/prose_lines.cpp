#include "bridge/routines.h"

SEXP R_prose_lines(SEXP text) {
  Rf_error("not built yet");
}
