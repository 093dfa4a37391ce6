// The brace group at the end of a heading, as in "# Title {#id .class}",
// "{-}" or "{.unnumbered}": found, read by the grammar of brace_group.h,
// checked as pandoc checks it, and taken off the heading's text.
#ifndef SCRIVLET_HEADING_GROUP_H
#define SCRIVLET_HEADING_GROUP_H

#include "engine.h"

// Held in a claimed heading's user data; the texts are NUL-terminated and
// come, like the record, from the node's allocator.
struct heading_record {
  char *id;    // never empty
  char *attrs; // the group's tokens but the ids, for attrs_to_html; null without a group
  bool unnumbered;
};

// Takes the brace group off the end of the heading's last text node and
// reads it into record (id, attrs, unnumbered); false, with the heading and
// the record as they were, when there is no group or it holds a token that
// is not one of pandoc's attributes.
bool take_heading_group(cmark_node *heading, heading_record *record);

#endif
