// The allocator of every parser and buffer the package makes. Blocks of up to
// about 1 kB are carved by size class from 2 MB chunks of the pool that is
// current, which are freed wholesale when it closes (up to 64 MB of them stay
// mapped for the next pool); larger blocks are malloc'd and listed with the
// pool. With no pool open, blocks are plain malloc'd ones. Any block may be
// freed or reallocated through it while its pool is open. Calls no R: what
// happens when memory runs out, and what is checked before each allocation,
// is the business of whoever opened the pool (bridge/protect.cpp).
#ifndef SCRIVLET_ALLOCATOR_H
#define SCRIVLET_ALLOCATOR_H

#include <cstddef>
#include <cstdint>

#include "engine.h"

cmark_mem *engine_allocator();

// What a pool does when memory runs out, and before each allocation or
// reallocation; either may be null. out_of_memory must not return; without
// it (or with no pool open) running out of memory ends the process.
struct engine_pool_hooks {
  void (*out_of_memory)();
  void (*before_allocation)();
};

struct pool_chunk;
struct pool_free_slot;

struct pool_large_block {
  pool_large_block *prev, *next;
  size_t size;
  uint64_t tag;
};

// A pool's fields are the allocator's own; its owner only gives it storage.
struct engine_pool {
  static constexpr size_t CLASS_COUNT = 64;
  pool_free_slot *free_lists[CLASS_COUNT + 1];
  char *bump, *bump_end;
  bool bump_zeroed; // the rest of the current chunk is fresh from mmap
  pool_chunk *chunks;
  pool_large_block large; // list head of the pool's large blocks
  size_t live_slots;
  engine_pool_hooks hooks;
};

// Makes pool, in storage of the caller's, the current one, with hooks, and
// returns the pool that was current before.
engine_pool *enter_engine_pool(engine_pool *pool, engine_pool_hooks hooks);

// Frees every block of pool, whatever the engine left in it, and makes outer
// the current pool again.
void leave_engine_pool(engine_pool *pool, engine_pool *outer);

// The pool that is current, or nullptr.
engine_pool *current_engine_pool();

// Returns pool's chunks early when no slot of it is taken (a tree freed
// before its result is copied, say).
void release_idle_chunks(engine_pool *pool);

// A pool for code that runs the engine on its own (the fuzz target), with no
// hooks: while it is open, engine_allocator() takes blocks from it; closing
// it frees them all. open_engine_pool returns nullptr when memory runs out.
engine_pool *open_engine_pool();
void close_engine_pool(engine_pool *pool);

#endif
