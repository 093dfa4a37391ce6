#include "extensions/frontmatter.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extensions/shared.h"

static cmark_node_type frontmatter_type;

// Real front matter runs to some dozens of lines. The YAML reader's time
// grows with the square of the number of keys (10,000 take a second), so a
// longer block is read as Markdown, and the search for the closing fence
// never runs through a whole large document.
constexpr int MAX_LINES = 10000;

// The bytes of the eight in word that are below limit (at most 0x80), or
// above limit (at most 0x7F), each as its high bit: tests that a scan makes
// eight bytes at a time. A borrow or a carry may mark a byte after a marked
// one, never the first marked; first_marked gives the offset of a marked
// byte at or before the first in memory that is truly one.
constexpr uint64_t BYTE_ONES = 0x0101010101010101, BYTE_HIGHS = 0x8080808080808080;
static inline uint64_t bytes_below(uint64_t word, uint64_t limit) {
  return (word - BYTE_ONES * limit) & ~word & BYTE_HIGHS;
}
static inline uint64_t bytes_above(uint64_t word, uint64_t limit) {
  return ((word + BYTE_ONES * (0x7F - limit)) | word) & BYTE_HIGHS;
}
static inline size_t first_marked(uint64_t marks) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<size_t>(__builtin_clzll(marks)) >> 3;
#else
  return static_cast<size_t>(__builtin_ctzll(marks)) >> 3;
#endif
}

// The end of the line that starts at from (before its line break) and the
// start of the next line, as the engine reads breaks: "\n", "\r\n" or "\r".
static size_t line_end(const char *bytes, size_t size, size_t from, size_t *next) {
  size_t end = from;
  while (end < size) {
    // Eight bytes at a time while none can be a line break, both being below 0x0E.
    if (end + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, bytes + end, 8);
      uint64_t marks = bytes_below(word, 0x0E);
      if (marks == 0) {
        end += 8;
        continue;
      }
      end += first_marked(marks);
    }
    if (bytes[end] == '\n' || bytes[end] == '\r')
      break;
    end++;
  }
  *next = end;
  if (end < size)
    *next += (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n') ? 2 : 1;
  return end;
}

// Whether bytes[from, end) is three of c followed by blanks only.
static bool is_fence(const char *bytes, size_t from, size_t end, char c) {
  if (end - from < 3 || bytes[from] != c || bytes[from + 1] != c || bytes[from + 2] != c)
    return false;
  for (size_t i = from + 3; i < end; i++)
    if (!is_blank(bytes[i]))
      return false;
  return true;
}

static bool is_blank_line(const char *bytes, size_t from, size_t end) {
  for (size_t i = from; i < end; i++)
    if (!is_blank(bytes[i]))
      return false;
  return true;
}

bool find_frontmatter(const char *bytes, size_t size, frontmatter_block *block) {
  size_t start = 0;
  if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
    start = 3;
  size_t next;
  size_t end = line_end(bytes, size, start, &next);
  int line = 1;
  // Blank lines may come first, as R Markdown's tools read a document.
  while (next != end && is_blank_line(bytes, start, end)) {
    if (++line > MAX_LINES)
      return false;
    start = next;
    end = line_end(bytes, size, start, &next);
  }
  int first_line = line;
  if (!is_fence(bytes, start, end, '-') || next == end)
    return false;
  size_t text_start = next;
  for (size_t from = next; from < size; from = next) {
    end = line_end(bytes, size, from, &next);
    if (++line > MAX_LINES)
      return false;
    if (line == first_line + 1 && is_blank_line(bytes, from, end))
      return false;
    if ((bytes[from] == '-' || bytes[from] == '.') && is_fence(bytes, from, end, bytes[from])) {
      size_t text_end = from;
      if (text_end > text_start && bytes[text_end - 1] == '\n')
        text_end--;
      if (text_end > text_start && bytes[text_end - 1] == '\r')
        text_end--;
      *block = {text_start, text_end, next, first_line, line, static_cast<int>(end - from)};
      return true;
    }
    if (next == end)
      break;
  }
  return false;
}

namespace {

// A libyaml parser that is freed on every path.
struct yaml_reader {
  yaml_parser_t parser;
  bool ready;
  yaml_reader(const char *text, size_t size) : ready(yaml_parser_initialize(&parser) != 0) {
    if (ready)
      yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text), size);
  }
  ~yaml_reader() {
    if (ready)
      yaml_parser_delete(&parser);
  }
  yaml_reader(const yaml_reader &) = delete;
  yaml_reader &operator=(const yaml_reader &) = delete;
};

