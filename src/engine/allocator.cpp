#include "engine/allocator.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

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
// The request runs in a function of its own, with copies of what it reads,
// so that the argument block it builds on the stack weighs on no allocation
// outside valgrind.
#ifdef SCRIVLET_MEMCHECK
template <typename Request> __attribute__((noinline, cold)) void memcheck_request(Request request) {
  request();
}
#define MEMCHECK(request)                                                                          \
  do {                                                                                             \
    if (__builtin_expect(under_valgrind, 0))                                                       \
      memcheck_request([=]() { request; });                                                        \
  } while (0)
#else
#define MEMCHECK(request) ((void)0)
#endif

// The package is linked with -Wl,--wrap=abort (see Makevars.in), which sends
// its own calls of abort() to the guard as well; __real_abort is the C
// library's, for a heap that is not the allocator's.
extern "C" [[noreturn]] void __real_abort(void);

struct pool_chunk {
  pool_chunk *next;
};

struct pool_free_slot {
  pool_free_slot *next;
};

namespace {

using chunk = pool_chunk;
using free_slot = pool_free_slot;
using large_header = pool_large_block;

// Every block starts 8 bytes after a 16-byte boundary with one word of its
// own in front: the low half says what the block is (a size class from 1, or
// one of the two kinds below), the high half (for a slot) how many bytes were
// asked for. A slot of class c is 16 * c bytes, so its block holds 16 * c - 8
// bytes and stays on malloc's 16-byte alignment.
constexpr size_t CLASS_COUNT = engine_pool::CLASS_COUNT;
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
#define OWN_WORD(access)                                                                           \
  do {                                                                                             \
    MEMCHECK(VALGRIND_DISABLE_ERROR_REPORTING);                                                    \
    access;                                                                                        \
    MEMCHECK(VALGRIND_ENABLE_ERROR_REPORTING);                                                     \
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

uint64_t make_tag(uint32_t kind, size_t size) { return kind | (static_cast<uint64_t>(size) << 32); }

engine_pool *current_pool = nullptr;

chunk *cached_chunks = nullptr;
size_t cached_chunk_count = 0;

[[noreturn]] void out_of_memory() {
  engine_pool *pool = current_pool;
  if (pool != nullptr && pool->hooks.out_of_memory != nullptr)
    pool->hooks.out_of_memory();
  __real_abort();
}

inline void before_allocation() {
  engine_pool *pool = current_pool;
  if (pool != nullptr && pool->hooks.before_allocation != nullptr)
    pool->hooks.before_allocation();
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
  pool->hooks = engine_pool_hooks();
}

// A chunk on a boundary of its size, which lets the kernel back it with one
// huge page where it can: a fault per chunk instead of one per 4 kB page.
void *map_chunk() {
  void *memory =
      mmap(nullptr, 2 * CHUNK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
  void *memory =
      zero ? std::calloc(1, sizeof(large_header) + size) : std::malloc(sizeof(large_header) + size);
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
  before_allocation();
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
  before_allocation();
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

} // namespace

cmark_mem *engine_allocator() { return &pool_allocator; }

engine_pool *enter_engine_pool(engine_pool *pool, engine_pool_hooks hooks) {
  init_pool(pool);
  pool->hooks = hooks;
  engine_pool *outer = current_pool;
  current_pool = pool;
  return outer;
}

void leave_engine_pool(engine_pool *pool, engine_pool *outer) {
  free_large_blocks(pool);
  release_chunks(pool);
  MEMCHECK(VALGRIND_DESTROY_MEMPOOL(pool));
  current_pool = outer;
}

engine_pool *current_engine_pool() { return current_pool; }

void release_idle_chunks(engine_pool *pool) {
  if (pool->live_slots == 0)
    release_chunks(pool);
}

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
