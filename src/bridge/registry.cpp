// The extension registry: the engine's five and the package's own eleven.
#include "bridge/registry.h"
#include "bridge/routines.h"
#include "extensions/attributes.h"
#include "engine.h"
#include "extensions/fenced_divs.h"
#include "extensions/frontmatter.h"
#include "extensions/headingattrs.h"
#include "extensions/inlineattrs.h"
#include "extensions/inlinenotes.h"
#include "extensions/latexfootnotes.h"
#include "extensions/math.h"
#include "extensions/rawblock.h"
#include "extensions/scripts.h"

namespace {

// Zero until the package's extensions are in the engine's registry, then 1 for the life of the
// process.
int own_extensions_registered = 0;

// The callback that cmark_register_plugin runs with a fresh plugin. Each extension created here is
// handed to the plugin, which owns it from then on.
int register_own_extensions(cmark_plugin *plugin) {
  cmark_plugin_register_syntax_extension(plugin, create_math_extension());
  cmark_plugin_register_syntax_extension(plugin, create_superscript_extension());
  cmark_plugin_register_syntax_extension(plugin, create_subscript_extension());
  cmark_plugin_register_syntax_extension(plugin, create_rawblock_extension());
  cmark_plugin_register_syntax_extension(plugin, create_attributes_extension());
  cmark_plugin_register_syntax_extension(plugin, create_inlineattrs_extension());
  cmark_plugin_register_syntax_extension(plugin, create_inlinenotes_extension());
  cmark_plugin_register_syntax_extension(plugin, create_latexfootnotes_extension());
  cmark_plugin_register_syntax_extension(plugin, create_frontmatter_extension());
  cmark_plugin_register_syntax_extension(plugin, create_headingattrs_extension());
  cmark_plugin_register_syntax_extension(plugin, create_fenced_divs_extension());
  // Nonzero tells the engine to keep the plugin's extensions; on 0 it would discard the plugin and
  // register none.
  return 1;
}

} // namespace

// Later calls return at once, since registering again would put a second entry of each name in the
// registry.
void ensure_own_extensions_registered() {
  if (own_extensions_registered)
    return;
  cmark_register_plugin(register_own_extensions);
  own_extensions_registered = 1;
}

SEXP R_list_extensions(void) {
  // The names belong to the registry, which outlives the call, so the copied
  // list cells are freed before anything is allocated on R's side.
  cmark_mem *mem = cmark_get_default_mem_allocator();
  cmark_llist *list = cmark_list_syntax_extensions(mem);
  R_xlen_t n = 0;
  for (cmark_llist *it = list; it; it = it->next)
    n++;
  cmark_llist_free(mem, list);

  // R reclaims this array when the routine returns or an error leaves it, so it needs no free. An
  // empty registry still asks for one slot.
  auto **names = reinterpret_cast<const char **>(R_alloc(n > 0 ? n : 1, sizeof(char *)));
  list = cmark_list_syntax_extensions(mem);
  R_xlen_t i = 0;
  // The bound on i keeps the writes within the n slots counted in the first pass.
  for (cmark_llist *it = list; it && i < n; it = it->next)
    names[i++] = static_cast<cmark_syntax_extension *>(it->data)->name;
  cmark_llist_free(mem, list);

  // Sized by i, the names really stored, so the loop below reads no unfilled slot.
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, i));
  for (R_xlen_t k = 0; k < i; k++)
    SET_STRING_ELT(result, k, Rf_mkChar(names[k]));
  Rf_unprotect(1);
  return result;
}