// The name of the anchor that an event sets, or null.
const yaml_char_t *anchor_of(const yaml_event_t &event) {
  switch (event.type) {
  case YAML_SCALAR_EVENT: return event.data.scalar.anchor;
  case YAML_SEQUENCE_START_EVENT: return event.data.sequence_start.anchor;
  case YAML_MAPPING_START_EVENT: return event.data.mapping_start.anchor;
  default: return nullptr;
  }
}

// A hash of the package's own, so that the anchor table's code stays
// inside the shared object rather than among the symbols it exports.
struct anchor_hash {
  size_t operator()(const std::string &name) const { return std::hash<std::string>()(name); }
};

// One pass over the events: values counted as they come, an alias as the
// values its anchor's node holds, with aliases inside that node counted in.
frontmatter_check check_events(yaml_parser_t *parser) {
  struct open_collection {
    long values_before;
    std::string anchor;
  };
  std::vector<open_collection> open;
  std::unordered_map<std::string, long, anchor_hash> anchored; // values under each anchor
  long values = 0;
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(parser, &event))
      return FRONTMATTER_READABLE;
    yaml_event_type_t type = event.type;
    const yaml_char_t *anchor = anchor_of(event);
    bool has_anchor = anchor != nullptr;
    std::string name;
    if (has_anchor)
      name = reinterpret_cast<const char *>(anchor);
    else if (type == YAML_ALIAS_EVENT)
      name = reinterpret_cast<const char *>(event.data.alias.anchor);
    yaml_event_delete(&event);
    switch (type) {
    case YAML_STREAM_END_EVENT: return FRONTMATTER_READABLE;
    case YAML_SCALAR_EVENT:
      values++;
      if (has_anchor)
        anchored[name] = 1;
      break;
    case YAML_ALIAS_EVENT: {
      auto found = anchored.find(name);
      values += found == anchored.end() ? 1 : found->second;
      break;
    }
    case YAML_SEQUENCE_START_EVENT:
    case YAML_MAPPING_START_EVENT:
      if (static_cast<int>(open.size()) >= FRONTMATTER_MAX_DEPTH)
        return FRONTMATTER_TOO_DEEP;
      open.push_back({values, has_anchor ? name : std::string()});
      values++;
      break;
    case YAML_SEQUENCE_END_EVENT:
    case YAML_MAPPING_END_EVENT:
      if (!open.empty()) {
        if (!open.back().anchor.empty())
          anchored[open.back().anchor] = values - open.back().values_before;
        open.pop_back();
      }
      break;
    default: break;
    }
    if (values > FRONTMATTER_MAX_VALUES)
      return FRONTMATTER_TOO_MANY_VALUES;
  }
}

// Whether a short text stays within the bounds by its bytes alone, as most
// front matter does, which spares the parse. Without a "*" there is no
// alias; there are at most three YAML values to two bytes ("[:,:]"); and
// every collection opens at an indicator byte of its own ("[", "{", "-",
// "?" or the ":" of a mapping's first key), so the depth is at most their
// count.
bool plainly_within_bounds(const char *text, size_t size) {
  if (size > static_cast<size_t>(FRONTMATTER_MAX_VALUES) / 4)
    return false;
  int indicators = 0;
  for (size_t i = 0; i < size; i++) {
    switch (text[i]) {
    case '*': return false;
    case '[':
    case '{':
    case '-':
    case '?':
    case ':':
      if (++indicators > FRONTMATTER_MAX_DEPTH)
        return false;
      break;
    default: break;
    }
  }
  return true;
}

} // namespace

frontmatter_check check_frontmatter(const char *text, size_t size) {
  if (size > FRONTMATTER_MAX_BYTES)
    return FRONTMATTER_TOO_LONG;
  if (plainly_within_bounds(text, size))
    return FRONTMATTER_READABLE;
  try {
    yaml_reader reader(text, size);
    // Without memory for a parser, nothing can be read safely.
    if (!reader.ready)
      return FRONTMATTER_TOO_LONG;
    return check_events(&reader.parser);
  } catch (...) {
    return FRONTMATTER_TOO_MANY_VALUES;
  }
}

void frontmatter_reading::clear(const char *text) {
  yaml = text;
  // What an ordinary block needs is kept for the next one.
  constexpr size_t KEPT_ITEMS = 4096, KEPT_BYTES = 64 * 1024;
  if (items.capacity() > KEPT_ITEMS)
    std::vector<frontmatter_item>().swap(items);
  else
    items.clear();
  if (texts.capacity() > KEPT_BYTES)
    std::string().swap(texts);
  else
    texts.clear();
}

