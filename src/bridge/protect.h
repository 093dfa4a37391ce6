// Ownership of engine objects across R's error mechanism. R raises errors with
// longjmp, which skips C++ destructors; a routine therefore keeps every engine
// object it makes in one engine_objects record and does its work inside
// run_protected, which frees the record's contents on every way out.
#ifndef SCRIVLET_PROTECT_H
#define SCRIVLET_PROTECT_H

#include <Rinternals.h>

#include "extensions/engine.h"

struct engine_objects {
  cmark_parser *parser = nullptr;
  cmark_node *root = nullptr;
  cmark_iter *iter = nullptr;
  char *rendered = nullptr;    // from a renderer, on the default allocator
  cmark_strbuf *buffer = nullptr;
};

// Frees and clears whatever the record holds; safe to call more than once.
void release_engine_objects(engine_objects *owned);

// Frees the parser and the tree (and an open iterator), keeping the rest.
void release_parse(engine_objects *owned);

// Calls body(data). Whether body returns or R raises an error inside it, the
// objects in *owned are released before run_protected returns or the error
// travels on. The record itself and data must outlive the call (a local
// in the routine's frame does). No C++ object with a destructor may live in
// the frames of body.
SEXP run_protected(SEXP (*body)(void *), void *data, engine_objects *owned);

#endif
