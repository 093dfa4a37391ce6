#include "bridge/protect.h"

void release_parse(engine_objects *owned) {
  if (owned->iter) {
    cmark_iter_free(owned->iter);
    owned->iter = nullptr;
  }
  if (owned->parser) {
    cmark_parser_free(owned->parser);
    owned->parser = nullptr;
  }
  if (owned->root) {
    cmark_node_free(owned->root);
    owned->root = nullptr;
  }
}

void release_engine_objects(engine_objects *owned) {
  release_parse(owned);
  if (owned->rendered) {
    cmark_get_default_mem_allocator()->free(owned->rendered);
    owned->rendered = nullptr;
  }
  if (owned->buffer) {
    cmark_strbuf_free(owned->buffer);
    owned->buffer = nullptr;
  }
}

static void release_on_jump(void *data, Rboolean jump) {
  if (jump)
    release_engine_objects(static_cast<engine_objects *>(data));
}

SEXP run_protected(SEXP (*body)(void *), void *data, engine_objects *owned) {
  // The continuation token is made before any engine object exists, so that
  // an allocation failure here leaves nothing behind.
  SEXP token = Rf_protect(R_MakeUnwindCont());
  SEXP result = R_UnwindProtect(body, data, release_on_jump, owned, token);
  release_engine_objects(owned);
  Rf_unprotect(1);
  return result;
}