namespace {

// An event of a libyaml parser, deleted when it goes.
struct yaml_next_event {
  yaml_event_t event;
  bool ok;
  explicit yaml_next_event(yaml_parser_t *parser) : ok(yaml_parser_parse(parser, &event) != 0) {}
  ~yaml_next_event() {
    if (ok)
      yaml_event_delete(&event);
  }
  yaml_next_event(const yaml_next_event &) = delete;
  yaml_next_event &operator=(const yaml_next_event &) = delete;
};

// A new item at the end of the reading, holding nothing; its index.
uint32_t add_item(frontmatter_reading *reading) {
  uint32_t index = static_cast<uint32_t>(reading->items.size());
  reading->items.emplace_back();
  reading->items.back().end = index + 1;
  return index;
}

// The string bytes of item index, copied into the reading's texts.
void set_built_text(frontmatter_reading *reading, uint32_t index, std::string_view text) {
  frontmatter_item &item = reading->items[index];
  item.kind = frontmatter_item::STRING;
  item.text_built = true;
  item.text_at = static_cast<uint32_t>(reading->texts.size());
  item.text_size = static_cast<uint32_t>(text.size());
  reading->texts.append(text);
}

// Item index, a scalar just read, turned into the key of the mapping's
// item that it stands for, named as R names it: y as "TRUE", -1 as "-1".
// False for an empty key.
bool make_key(frontmatter_reading *reading, uint32_t index) {
  frontmatter_item &item = reading->items[index];
  if (item.kind == frontmatter_item::STRING) {
    item.key_built = item.text_built;
    item.key_at = item.text_at;
    item.key_size = item.text_size;
  } else {
    std::string name = item.kind == frontmatter_item::BOOLEAN ? (item.number ? "TRUE" : "FALSE")
                                                              : std::to_string(item.number);
    item.key_built = true;
    item.key_at = static_cast<uint32_t>(reading->texts.size());
    item.key_size = static_cast<uint32_t>(name.size());
    reading->texts.append(name);
  }
  item.kind = frontmatter_item::STRING;
  item.text_built = false;
  item.text_at = item.text_size = 0;
  item.number = 0;
  return item.key_size > 0;
}

// Whether the mapping's items from first up to key (an index) have a key
// other than key's.
bool is_new_key(const frontmatter_reading &reading, uint32_t first, uint32_t key) {
  std::string_view name = reading.key(reading.items[key]);
  for (uint32_t i = first; i < key; i = reading.items[i].end)
    if (reading.key(reading.items[i]) == name)
      return false;
  return true;
}

// Up to eight bytes as one number, with ASCII letters in lower case.
constexpr uint64_t folded_word(std::string_view word) {
  uint64_t folded = 0;
  for (size_t i = 0; i < word.size() && i < 8; i++) {
    char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
    folded |= static_cast<uint64_t>(static_cast<unsigned char>(c)) << (8 * i);
  }
  return folded;
}

// Whether a word is all in lower case, all in upper case, or capitalised.
bool in_one_case(std::string_view word) {
  size_t upper = 0;
  for (char c : word)
    upper += c >= 'A' && c <= 'Z';
  return upper == 0 || upper == word.size() || (upper == 1 && word[0] >= 'A' && word[0] <= 'Z');
}

// A plain scalar as R's yaml package reads it, when the reading is one of
// the few that read_plain_yaml takes on: its kind and number, the text of
// a string left to the caller.
bool read_plain_scalar(std::string_view text, frontmatter_item *item) {
  if (text.empty())
    return false;
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first >= 0x80 || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) {
    // Words that YAML 1.1 reads as booleans (in lower case, in upper case or
    // capitalised, as R's yaml package reads them), and those that some
    // reading of YAML gives a type, in any case; all have at most five letters.
    if (text.size() <= 5) {
      constexpr uint64_t yes[] = {folded_word("true"), folded_word("yes"), folded_word("on"),
                                  folded_word("y")};
      constexpr uint64_t no[] = {folded_word("false"), folded_word("no"), folded_word("off"),
                                 folded_word("n")};
      constexpr uint64_t typed[] = {folded_word("null"), folded_word("nan"), folded_word("inf"),
                                    folded_word("na")};
      uint64_t word = folded_word(text);
      for (int i = 0; i < 4; i++) {
        if (word == yes[i] || word == no[i]) {
          if (!in_one_case(text))
            return false;
          item->kind = frontmatter_item::BOOLEAN;
          item->number = word == yes[i];
          return true;
        }
        if (word == typed[i])
          return false;
      }
    }
    item->kind = frontmatter_item::STRING;
    return true;
  }
  size_t digits = text[0] == '-' ? 1 : 0;
  if (text.size() - digits < 1 || text.size() - digits > 9 ||
      (text[digits] == '0' && text.size() - digits > 1) || text == "-0")
    return false;
  int number = 0;
  for (size_t i = digits; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    number = number * 10 + (text[i] - '0');
  }
  item->kind = frontmatter_item::INTEGER;
  item->number = digits ? -number : number;
  return true;
}

