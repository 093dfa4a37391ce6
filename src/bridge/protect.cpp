#include "bridge/protect.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include <R_ext/GraphicsEngine.h> // R_interrupts_pending, R_interrupts_suspended, Rf_onintr

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIVLET_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SCRIVLET_ASAN 1
#endif
#ifdef SCRIVLET_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
// A slot's word in front of it stays poisoned; only these read and write it.
#define TAG_ACCESS __attribute__((no_sanitize_address, noinline))
#else
#define TAG_ACCESS __attribute__((always_inline)) inline
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Under valgrind (when its header was there at build time) the pool tells
// memcheck which slots are taken, so that a read of a freed or unused slot
// shows as it would with malloc.
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define SCRIVLET_MEMCHECK 1
#endif
#endif
#ifdef SCRIVLET_MEMCHECK
#define MEMCHECK(request)               \
  do {                                  \
    if (__builtin_expect(under_valgrind, 0)) \
      request;                          \
  } while (0)
#else
#define MEMCHECK(request) ((void)0)
#endif

// The engine archives' references to abort and __assert_fail are bound to
// the __wrap_ functions below by the linker (see Makevars.in); __real_ names
// the C library's own.
extern "C" {
[[noreturn]] void __real_abort(void);
[[noreturn]] void __real___assert_fail(const char *assertion, const char *file,
                                       unsigned int line, const char *function);
[[noreturn]] void __wrap_abort(void);
[[noreturn]] void __wrap___assert_fail(const char *assertion, const char *file,
                                       unsigned int line, const char *function);
}

namespace {

// Every block starts 8 bytes after a 16-byte boundary with one word of its
// own in front: the low half says what the block is (a size class from 1, or
// one of the two kinds below), the high half (for a slot) how many bytes were
// asked for. A slot of class c is 16 * c bytes, so its block holds 16 * c - 8
// bytes and stays on malloc's 16-byte alignment.
constexpr size_t CLASS_COUNT = 64;
constexpr size_t SMALL_MAX = 16 * CLASS_COUNT - 8;
constexpr uint32_t LARGE_BLOCK = 0x4c617267;   // malloc'd, listed with its pool
constexpr uint32_t UNOWNED_BLOCK = 0x556e6f77; // malloc'd outside any pool

// Chunks are carved into slots from front to back; a freed slot goes on its
// class's list, linked through its own first word.
constexpr size_t CHUNK_SIZE = size_t(2) << 20;
constexpr size_t CHUNK_START = 24;
// Chunks kept mapped between calls (64 MB), so that the next call finds its
// memory already faulted in; beyond them chunks go back to the system, so
// that a large document's tree is not held while its result is copied.
constexpr size_t CACHED_CHUNKS_MAX = 32;

struct chunk {
  chunk *next;
};

struct free_slot {
  free_slot *next;
};

struct large_header {
  large_header *prev, *next;
  size_t size;
  uint64_t tag;
};
static_assert(sizeof(large_header) == 32, "a large block must keep malloc's alignment");

bool under_valgrind = false;

// Memcheck answers a request for the validity bits of a word; the other
// tools (callgrind, say) do not, and are left without the pool's requests.
bool memcheck_running() {
#ifdef SCRIVLET_MEMCHECK
  static int running = -1;
  if (running < 0) {
    uint32_t probe = 0, bits = 0;
    running = RUNNING_ON_VALGRIND && VALGRIND_GET_VBITS(&probe, &bits, sizeof probe) == 1;
  }
  return running == 1;
#else
  return false;
#endif
}

// A slot's word in front of it and a free slot's link are the pool's own,
// outside every block that memcheck and AddressSanitizer let the engine reach.
#define OWN_WORD(access)                                \
  do {                                                  \
    MEMCHECK(VALGRIND_DISABLE_ERROR_REPORTING);         \
    access;                                             \
    MEMCHECK(VALGRIND_ENABLE_ERROR_REPORTING);          \
  } while (0)

TAG_ACCESS uint64_t block_tag(void *data) {
  uint64_t tag;
  OWN_WORD(tag = static_cast<uint64_t *>(data)[-1]);
  return tag;
}

TAG_ACCESS void set_block_tag(void *data, uint64_t tag) {
  OWN_WORD(static_cast<uint64_t *>(data)[-1] = tag);
}

TAG_ACCESS free_slot *next_free(free_slot *slot) {
  free_slot *next;
  OWN_WORD(next = slot->next);
  return next;
}

TAG_ACCESS void set_next_free(free_slot *slot, free_slot *next) { OWN_WORD(slot->next = next); }

uint64_t make_tag(uint32_t kind, size_t size) {
  return kind | (static_cast<uint64_t>(size) << 32);
}

} // namespace

