// Ownership of engine objects across R's error mechanism, the engine's
// abort() and interrupts. R raises errors with longjmp, which skips C++
// destructors; a routine therefore keeps every engine object it makes in one
// engine_objects record and does its work inside run_protected, which frees
// the record's contents on every way out.
//
// Every block the engine takes during a run_protected call comes from the
// call's pool (see engine/allocator.h), so the call can free them all at its
// end whatever state the engine was left in. The engine stops when a buffer
// would pass 1 GB (the HTML of a 270 MB code block of quotes, say), when
// memory runs out and when one of its assertions fails: its calls of abort()
// and __assert_fail() are bound at link time to functions of this file that
// return to the innermost run_protected call, which drops the half-built
// structures, frees the pool and raises an R error. Outside a call they end
// the process as before. A pending interrupt (R's SIGINT handler only sets a
// flag) is honoured the same way at the next allocation and then re-signalled
// to R. No signal handler is involved.
#ifndef SCRIVLET_PROTECT_H
#define SCRIVLET_PROTECT_H

#include <Rinternals.h>

#include <type_traits>

#include "engine.h"
#include "engine/allocator.h"

struct engine_objects {
  cmark_parser *parser = nullptr;
  cmark_node *root = nullptr;
  cmark_iter *iter = nullptr;
  char *rendered = nullptr; // from a renderer, on engine_allocator()
  cmark_strbuf *buffer = nullptr;
};

// Frees and clears whatever the record holds; safe to call more than once.
void release_engine_objects(engine_objects *owned);

// Frees the parser and the tree (and an open iterator), keeping the rest,
// then honours a pending interrupt: routines call it between the engine's
// work and the copy into R.
void release_parse(engine_objects *owned);

// Calls body(data). Whether body returns, R raises an error inside it, the
// engine stops or the user interrupts, the objects in *owned and every block
// of the call are released before run_protected returns or the condition
// travels on; after an engine stop the error is "The Markdown engine stopped:
// ..." (after abort() the engine's own message is on standard error). The
// record itself and data must outlive the call (a local in the routine's
// frame does). No C++ object with a destructor may live in the frames of
// body.
SEXP run_protected(SEXP (*body)(void *), void *data, engine_objects *owned);

// The same for a body written in place, so that a routine reads top to
// bottom: its checks, then
//   engine_objects owned;
//   return run_protected(&owned, [&] { ...; return result; });
// The lambda lives in this frame, which an R error leaves by longjmp: it
// must be trivially destructible (capturing by reference, it is).
template <typename Body> SEXP run_protected(engine_objects *owned, Body body) {
  static_assert(std::is_trivially_destructible<Body>::value,
                "R's errors skip destructors: a protected body must not need one");
  return run_protected([](void *data) -> SEXP { return (*static_cast<Body *>(data))(); }, &body,
                       owned);
}

#endif
