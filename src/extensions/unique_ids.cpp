/*
 * Holds the ids of one document in an open-addressing hash table and derives a free variant of an
 * id that is taken. remember_id inserts and grows, while unique_id only looks up, so each id it
 * hands out has to go through remember_id before the next is asked for. The table owns its slots
 * but not the strings they point to.
 */
#include "extensions/unique_ids.h"

#include <cstring>

static size_t hash_bytes(const char *text, size_t len) {
  size_t hash = 5381;
  for (size_t i = 0; i < len; i++)
    hash = hash * 33 + static_cast<unsigned char>(text[i]);
  return hash;
}

// Probes linearly from the hash to the id or to an empty slot. The mask needs a power-of-two
// capacity, and the loop ends because remember_id keeps at least half of the slots empty.
static id_entry *find_slot(id_entry *entries, size_t capacity, const char *id, size_t len) {
  size_t i = hash_bytes(id, len) & (capacity - 1);
  while (entries[i].id != nullptr &&
         (entries[i].len != len || std::memcmp(entries[i].id, id, len) != 0))
    i = (i + 1) & (capacity - 1);
  return &entries[i];
}

static id_entry *lookup(id_table *table, const char *id, size_t len) {
  if (table->capacity == 0)
    return nullptr;
  id_entry *slot = find_slot(table->entries, table->capacity, id, len);
  return slot->id != nullptr ? slot : nullptr;
}

bool remember_id(id_table *table, const char *id) {
  size_t len = std::strlen(id);
  // Growing comes first: with 64 slots, the 33rd id (2 * 33 > 64) doubles them to 128. Entries
  // move whole and keep their next_suffix.
  if (2 * (table->count + 1) > table->capacity) {
    size_t capacity = table->capacity ? 2 * table->capacity : 64;
    auto *entries = static_cast<id_entry *>(table->mem->calloc(capacity, sizeof(id_entry)));
    if (entries == nullptr)
      return false;
    for (size_t i = 0; i < table->capacity; i++)
      if (table->entries[i].id != nullptr)
        *find_slot(entries, capacity, table->entries[i].id, table->entries[i].len) =
            table->entries[i];
    table->mem->free(table->entries);
    table->entries = entries;
    table->capacity = capacity;
  }
  id_entry *slot = find_slot(table->entries, table->capacity, id, len);
  if (slot->id == nullptr) {
    *slot = {id, len, 1};
    table->count++;
  }
  return true;
}

char *unique_id(id_table *table, char *id) {
  if (id == nullptr)
    return nullptr;
  size_t len = std::strlen(id);
  id_entry *base = lookup(table, id, len);
  if (base == nullptr)
    return id;
  cmark_strbuf candidate;
  cmark_strbuf_init(table->mem, &candidate, 0);
  unsigned long suffix = base->next_suffix;
  for (;; suffix++) {
    cmark_strbuf_clear(&candidate);
    cmark_strbuf_put(&candidate, reinterpret_cast<const unsigned char *>(id),
                     static_cast<bufsize_t>(len));
    // "-" and the suffix's digits, without a formatted print per try.
    unsigned char number[24];
    size_t at = sizeof number;
    unsigned long value = suffix;
    do {
      number[--at] = static_cast<unsigned char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    number[--at] = '-';
    cmark_strbuf_put(&candidate, number + at, static_cast<bufsize_t>(sizeof number - at));
    if (lookup(table, reinterpret_cast<const char *>(candidate.ptr),
               static_cast<size_t>(candidate.size)) == nullptr)
      break;
  }
  // Later searches on this base start past the suffix found: after x-1, the next try is x-2.
  base->next_suffix = suffix + 1;
  char *unique = copy_text(table->mem, reinterpret_cast<const char *>(candidate.ptr),
                           static_cast<size_t>(candidate.size));
  cmark_strbuf_free(&candidate);
  if (unique == nullptr)
    return id;
  table->mem->free(id);
  return unique;
}

void free_id_table(id_table *table) {
  table->mem->free(table->entries);
  table->entries = nullptr;
  table->capacity = table->count = 0;
}