struct engine_pool {
  free_slot *free_lists[CLASS_COUNT + 1];
  char *bump, *bump_end;
  bool bump_zeroed;      // the rest of the current chunk is fresh from mmap
  chunk *chunks;
  large_header large;    // list head of the pool's large blocks
  size_t live_slots;
};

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

engine_pool *current_pool = nullptr;
// The call whose target an engine stop returns to; cleared while a call
// frees its objects.
protected_call *current_call = nullptr;

chunk *cached_chunks = nullptr;
size_t cached_chunk_count = 0;

[[noreturn]] void stop_engine(stop_reason reason) {
  protected_call *call = current_call;
  if (call == nullptr)
    __real_abort();
  call->stopped = reason;
  std::longjmp(call->target, 1);
}

[[noreturn]] void out_of_memory() { stop_engine(STOP_MEMORY); }

// R's SIGINT handler only sets a flag; honouring it here, by the way every
// engine stop takes, keeps R's own jump out of the engine's frames.
inline void check_interrupt() {
  if (R_interrupts_pending && !R_interrupts_suspended && current_call != nullptr)
    stop_engine(STOP_INTERRUPT);
}

void init_pool(engine_pool *pool) {
  under_valgrind = memcheck_running();
  MEMCHECK(VALGRIND_CREATE_MEMPOOL(pool, 0, 0));
  std::memset(pool->free_lists, 0, sizeof pool->free_lists);
  pool->bump = pool->bump_end = nullptr;
  pool->bump_zeroed = false;
  pool->chunks = nullptr;
  pool->large.prev = pool->large.next = &pool->large;
  pool->live_slots = 0;
}