bool is_scalar(const frontmatter_item &item) {
  return item.kind != frontmatter_item::SEQUENCE && item.kind != frontmatter_item::MAPPING;
}

// A mapping with more keys than this is left to R's reader, which spares
// the quadratic check of distinct keys.
constexpr int MAX_PLAIN_KEYS = 200;

// The node that starts with event into item index; false for anything that
// read_plain_yaml leaves to R. Front matter within the bounds nests at most
// FRONTMATTER_MAX_DEPTH deep, which bounds the recursion.
bool read_node(yaml_parser_t *parser, const yaml_event_t &event, frontmatter_reading *reading,
               uint32_t index) {
  switch (event.type) {
  case YAML_SCALAR_EVENT: {
    const auto &scalar = event.data.scalar;
    if (scalar.anchor != nullptr || scalar.tag != nullptr)
      return false;
    std::string_view text(reinterpret_cast<const char *>(scalar.value), scalar.length);
    // A NUL byte has no place in an R string.
    if (text.find('\0') != std::string_view::npos)
      return false;
    // R's yaml package reads an empty literal or folded block as NULL.
    bool block =
        scalar.style == YAML_LITERAL_SCALAR_STYLE || scalar.style == YAML_FOLDED_SCALAR_STYLE;
    if (block && text.empty())
      return false;
    if (scalar.style == YAML_PLAIN_SCALAR_STYLE) {
      frontmatter_item &item = reading->items[index];
      if (!read_plain_scalar(text, &item))
        return false;
      if (item.kind != frontmatter_item::STRING)
        return true;
    }
    set_built_text(reading, index, text);
    return true;
  }
  case YAML_SEQUENCE_START_EVENT: {
    if (event.data.sequence_start.anchor != nullptr || event.data.sequence_start.tag != nullptr)
      return false;
    reading->items[index].kind = frontmatter_item::SEQUENCE;
    for (int count = 0;; count++) {
      yaml_next_event next(parser);
      if (!next.ok)
        return false;
      if (next.event.type == YAML_SEQUENCE_END_EVENT) {
        reading->items[index].number = count;
        reading->items[index].end = static_cast<uint32_t>(reading->items.size());
        return true;
      }
      // R's reader flattens a sequence in a sequence, in ways of its own.
      if (next.event.type == YAML_SEQUENCE_START_EVENT)
        return false;
      uint32_t item = add_item(reading);
      if (!read_node(parser, next.event, reading, item))
        return false;
      if (reading->items[item].kind == frontmatter_item::MAPPING &&
          reading->items[item].number == 0)
        return false;
    }
  }
  case YAML_MAPPING_START_EVENT: {
    if (event.data.mapping_start.anchor != nullptr || event.data.mapping_start.tag != nullptr)
      return false;
    reading->items[index].kind = frontmatter_item::MAPPING;
    for (int count = 0;; count++) {
      yaml_next_event key(parser);
      if (!key.ok)
        return false;
      if (key.event.type == YAML_MAPPING_END_EVENT) {
        reading->items[index].number = count;
        reading->items[index].end = static_cast<uint32_t>(reading->items.size());
        return true;
      }
      uint32_t item = add_item(reading);
      if (!read_node(parser, key.event, reading, item) || !is_scalar(reading->items[item]) ||
          count >= MAX_PLAIN_KEYS || !make_key(reading, item) ||
          !is_new_key(*reading, index + 1, item))
        return false;
      yaml_next_event next(parser);
      if (!next.ok || !read_node(parser, next.event, reading, item))
        return false;
    }
  }
  default: return false;
  }
}

// Whether the next event is of type.
bool next_is(yaml_parser_t *parser, yaml_event_type_t type) {
  yaml_next_event next(parser);
  return next.ok && next.event.type == type;
}

} // namespace

