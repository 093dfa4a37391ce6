#include "bridge/protect.h"

#include <csetjmp>

#include <R_ext/GraphicsEngine.h> // R_interrupts_pending, R_interrupts_suspended, Rf_onintr

// The references to abort and __assert_fail of the engine's archives (and of
// the package's objects) are bound to the __wrap_ functions below by the
// linker (see Makevars.in); __real_ names the C library's own.
extern "C" {
[[noreturn]] void __real_abort(void);
[[noreturn]] void __real___assert_fail(const char *assertion, const char *file, unsigned int line,
                                       const char *function);
[[noreturn]] void __wrap_abort(void);
[[noreturn]] void __wrap___assert_fail(const char *assertion, const char *file, unsigned int line,
                                       const char *function);
}

namespace {

enum stop_reason { STOP_NONE, STOP_ABORT, STOP_MEMORY, STOP_ASSERTION, STOP_INTERRUPT };

struct protected_call {
  SEXP (*body)(void *);
  void *data;
  engine_objects *owned;
  engine_pool pool;
  engine_pool *outer_pool;
  protected_call *outer_call;
  std::jmp_buf target;
  stop_reason stopped;
  const char *assertion, *assertion_file;
  unsigned int assertion_line;
};

// The call whose target an engine stop returns to; cleared while a call
// frees its objects.
protected_call *current_call = nullptr;

[[noreturn]] void stop_engine(stop_reason reason) {
  protected_call *call = current_call;
  if (call == nullptr)
    __real_abort();
  call->stopped = reason;
  std::longjmp(call->target, 1);
}

// The pool's hooks. Outside a call (while a call frees its objects, say)
// running out of memory ends the process.
[[noreturn]] void out_of_memory() { stop_engine(STOP_MEMORY); }

// R's SIGINT handler only sets a flag; honouring it before each allocation,
// by the way every engine stop takes, keeps R's own jump out of the engine's
// frames.
void check_interrupt() {
  if (R_interrupts_pending && !R_interrupts_suspended && current_call != nullptr)
    stop_engine(STOP_INTERRUPT);
}

void release_parse_objects(engine_objects *owned) {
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

void release_objects(engine_objects *owned) {
  release_parse_objects(owned);
  if (owned->rendered) {
    engine_allocator()->free(owned->rendered);
    owned->rendered = nullptr;
  }
  if (owned->buffer) {
    cmark_strbuf_free(owned->buffer);
    owned->buffer = nullptr;
  }
}

void enter_call(protected_call *call) {
  call->outer_pool = enter_engine_pool(&call->pool, {out_of_memory, check_interrupt});
  call->outer_call = current_call;
  call->stopped = STOP_NONE;
  current_call = call;
}

// Frees the record's objects and then every block of the call. After an
// engine stop the record's pointers lead into half-built structures, so they
// are dropped instead: their blocks go with the pool.
void leave_call(protected_call *call) {
  current_call = nullptr;
  if (call->stopped != STOP_NONE)
    *call->owned = engine_objects();
  else
    release_objects(call->owned);
  leave_engine_pool(&call->pool, call->outer_pool);
  current_call = call->outer_call;
}

SEXP guarded_body(void *data) {
  auto *call = static_cast<protected_call *>(data);
  if (setjmp(call->target))
    return R_NilValue;
  return call->body(call->data);
}

void leave_on_jump(void *data, Rboolean jump) {
  if (jump)
    leave_call(static_cast<protected_call *>(data));
}

} // namespace

extern "C" void __wrap_abort(void) { stop_engine(STOP_ABORT); }

extern "C" void __wrap___assert_fail(const char *assertion, const char *file, unsigned int line,
                                     const char *function) {
  protected_call *call = current_call;
  if (call == nullptr)
    __real___assert_fail(assertion, file, line, function);
  call->assertion = assertion;
  call->assertion_file = file;
  call->assertion_line = line;
  stop_engine(STOP_ASSERTION);
}

void release_parse(engine_objects *owned) {
  release_parse_objects(owned);
  // With the tree gone, a pool that holds no slot returns its chunks before
  // the result is copied into R.
  if (current_call != nullptr && current_engine_pool() == &current_call->pool)
    release_idle_chunks(&current_call->pool);
  R_CheckUserInterrupt();
}

void release_engine_objects(engine_objects *owned) { release_objects(owned); }

SEXP run_protected(SEXP (*body)(void *), void *data, engine_objects *owned) {
  // The continuation token is made before any engine object exists, so that
  // an allocation failure here leaves nothing behind.
  SEXP token = Rf_protect(R_MakeUnwindCont());
  protected_call call;
  call.body = body;
  call.data = data;
  call.owned = owned;
  enter_call(&call);
  SEXP result = R_UnwindProtect(guarded_body, &call, leave_on_jump, &call, token);
  stop_reason stopped = call.stopped;
  const char *assertion = call.assertion, *file = call.assertion_file;
  unsigned int line = call.assertion_line;
  leave_call(&call);
  // After a stop the body's protections are still on the stack; the error or
  // the interrupt unwinds them along with the token's.
  switch (stopped) {
  case STOP_NONE: break;
  case STOP_INTERRUPT: Rf_onintr(); Rf_error("The Markdown engine was interrupted.");
  case STOP_ASSERTION:
    Rf_error("The Markdown engine stopped: its check '%s' failed (%s, line %u).", assertion, file,
             line);
  case STOP_ABORT:
  case STOP_MEMORY:
    Rf_error("The Markdown engine stopped: a result or a block of this document would pass "
             "its 1 GB buffer limit, or memory ran out.");
  }
  Rf_unprotect(1);
  return result;
}
