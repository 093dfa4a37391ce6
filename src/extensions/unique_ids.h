// The ids given so far in one document, so that each new one can be made
// unique: pandoc's rule adds -1, -2, ... to an id that is taken.
#ifndef SCRIVLET_UNIQUE_IDS_H
#define SCRIVLET_UNIQUE_IDS_H

#include <cstddef>

#include "engine.h"

struct id_entry {
  const char *id;
  size_t len;
  unsigned long next_suffix;
};

// An open-addressing table whose strings belong to the caller, who keeps
// them alive while the table is in use. Start it as {mem, nullptr, 0, 0}.
struct id_table {
  cmark_mem *mem;
  id_entry *entries;
  size_t capacity, count;
};

// Adds id unless it is there; false when memory runs out.
bool remember_id(id_table *table, const char *id);

// id itself when the table does not hold it, else the first of id-1, id-2,
// ... that is free, in place of id (which is freed); each id remembers where
// its search ended, so that many ids of one name cost no rescans. id comes
// from the table's allocator.
char *unique_id(id_table *table, char *id);

void free_id_table(id_table *table);

#endif