bool read_plain_yaml(const char *text, size_t size, frontmatter_reading *reading) {
  reading->clear(text);
  try {
    yaml_reader reader(text, size);
    if (!reader.ready || !next_is(&reader.parser, YAML_STREAM_START_EVENT))
      return false;
    uint32_t top = add_item(reading);
    reading->items[top].kind = frontmatter_item::MAPPING;
    {
      yaml_next_event start(&reader.parser);
      if (!start.ok)
        return false;
      // No document: comments, or nothing, which R reads as an empty mapping.
      if (start.event.type == YAML_STREAM_END_EVENT)
        return true;
      if (start.event.type != YAML_DOCUMENT_START_EVENT)
        return false;
    }
    yaml_next_event first(&reader.parser);
    if (!first.ok || first.event.type != YAML_MAPPING_START_EVENT ||
        !read_node(&reader.parser, first.event, reading, top))
      return false;
    return next_is(&reader.parser, YAML_DOCUMENT_END_EVENT) &&
           next_is(&reader.parser, YAML_STREAM_END_EVENT);
  } catch (...) {
    return false;
  }
}

namespace {

// The block YAML that most front matter is written in, read line by line:
// "key: value" lines, "- item" lines, values that are plain, quoted on one
// line, flow sequences of plain words on one line, or literal and folded
// blocks. Each reading here is the one that libyaml's parser and R's yaml
// package make of the same text; whatever might read otherwise (a tab, a
// comment after a value, a value over several lines, an escape, a nested
// flow collection, ...) makes the reader give up, for libyaml to read.
struct yaml_line {
  std::string_view text; // without the indentation
  size_t indent;
};

class block_yaml_reader {
public:
  block_yaml_reader(std::vector<yaml_line> &lines, frontmatter_reading *reading)
      : lines_(lines), reading_(reading) {}

  bool read() {
    skip_blank();
    uint32_t top = add_item(reading_);
    item(top).kind = frontmatter_item::MAPPING;
    if (at_ == lines_.size())
      return true;
    if (lines_[at_].indent != 0 || !read_block(0, top))
      return false;
    skip_blank();
    return at_ == lines_.size() && item(top).kind == frontmatter_item::MAPPING;
  }

private:
  std::vector<yaml_line> &lines_;
  frontmatter_reading *reading_;
  size_t at_ = 0;
  int depth_ = 0;

  frontmatter_item &item(uint32_t index) { return reading_->items[index]; }

  // Item index holds the string text, which stands in the YAML text as it is.
  void set_text(uint32_t index, std::string_view text) {
    frontmatter_item &value = item(index);
    value.kind = frontmatter_item::STRING;
    value.text_at = static_cast<uint32_t>(text.data() - reading_->yaml);
    value.text_size = static_cast<uint32_t>(text.size());
  }

  // Collection index holds count items, the last of them just read.
  void close(uint32_t index, int count) {
    item(index).number = count;
    item(index).end = static_cast<uint32_t>(reading_->items.size());
  }

  // Block collection index was read from line first at indent up to the
  // current line.
  void close_block(uint32_t index, int count, size_t first, size_t indent) {
    close(index, count);
    if (at_ == first)
      return;
    const char *from = lines_[first].text.data();
    const yaml_line &last = lines_[at_ - 1];
    frontmatter_item &value = item(index);
    value.lines_at = static_cast<uint32_t>(from - reading_->yaml);
    value.lines_size = static_cast<uint32_t>(last.text.data() + last.text.size() - from);
    value.lines_indent = static_cast<uint32_t>(indent);
    value.lines_last = at_ == lines_.size();
  }

  static bool is_entry(std::string_view text) {
    return text == "-" || (text.size() >= 2 && text[0] == '-' && text[1] == ' ');
  }

  // Blank lines and whole-line comments, outside block scalars.
  void skip_blank() {
    while (at_ < lines_.size() && (lines_[at_].text.empty() || lines_[at_].text[0] == '#'))
      at_++;
  }

  // The mapping or the sequence whose first line is the current one, at indent.
  bool read_block(size_t indent, uint32_t index) {
    // Deeper nesting than the bounds allow is left to check_frontmatter,
    // which also keeps the recursion short.
    if (++depth_ > FRONTMATTER_MAX_DEPTH)
      return false;
    bool read =
        is_entry(lines_[at_].text) ? read_sequence(indent, index) : read_mapping(indent, index);
    depth_--;
    return read;
  }

  bool read_sequence(size_t indent, uint32_t index) {
    item(index).kind = frontmatter_item::SEQUENCE;
    size_t first = at_;
    int count = 0;
    // A line at the same indent that is no entry ends a sequence that is
    // a mapping's value.
    for (skip_blank();
         at_ < lines_.size() && lines_[at_].indent == indent && is_entry(lines_[at_].text);
         skip_blank()) {
      std::string_view text = lines_[at_].text;
      size_t spaces = text.find_first_not_of(' ', 1);
      if (spaces == std::string_view::npos)
        return false; // "-" alone: a null, or an item on the next lines
      std::string_view rest = text.substr(spaces);
      uint32_t entry = add_item(reading_);
      count++;
      if (is_entry(rest))
        return false;
      if (key_end(rest) != std::string_view::npos) {
        // "- key: value" opens a mapping whose keys stand where "key" does.
        lines_[at_] = {rest, indent + spaces};
        if (!read_block(indent + spaces, entry) || item(entry).number == 0)
          return false;
        continue;
      }
      if (!read_inline(rest, entry) || item(entry).kind == frontmatter_item::SEQUENCE)
        return false;
      at_++;
      if (!ends_value(indent))
        return false;
    }
    close_block(index, count, first, indent);
    return at_ == lines_.size() || lines_[at_].indent <= indent;
  }

