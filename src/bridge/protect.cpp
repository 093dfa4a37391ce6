#include "bridge/protect.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace {

// Every block of engine_allocator() starts with its links in the list of the
// run_protected call that was innermost when it was taken. The header keeps
// the 16-byte alignment of malloc. A block taken outside any call links to
// itself.
struct block_links {
  block_links *prev, *next;
};
static_assert(sizeof(block_links) == 16, "block header must keep malloc's alignment");

block_links *current_blocks = nullptr;

void link_block(block_links *block) {
  block_links *head = current_blocks;
  if (head == nullptr) {
    block->prev = block->next = block;
    return;
  }
  block->prev = head;
  block->next = head->next;
  head->next->prev = block;
  head->next = block;
}

void unlink_block(block_links *block) {
  block->prev->next = block->next;
  block->next->prev = block->prev;
}

// Out of memory: the engine's own allocator aborts too, and under
// run_protected the abort becomes an R error.
[[noreturn]] void out_of_memory() { std::abort(); }

void *block_calloc(size_t count, size_t size) {
  if (size != 0 && count > (SIZE_MAX - sizeof(block_links)) / size)
    out_of_memory();
  auto *block = static_cast<block_links *>(std::calloc(1, sizeof(block_links) + count * size));
  if (block == nullptr)
    out_of_memory();
  link_block(block);
  return block + 1;
}

void *block_realloc(void *data, size_t size) {
  if (data == nullptr)
    return block_calloc(1, size);
  if (size > SIZE_MAX - sizeof(block_links))
    out_of_memory();
  block_links *old = static_cast<block_links *>(data) - 1;
  bool alone = old->next == old;
  auto *block = static_cast<block_links *>(std::realloc(old, sizeof(block_links) + size));
  if (block == nullptr)
    out_of_memory();
  if (alone) {
    block->prev = block->next = block;
  } else {
    block->prev->next = block;
    block->next->prev = block;
  }
  return block + 1;
}

void block_free(void *data) {
  if (data == nullptr)
    return;
  block_links *block = static_cast<block_links *>(data) - 1;
  unlink_block(block);
  std::free(block);
}

cmark_mem listed_allocator = {block_calloc, block_realloc, block_free};

// Where SIGABRT returns to: the innermost run_protected call's jump buffer.
sigjmp_buf *abort_target = nullptr;

void on_abort(int) {
  if (abort_target != nullptr)
    siglongjmp(*abort_target, 1);
}

struct protected_call {
  SEXP (*body)(void *);
  void *data;
  engine_objects *owned;
  block_links blocks;          // list head of the blocks taken during the call
  block_links *outer_blocks;
  sigjmp_buf *outer_target;
  struct sigaction outer_action;
  bool guarded;
  bool aborted;
};

void enter_call(protected_call *call) {
  call->blocks.prev = call->blocks.next = &call->blocks;
  call->outer_blocks = current_blocks;
  current_blocks = &call->blocks;
  call->outer_target = abort_target;
  call->guarded = false;
  call->aborted = false;
}

// Restores what enter_call and the guard changed and frees every block still
// listed. After an abort the record's pointers lead into those blocks, so
// they are dropped unfreed by the engine first.
void leave_call(protected_call *call) {
  if (call->guarded) {
    sigaction(SIGABRT, &call->outer_action, nullptr);
    call->guarded = false;
  }
  abort_target = call->outer_target;
  if (call->aborted)
    *call->owned = engine_objects();
  else
    release_engine_objects(call->owned);
  block_links *block = call->blocks.next;
  while (block != &call->blocks) {
    block_links *next = block->next;
    std::free(block);
    block = next;
  }
  call->blocks.prev = call->blocks.next = &call->blocks;
  current_blocks = call->outer_blocks;
}

SEXP guarded_body(void *data) {
  auto *call = static_cast<protected_call *>(data);
  sigjmp_buf target;
  if (sigsetjmp(target, 1)) {
    call->aborted = true;
    return R_NilValue;
  }
  struct sigaction action = {};
  action.sa_handler = on_abort;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGABRT, &action, &call->outer_action) == 0)
    call->guarded = true;
  abort_target = &target;
  return call->body(call->data);
}

void leave_on_jump(void *data, Rboolean jump) {
  if (jump)
    leave_call(static_cast<protected_call *>(data));
}

} // namespace

cmark_mem *engine_allocator() { return &listed_allocator; }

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
    engine_allocator()->free(owned->rendered);
    owned->rendered = nullptr;
  }
  if (owned->buffer) {
    cmark_strbuf_free(owned->buffer);
    owned->buffer = nullptr;
  }
}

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
  bool aborted = call.aborted;
  leave_call(&call);
  // After an abort the body's protections are still on the stack; the error
  // unwinds them along with the token's.
  if (aborted)
    Rf_error("The Markdown engine stopped: a result or a block of this document would pass "
             "its 1 GB buffer limit, or memory ran out.");
  Rf_unprotect(1);
  return result;
}