// A chunk on a boundary of its size, which lets the kernel back it with one
// huge page where it can: a fault per chunk instead of one per 4 kB page.
void *map_chunk() {
  void *memory = mmap(nullptr, 2 * CHUNK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  if (memory == MAP_FAILED)
    out_of_memory();
  auto start = reinterpret_cast<uintptr_t>(memory);
  uintptr_t aligned = (start + CHUNK_SIZE - 1) & ~(uintptr_t(CHUNK_SIZE) - 1);
  if (aligned > start)
    munmap(memory, aligned - start);
  if (aligned + CHUNK_SIZE < start + 2 * CHUNK_SIZE)
    munmap(reinterpret_cast<void *>(aligned + CHUNK_SIZE), start + CHUNK_SIZE - aligned);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void *>(aligned), CHUNK_SIZE, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void *>(aligned);
}

void new_chunk(engine_pool *pool) {
  chunk *fresh = cached_chunks;
  bool zeroed = false;
  if (fresh != nullptr) {
    cached_chunks = fresh->next;
    cached_chunk_count--;
    UNPOISON(fresh, sizeof(chunk));
  } else {
    fresh = static_cast<chunk *>(map_chunk());
    zeroed = true;
    POISON(fresh, CHUNK_SIZE);
    UNPOISON(fresh, sizeof(chunk));
    MEMCHECK(VALGRIND_MAKE_MEM_NOACCESS(reinterpret_cast<char *>(fresh) + sizeof(chunk),
                                        CHUNK_SIZE - sizeof(chunk)));
  }
  fresh->next = pool->chunks;
  pool->chunks = fresh;
  pool->bump = reinterpret_cast<char *>(fresh) + CHUNK_START;
  pool->bump_end = reinterpret_cast<char *>(fresh) + CHUNK_SIZE;
  pool->bump_zeroed = zeroed;
}

// Hands the pool's chunks to the cache (up to its bound) or back to the
// system, and forgets every slot.
void release_chunks(engine_pool *pool) {
  MEMCHECK(VALGRIND_MEMPOOL_TRIM(pool, pool, 0));
  chunk *c = pool->chunks;
  while (c != nullptr) {
    chunk *next = c->next;
    if (cached_chunk_count < CACHED_CHUNKS_MAX) {
      c->next = cached_chunks;
      cached_chunks = c;
      cached_chunk_count++;
      POISON(reinterpret_cast<char *>(c) + sizeof(chunk), CHUNK_SIZE - sizeof(chunk));
    } else {
      munmap(c, CHUNK_SIZE);
    }
    c = next;
  }
  std::memset(pool->free_lists, 0, sizeof pool->free_lists);
  pool->bump = pool->bump_end = nullptr;
  pool->chunks = nullptr;
  pool->live_slots = 0;
}

void free_large_blocks(engine_pool *pool) {
  large_header *block = pool->large.next;
  while (block != &pool->large) {
    large_header *next = block->next;
    std::free(block);
    block = next;
  }
  pool->large.prev = pool->large.next = &pool->large;
}

void *slot_alloc(engine_pool *pool, size_t size, bool zero) {
  size_t size_class = (size + 23) >> 4;
  char *data;
  bool zeroed = false;
  free_slot *slot = pool->free_lists[size_class];
  if (slot != nullptr) {
    pool->free_lists[size_class] = next_free(slot);
    data = reinterpret_cast<char *>(slot);
  } else {
    size_t bytes = size_class << 4;
    if (static_cast<size_t>(pool->bump_end - pool->bump) < bytes)
      new_chunk(pool);
    data = pool->bump + 8;
    pool->bump += bytes;
    zeroed = pool->bump_zeroed;
  }
  set_block_tag(data, make_tag(static_cast<uint32_t>(size_class), size));
  UNPOISON(data, size);
  MEMCHECK(VALGRIND_MEMPOOL_ALLOC(pool, data, size));
  if (zero && (!zeroed || under_valgrind))
    std::memset(data, 0, size);
  pool->live_slots++;
  return data;
}

void slot_free(void *data, uint64_t tag) {
  engine_pool *pool = current_pool;
  if (pool == nullptr)
    return;
  size_t size_class = static_cast<uint32_t>(tag);
  auto *slot = static_cast<free_slot *>(data);
  POISON(data, (size_class << 4) - 8);
  MEMCHECK(VALGRIND_MEMPOOL_FREE(pool, data));
  set_next_free(slot, pool->free_lists[size_class]);
  pool->free_lists[size_class] = slot;
  pool->live_slots--;
}

void link_large(engine_pool *pool, large_header *block) {
  if (pool == nullptr) {
    block->prev = block->next = block;
    return;
  }
  block->prev = &pool->large;
  block->next = pool->large.next;
  pool->large.next->prev = block;
  pool->large.next = block;
}

void *large_alloc(engine_pool *pool, size_t size, bool zero) {
  if (size > SIZE_MAX - sizeof(large_header))
    out_of_memory();
  void *memory = zero ? std::calloc(1, sizeof(large_header) + size)
                      : std::malloc(sizeof(large_header) + size);
  if (memory == nullptr)
    out_of_memory();
  auto *block = static_cast<large_header *>(memory);
  block->size = size;
  block->tag = make_tag(pool ? LARGE_BLOCK : UNOWNED_BLOCK, 0);
  link_large(pool, block);
  return block + 1;
}

void *large_realloc(void *data, size_t size) {
  if (size > SIZE_MAX - sizeof(large_header))
    out_of_memory();
  large_header *old = static_cast<large_header *>(data) - 1;
  bool alone = old->next == old;
  auto *block = static_cast<large_header *>(std::realloc(old, sizeof(large_header) + size));
  if (block == nullptr)
    out_of_memory();
  block->size = size;
  if (alone) {
    block->prev = block->next = block;
  } else {
    block->prev->next = block;
    block->next->prev = block;
  }
  return block + 1;
}

void large_free(void *data) {
  large_header *block = static_cast<large_header *>(data) - 1;
  block->prev->next = block->next;
  block->next->prev = block->prev;
  std::free(block);
}

void *take(size_t size, bool zero) {
  check_interrupt();
  engine_pool *pool = current_pool;
  if (pool != nullptr && size <= SMALL_MAX)
    return slot_alloc(pool, size, zero);
  return large_alloc(pool, size, zero);
}

void *pool_calloc(size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes))
    out_of_memory();
  return take(bytes, true);
}