  bool read_mapping(size_t indent, uint32_t index) {
    item(index).kind = frontmatter_item::MAPPING;
    size_t first = at_;
    int count = 0;
    for (skip_blank(); at_ < lines_.size() && lines_[at_].indent == indent; skip_blank()) {
      std::string_view text = lines_[at_].text;
      size_t colon = key_end(text);
      if (colon == std::string_view::npos || count >= MAX_PLAIN_KEYS)
        return false;
      uint32_t entry = add_item(reading_);
      count++;
      if (!read_plain(text.substr(0, colon), entry) || !make_key(reading_, entry) ||
          !is_new_key(*reading_, index + 1, entry))
        return false;
      std::string_view rest = text.substr(colon + 1);
      size_t start = rest.find_first_not_of(' ');
      rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
      at_++;
      if (rest.empty()) {
        // The value is the block on the next lines: deeper, or a sequence
        // at the key's own indent.
        skip_blank();
        if (at_ == lines_.size())
          return false;
        const yaml_line &next = lines_[at_];
        if (next.indent > indent
                ? !read_block(next.indent, entry)
                : next.indent != indent || !is_entry(next.text) || !read_sequence(indent, entry))
          return false;
        continue;
      }
      if (rest[0] == '|' || rest[0] == '>') {
        if (!read_block_scalar(rest, indent, entry))
          return false;
        continue;
      }
      if (!read_inline(rest, entry) || !ends_value(indent))
        return false;
    }
    close_block(index, count, first, indent);
    return at_ == lines_.size() || lines_[at_].indent < indent;
  }

  // Whether the value that ended on the line before stops there: a deeper
  // line would continue it.
  bool ends_value(size_t indent) {
    skip_blank();
    return at_ == lines_.size() || lines_[at_].indent <= indent;
  }

  // Where the key of "key: value" or "key:" ends, for a plain key.
  static size_t key_end(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        (colon + 1 < text.size() && text[colon + 1] != ' '))
      return std::string_view::npos;
    return colon;
  }

  static bool is_indicator(char c) { return std::strchr("-?:,[]{}#&*!|>'\"%@`", c) != nullptr; }

  // A plain scalar on one line, as read_plain_scalar reads it, into item index.
  bool read_plain(std::string_view text, uint32_t index) {
    while (!text.empty() && text.back() == ' ')
      text.remove_suffix(1);
    if (text.empty() || (is_indicator(text[0]) && text[0] != '-') || text.back() == ':')
      return false;
    // No ": " and no " #" inside.
    for (size_t i = 1; i < text.size(); i++)
      if ((text[i] == ' ' && text[i - 1] == ':') || (text[i] == '#' && text[i - 1] == ' '))
        return false;
    if (!read_plain_scalar(text, &item(index)))
      return false;
    if (item(index).kind == frontmatter_item::STRING)
      set_text(index, text);
    return true;
  }

  // A value written on the rest of its line, into item index.
  bool read_inline(std::string_view text, uint32_t index) {
    char first = text[0];
    if (first == '"' || first == '\'') {
      // Quoted without escapes or doubled quotes, and nothing after.
      size_t close = text.find(first, 1);
      if (close != text.size() - 1 || (first == '"' && text.find('\\') != std::string_view::npos))
        return false;
      set_text(index, text.substr(1, close - 1));
      return true;
    }
    if (first == '[') {
      if (text.back() != ']')
        return false;
      std::string_view inner = text.substr(1, text.size() - 2);
      if (inner.find_first_of("[]{}\"'#:") != std::string_view::npos)
        return false;
      item(index).kind = frontmatter_item::SEQUENCE;
      if (inner.find_first_not_of(' ') == std::string_view::npos) {
        close(index, 0);
        return true;
      }
      for (int count = 1;; count++) {
        size_t comma = inner.find(',');
        std::string_view word = inner.substr(0, comma);
        size_t start = word.find_first_not_of(' ');
        if (start == std::string_view::npos || !read_plain(word.substr(start), add_item(reading_)))
          return false;
        if (comma == std::string_view::npos) {
          close(index, count);
          return true;
        }
        inner.remove_prefix(comma + 1);
      }
    }
    if (first == '-' && (text.size() == 1 || text[1] == ' '))
      return false;
    return read_plain(text, index);
  }

