// Load entry and routine table.
#include <R_ext/Rdynload.h>

#include "bridge/routines.h"
#include "engine.h"
#include "engine/registry.h"

// Each number is the argument count that R checks at .Call, so it must change together with the
// routine's signature. The null row ends the table.
static const R_CallMethodDef call_methods[] = {
    {"R_list_extensions", (DL_FUNC)&R_list_extensions, 0},
    {"R_render_markdown", (DL_FUNC)&R_render_markdown, 14},
    {"R_plain_call", (DL_FUNC)&R_plain_call, 14},
    {"R_render_common", (DL_FUNC)&R_render_common, 3},
    {"R_parse_markdown", (DL_FUNC)&R_parse_markdown, 6},
    {"R_code_tokens", (DL_FUNC)&R_code_tokens, 6},
    {"R_prose_lines", (DL_FUNC)&R_prose_lines, 1},
    {"R_convert_attrs", (DL_FUNC)&R_convert_attrs, 2},
    {"R_latex_characters", (DL_FUNC)&R_latex_characters, 0},
    {nullptr, nullptr, 0}};

extern "C" attribute_visible void R_init_scrivlet(DllInfo *dll) {
  cmark_gfm_core_extensions_ensure_registered();
  ensure_own_extensions_registered();
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  // With dynamic lookup off and symbols forced, R code reaches the routines through the registered
  // symbol objects, not by name strings.
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