void pool_free(void *data) {
  if (data == nullptr)
    return;
  uint64_t tag = block_tag(data);
  uint32_t kind = static_cast<uint32_t>(tag);
  if (kind - 1 < CLASS_COUNT)
    slot_free(data, tag);
  else if (kind == LARGE_BLOCK || kind == UNOWNED_BLOCK)
    large_free(data);
  else
    __real_abort(); // not a block of this allocator: the heap is corrupt
}

void *pool_realloc(void *data, size_t size) {
  if (data == nullptr)
    return take(size, false);
  check_interrupt();
  uint64_t tag = block_tag(data);
  uint32_t kind = static_cast<uint32_t>(tag);
  if (kind == LARGE_BLOCK || kind == UNOWNED_BLOCK)
    return large_realloc(data, size);
  if (kind - 1 >= CLASS_COUNT)
    __real_abort();
  size_t capacity = (static_cast<size_t>(kind) << 4) - 8;
  size_t old_size = tag >> 32;
  if (size <= capacity) {
    set_block_tag(data, make_tag(kind, size));
    UNPOISON(data, size);
    if (current_pool != nullptr)
      MEMCHECK(VALGRIND_MEMPOOL_CHANGE(current_pool, data, data, size));
    return data;
  }
  void *moved = take(size, false);
  std::memcpy(moved, data, old_size);
  slot_free(data, tag);
  return moved;
}

cmark_mem pool_allocator = {pool_calloc, pool_realloc, pool_free};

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
    pool_free(owned->rendered);
    owned->rendered = nullptr;
  }
  if (owned->buffer) {
    cmark_strbuf_free(owned->buffer);
    owned->buffer = nullptr;
  }
}

void enter_call(protected_call *call) {
  init_pool(&call->pool);
  call->outer_pool = current_pool;
  call->outer_call = current_call;
  call->stopped = STOP_NONE;
  current_pool = &call->pool;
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
  free_large_blocks(&call->pool);
  release_chunks(&call->pool);
  MEMCHECK(VALGRIND_DESTROY_MEMPOOL(&call->pool));
  current_pool = call->outer_pool;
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

cmark_mem *engine_allocator() { return &pool_allocator; }

engine_pool *open_engine_pool() {
  auto *pool = static_cast<engine_pool *>(std::malloc(sizeof(engine_pool)));
  if (pool == nullptr)
    return nullptr;
  init_pool(pool);
  current_pool = pool;
  return pool;
}

void close_engine_pool(engine_pool *pool) {
  free_large_blocks(pool);
  release_chunks(pool);
  MEMCHECK(VALGRIND_DESTROY_MEMPOOL(pool));
  if (current_pool == pool)
    current_pool = nullptr;
  std::free(pool);
}

void release_parse(engine_objects *owned) {
  release_parse_objects(owned);
  // With the tree gone, a pool that holds no slot returns its chunks before
  // the result is copied into R.
  engine_pool *pool = current_pool;
  if (pool != nullptr && pool->live_slots == 0 && current_call != nullptr &&
      &current_call->pool == pool)
    release_chunks(pool);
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
  case STOP_NONE:
    break;
  case STOP_INTERRUPT:
    Rf_onintr();
    Rf_error("The Markdown engine was interrupted.");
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