  // A literal (|, |-) or folded (>, >-) block after a key at indent into
  // item index; its lines are those after the key's that are deeper, or
  // empty. The text is joined in the reading's texts.
  bool read_block_scalar(std::string_view header, size_t indent, uint32_t index) {
    bool folded = header[0] == '>';
    bool strip = header.size() == 2 && header[1] == '-';
    if (header.size() > 2 || (header.size() == 2 && !strip))
      return false;
    size_t first = at_;
    if (first == lines_.size() || lines_[first].text.empty() || lines_[first].indent <= indent)
      return false;
    size_t block_indent = lines_[first].indent;
    std::string &text = reading_->texts;
    size_t from = text.size();
    size_t last = first; // the last line with text
    size_t end = first;
    for (; end < lines_.size(); end++) {
      const yaml_line &line = lines_[end];
      if (line.text.empty()) {
        // Only a line of no bytes at all; folding joins no empty lines.
        if (line.indent != 0 || folded)
          return false;
        continue;
      }
      if (line.indent < block_indent) {
        if (line.indent > indent)
          return false;
        break;
      }
      if (folded && (line.indent != block_indent || line.text.back() == ' '))
        return false;
      for (size_t i = last + 1; i < end; i++)
        text += '\n';
      if (end > first)
        text += folded ? ' ' : '\n';
      text.append(line.indent - block_indent, ' ');
      text.append(line.text);
      last = end;
    }
    // The line break after the last line is kept unless stripped; the
    // text's last line has none.
    if (!strip && last + 1 < lines_.size())
      text += '\n';
    at_ = end;
    frontmatter_item &value = item(index);
    value.kind = frontmatter_item::STRING;
    value.text_built = true;
    value.text_at = static_cast<uint32_t>(from);
    value.text_size = static_cast<uint32_t>(text.size() - from);
    return true;
  }
};

// Whether bytes[i, i + n) is a character that YAML reads as printable and
// no line break of its own, and that stands for itself in every context.
size_t plain_character(const unsigned char *bytes, size_t i, size_t size) {
  unsigned char c = bytes[i];
  if (c < 0x80)
    return c >= 0x20 && c != 0x7F ? 1 : 0;
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > size)
    return 0;
  unsigned long code = c & (0x3F >> (n - 1));
  for (size_t k = 1; k < n; k++) {
    if ((bytes[i + k] & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (bytes[i + k] & 0x3F);
  }
  bool shortest = n == 2 ? code >= 0x80 : n == 3 ? code >= 0x800 : code >= 0x10000;
  bool printable = (code >= 0xA0 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                   (code >= 0x10000 && code <= 0x10FFFF);
  if (!shortest || !printable || code == 0x2028 || code == 0x2029 || code == 0xFEFF)
    return 0;
  return n;
}

// The line of text[start, end) in lines, without its indentation; false
// for a line that belongs to libyaml.
bool add_line(const char *text, size_t start, size_t end, std::vector<yaml_line> *lines) {
  size_t indent = 0;
  while (start + indent < end && text[start + indent] == ' ')
    indent++;
  std::string_view line(text + start + indent, end - start - indent);
  // Directives and document markers belong to libyaml.
  if (indent == 0 && (line.substr(0, 3) == "---" || line.substr(0, 3) == "..." ||
                      (!line.empty() && line[0] == '%')))
    return false;
  lines->push_back({line, line.empty() ? (indent == 0 ? 0 : 1) : indent});
  return true;
}

bool read_block_lines(const char *text, size_t size, frontmatter_reading *reading) {
  // The table of lines is kept from text to text; no R code runs while it
  // is in use.
  static std::vector<yaml_line> lines;
  constexpr size_t KEPT_LINES = 4096;
  if (lines.capacity() > KEPT_LINES)
    std::vector<yaml_line>().swap(lines);
  lines.clear();
  try {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t start = 0;
    for (size_t i = 0; i < size;) {
      // Eight bytes at a time while all are printable ASCII.
      if (i + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        uint64_t marks = bytes_below(word, 0x20) | bytes_above(word, 0x7E);
        if (marks == 0) {
          i += 8;
          continue;
        }
        i += first_marked(marks);
      }
      if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
        i++;
      } else if (bytes[i] == '\n') {
        if (!add_line(text, start, i, &lines))
          return false;
        start = ++i;
      } else {
        size_t n = plain_character(bytes, i, size);
        if (n == 0)
          return false;
        i += n;
      }
    }
    if (!add_line(text, start, size, &lines))
      return false;
    block_yaml_reader reader(lines, reading);
    return reader.read();
  } catch (...) {
    return false;
  }
}

// The YAML values of item index, counted as check_frontmatter counts them
// (a key is one), and whether they nest within the bounds.
bool within_bounds(const frontmatter_reading &reading, uint32_t index, int depth, long *values) {
  const frontmatter_item &value = reading.items[index];
  *values += 1 + (value.kind == frontmatter_item::MAPPING ? value.number : 0);
  if (is_scalar(value))
    return *values <= FRONTMATTER_MAX_VALUES;
  if (depth > FRONTMATTER_MAX_DEPTH)
    return false;
  for (uint32_t i = index + 1; i < value.end; i = reading.items[i].end)
    if (!within_bounds(reading, i, depth + 1, values))
      return false;
  return *values <= FRONTMATTER_MAX_VALUES;
}

} // namespace

