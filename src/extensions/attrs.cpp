#include "extensions/attrs.h"

#include "bridge/routines.h"

SEXP R_convert_attrs(SEXP specs, SEXP prefix) {
  (void)specs;
  (void)prefix;
  Rf_error("not built yet");
}
