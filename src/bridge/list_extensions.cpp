// R_list_extensions: the names in the engine's registry, in its order.
#include "bridge/routines.h"
#include "engine.h"

SEXP R_list_extensions(void) {
  // The names belong to the registry, which outlives the call, so the copied
  // list cells are freed before anything is allocated on R's side.
  cmark_mem *mem = cmark_get_default_mem_allocator();
  cmark_llist *list = cmark_list_syntax_extensions(mem);
  R_xlen_t n = 0;
  for (cmark_llist *it = list; it; it = it->next)
    n++;
  cmark_llist_free(mem, list);

  auto **names = reinterpret_cast<const char **>(R_alloc(n > 0 ? n : 1, sizeof(char *)));
  list = cmark_list_syntax_extensions(mem);
  R_xlen_t i = 0;
  for (cmark_llist *it = list; it && i < n; it = it->next)
    names[i++] = static_cast<cmark_syntax_extension *>(it->data)->name;
  cmark_llist_free(mem, list);

  SEXP result = Rf_protect(Rf_allocVector(STRSXP, i));
  for (R_xlen_t k = 0; k < i; k++)
    SET_STRING_ELT(result, k, Rf_mkChar(names[k]));
  Rf_unprotect(1);
  return result;
}