bool read_block_yaml(const char *text, size_t size, frontmatter_reading *reading) {
  reading->clear(text);
  if (!read_block_lines(text, size, reading))
    return false;
  // A collection as deep as the bound sits under one at each level above
  // it, and each value counts at most twice (with its key).
  long values = 0;
  return reading->items.size() <= static_cast<size_t>(FRONTMATTER_MAX_DEPTH) ||
         within_bounds(*reading, 0, 1, &values);
}

size_t skip_frontmatter(cmark_parser *parser, const frontmatter_block *block) {
  if (block == nullptr)
    return 0;
  // The engine counts a line as it starts it; source positions of what
  // follows then name the lines of the whole document.
  parser->line_number = block->last_line;
  return block->end;
}

void insert_frontmatter_node(cmark_node *root, const char *bytes, const frontmatter_block &block) {
  cmark_syntax_extension *extension = cmark_find_syntax_extension("frontmatter");
  if (extension == nullptr)
    return;
  cmark_mem *mem = cmark_node_mem(root);
  cmark_node *node = cmark_node_new_with_mem_and_ext(frontmatter_type, mem, extension);
  size_t len = block.text_end - block.text_start;
  node->as.literal.data =
      reinterpret_cast<unsigned char *>(copy_text(mem, bytes + block.text_start, len));
  node->as.literal.len = static_cast<bufsize_t>(len);
  node->as.literal.alloc = static_cast<bufsize_t>(len + 1);
  node->start_line = block.first_line;
  node->start_column = 1;
  node->end_line = block.last_line;
  node->end_column = block.last_column;
  // The engine's insertion functions check what a document may hold, which
  // asks the extension; the node is linked directly instead.
  node->parent = root;
  node->next = root->first_child;
  if (root->first_child)
    root->first_child->prev = node;
  else
    root->last_child = node;
  root->first_child = node;
}

const char *frontmatter_text(cmark_node *node) {
  if (node->type != frontmatter_type || node->as.literal.data == nullptr)
    return nullptr;
  return reinterpret_cast<const char *>(node->as.literal.data);
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  return node->type == frontmatter_type ? "frontmatter" : "<unknown>";
}

static int can_contain(cmark_syntax_extension *, cmark_node *, cmark_node_type) { return 0; }

// Metadata is no part of any output.
static void html_render(cmark_syntax_extension *, cmark_html_renderer *, cmark_node *,
                        cmark_event_type, int) {}

static void render_nothing(cmark_syntax_extension *, cmark_renderer *, cmark_node *,
                           cmark_event_type, int) {}

static void free_literal(cmark_syntax_extension *, cmark_mem *mem, cmark_node *node) {
  if (node->type == frontmatter_type) {
    mem->free(node->as.literal.data);
    node->as.literal.data = nullptr;
  }
}

cmark_syntax_extension *create_frontmatter_extension() {
  cmark_syntax_extension *extension = cmark_syntax_extension_new("frontmatter");
  cmark_syntax_extension_set_get_type_string_func(extension, get_type_string);
  cmark_syntax_extension_set_can_contain_func(extension, can_contain);
  cmark_syntax_extension_set_html_render_func(extension, html_render);
  cmark_syntax_extension_set_latex_render_func(extension, render_nothing);
  cmark_syntax_extension_set_man_render_func(extension, render_nothing);
  cmark_syntax_extension_set_commonmark_render_func(extension, render_nothing);
  cmark_syntax_extension_set_plaintext_render_func(extension, render_nothing);
  cmark_syntax_extension_set_opaque_free_func(extension, free_literal);
  frontmatter_type = cmark_syntax_extension_add_node(0);
  return extension;
}
