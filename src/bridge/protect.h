// Ownership of engine objects across R's error mechanism and the engine's
// abort(). R raises errors with longjmp, which skips C++ destructors; a
// routine therefore keeps every engine object it makes in one engine_objects
// record and does its work inside run_protected, which frees the record's
// contents on every way out.
//
// The engine calls abort() when a buffer would pass 1 GB (the HTML of a
// 270 MB code block of quotes, say), when memory runs out and when one of its
// assertions fails. While run_protected runs a body, SIGABRT brings control
// back to run_protected instead, which frees every block the engine took
// during the call (they are kept on a list, see engine_allocator) without
// touching the half-built structures, and raises an R error.
#ifndef SCRIVLET_PROTECT_H
#define SCRIVLET_PROTECT_H

#include <Rinternals.h>

#include "extensions/engine.h"

struct engine_objects {
  cmark_parser *parser = nullptr;
  cmark_node *root = nullptr;
  cmark_iter *iter = nullptr;
  char *rendered = nullptr;    // from a renderer, on engine_allocator()
  cmark_strbuf *buffer = nullptr;
};

// The allocator of every parser and buffer the routines make. Blocks taken
// during a run_protected call are listed with that call, which frees any that
// are still held when it ends.
cmark_mem *engine_allocator();

// Frees and clears whatever the record holds; safe to call more than once.
void release_engine_objects(engine_objects *owned);

// Frees the parser and the tree (and an open iterator), keeping the rest.
void release_parse(engine_objects *owned);

// Calls body(data). Whether body returns, R raises an error inside it or the
// engine aborts, the objects in *owned are released before run_protected
// returns or the error travels on; after an abort the error is "The Markdown
// engine stopped: ..." (the engine's own message is on standard error). The
// record itself and data must outlive the call (a local in the routine's
// frame does). No C++ object with a destructor may live in the frames of
// body.
SEXP run_protected(SEXP (*body)(void *), void *data, engine_objects *owned);

#endif
