#include "extensions/frontmatter.h"

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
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

// The end of the line that starts at from (before its line break) and the
// start of the next line, as the engine reads breaks: "\n", "\r\n" or "\r".
static size_t line_end(const char *bytes, size_t size, size_t from, size_t *next) {
  size_t end = from;
  while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
    end++;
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
    if (is_fence(bytes, from, end, '-') || is_fence(bytes, from, end, '.')) {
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

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (word == w)
      return true;
  return false;
}

// A plain scalar as R's yaml package reads it, when the reading is one of
// the few that read_plain_yaml takes on.
bool read_plain_scalar(std::string_view text, frontmatter_value *value) {
  // Every word that YAML 1.1 reads as a boolean starts with one of these
  // letters and has at most five.
  bool may_be_word = !text.empty() && text.size() <= 5 && std::strchr("tTfFyYnNoO", text[0]);
  if (may_be_word &&
      is_one_of(text, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON", "y", "Y"})) {
    value->kind = frontmatter_value::BOOLEAN;
    value->number = 1;
    return true;
  }
  if (may_be_word && is_one_of(text, {"false", "False", "FALSE", "no", "No", "NO", "off", "Off",
                                      "OFF", "n", "N"})) {
    value->kind = frontmatter_value::BOOLEAN;
    value->number = 0;
    return true;
  }
  if (text.empty())
    return false;
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first >= 0x80 || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) {
    // Words that some reading of YAML gives a type, in any case.
    if (text.size() <= 5) {
      char letters[5];
      for (size_t i = 0; i < text.size(); i++)
        letters[i] =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
      std::string_view lower(letters, text.size());
      if (is_one_of(lower, {"y", "n", "yes", "no", "true", "false", "on", "off", "null", "nan",
                            "inf", "na"}))
        return false;
    }
    value->kind = frontmatter_value::STRING;
    value->text = text;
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
  value->kind = frontmatter_value::INTEGER;
  value->number = digits ? -number : number;
  return true;
}

bool is_scalar(const frontmatter_value &value) {
  return value.kind != frontmatter_value::SEQUENCE && value.kind != frontmatter_value::MAPPING;
}

// A mapping with more keys than this is left to R's reader, which spares
// the quadratic check of distinct keys.
constexpr size_t MAX_PLAIN_KEYS = 200;

// The node that starts with event into *value; false for anything that
// read_plain_yaml leaves to R. Front matter within the bounds nests at most
// FRONTMATTER_MAX_DEPTH deep, which bounds the recursion.
bool read_node(yaml_parser_t *parser, const yaml_event_t &event, frontmatter_value *value) {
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
    if (scalar.style != YAML_PLAIN_SCALAR_STYLE) {
      value->kind = frontmatter_value::STRING;
      value->text = text;
      return true;
    }
    return read_plain_scalar(text, value);
  }
  case YAML_SEQUENCE_START_EVENT: {
    if (event.data.sequence_start.anchor != nullptr || event.data.sequence_start.tag != nullptr)
      return false;
    value->kind = frontmatter_value::SEQUENCE;
    for (;;) {
      yaml_next_event next(parser);
      if (!next.ok)
        return false;
      if (next.event.type == YAML_SEQUENCE_END_EVENT)
        return true;
      // R's reader flattens a sequence in a sequence, in ways of its own.
      if (next.event.type == YAML_SEQUENCE_START_EVENT)
        return false;
      value->items.emplace_back();
      frontmatter_value &item = value->items.back();
      if (!read_node(parser, next.event, &item))
        return false;
      if (item.kind == frontmatter_value::MAPPING && item.items.empty())
        return false;
    }
  }
  case YAML_MAPPING_START_EVENT: {
    if (event.data.mapping_start.anchor != nullptr || event.data.mapping_start.tag != nullptr)
      return false;
    value->kind = frontmatter_value::MAPPING;
    for (;;) {
      yaml_next_event key(parser);
      if (!key.ok)
        return false;
      if (key.event.type == YAML_MAPPING_END_EVENT)
        return true;
      // A key is named as R writes what it reads: y as "TRUE", -1 as "-1".
      frontmatter_value name;
      if (!read_node(parser, key.event, &name) || !is_scalar(name) ||
          value->items.size() >= MAX_PLAIN_KEYS)
        return false;
      if (name.kind == frontmatter_value::BOOLEAN)
        name.text = name.number ? "TRUE" : "FALSE";
      else if (name.kind == frontmatter_value::INTEGER)
        name.text = std::to_string(name.number);
      if (name.text.empty())
        return false;
      for (const frontmatter_value &item : value->items)
        if (item.key == name.text)
          return false;
      yaml_next_event next(parser);
      if (!next.ok)
        return false;
      value->items.emplace_back();
      frontmatter_value &item = value->items.back();
      item.key = std::move(name.text);
      if (!read_node(parser, next.event, &item))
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

bool read_plain_yaml(const char *text, size_t size, frontmatter_value *mapping) {
  try {
    yaml_reader reader(text, size);
    if (!reader.ready || !next_is(&reader.parser, YAML_STREAM_START_EVENT))
      return false;
    {
      yaml_next_event start(&reader.parser);
      if (!start.ok)
        return false;
      // No document: comments, or nothing, which R reads as an empty mapping.
      if (start.event.type == YAML_STREAM_END_EVENT) {
        *mapping = frontmatter_value();
        mapping->kind = frontmatter_value::MAPPING;
        return true;
      }
      if (start.event.type != YAML_DOCUMENT_START_EVENT)
        return false;
    }
    yaml_next_event top(&reader.parser);
    if (!top.ok || top.event.type != YAML_MAPPING_START_EVENT ||
        !read_node(&reader.parser, top.event, mapping))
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
  explicit block_yaml_reader(std::vector<yaml_line> lines) : lines_(std::move(lines)) {}

  bool read(frontmatter_value *mapping) {
    skip_blank();
    mapping->kind = frontmatter_value::MAPPING;
    if (at_ == lines_.size())
      return true;
    if (lines_[at_].indent != 0 || !read_block(0, mapping))
      return false;
    skip_blank();
    return at_ == lines_.size() && mapping->kind == frontmatter_value::MAPPING;
  }

private:
  std::vector<yaml_line> lines_;
  size_t at_ = 0;

  static bool is_entry(std::string_view text) {
    return text == "-" || (text.size() >= 2 && text[0] == '-' && text[1] == ' ');
  }

  // Blank lines and whole-line comments, outside block scalars.
  void skip_blank() {
    while (at_ < lines_.size() && (lines_[at_].text.empty() || lines_[at_].text[0] == '#'))
      at_++;
  }

  // The mapping or the sequence whose first line is the current one, at indent.
  bool read_block(size_t indent, frontmatter_value *value) {
    // Deeper nesting than the bounds allow is left to check_frontmatter,
    // which also keeps the recursion short.
    if (++depth_ > FRONTMATTER_MAX_DEPTH)
      return false;
    bool read =
        is_entry(lines_[at_].text) ? read_sequence(indent, value) : read_mapping(indent, value);
    depth_--;
    return read;
  }
  int depth_ = 0;

  bool read_sequence(size_t indent, frontmatter_value *value) {
    value->kind = frontmatter_value::SEQUENCE;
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
      value->items.emplace_back();
      frontmatter_value &item = value->items.back();
      if (is_entry(rest))
        return false;
      if (key_end(rest) != std::string_view::npos) {
        // "- key: value" opens a mapping whose keys stand where "key" does.
        lines_[at_] = {rest, indent + spaces};
        if (!read_block(indent + spaces, &item) || item.items.empty())
          return false;
        continue;
      }
      if (!read_inline(rest, &item) || item.kind == frontmatter_value::SEQUENCE)
        return false;
      at_++;
      if (!ends_value(indent))
        return false;
    }
    return at_ == lines_.size() || lines_[at_].indent <= indent;
  }

  bool read_mapping(size_t indent, frontmatter_value *value) {
    value->kind = frontmatter_value::MAPPING;
    for (skip_blank(); at_ < lines_.size() && lines_[at_].indent == indent; skip_blank()) {
      std::string_view text = lines_[at_].text;
      size_t colon = key_end(text);
      if (colon == std::string_view::npos || value->items.size() >= MAX_PLAIN_KEYS)
        return false;
      frontmatter_value name;
      if (!read_plain(text.substr(0, colon), &name))
        return false;
      if (name.kind == frontmatter_value::BOOLEAN)
        name.text = name.number ? "TRUE" : "FALSE";
      else if (name.kind == frontmatter_value::INTEGER)
        name.text = std::to_string(name.number);
      for (const frontmatter_value &item : value->items)
        if (item.key == name.text)
          return false;
      value->items.emplace_back();
      frontmatter_value &item = value->items.back();
      item.key = std::move(name.text);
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
                ? !read_block(next.indent, &item)
                : next.indent != indent || !is_entry(next.text) || !read_sequence(indent, &item))
          return false;
        continue;
      }
      if (rest[0] == '|' || rest[0] == '>') {
        if (!read_block_scalar(rest, indent, &item))
          return false;
        continue;
      }
      if (!read_inline(rest, &item) || !ends_value(indent))
        return false;
    }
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

  // A plain scalar on one line, as read_plain_scalar reads it.
  static bool read_plain(std::string_view text, frontmatter_value *value) {
    while (!text.empty() && text.back() == ' ')
      text.remove_suffix(1);
    if (text.empty() || (is_indicator(text[0]) && text[0] != '-') ||
        text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos ||
        text.back() == ':')
      return false;
    return read_plain_scalar(text, value);
  }

  // A value written on the rest of its line.
  static bool read_inline(std::string_view text, frontmatter_value *value) {
    char first = text[0];
    if (first == '"' || first == '\'') {
      // Quoted without escapes or doubled quotes, and nothing after.
      size_t close = text.find(first, 1);
      if (close != text.size() - 1 || (first == '"' && text.find('\\') != std::string_view::npos))
        return false;
      value->kind = frontmatter_value::STRING;
      value->text = text.substr(1, close - 1);
      return true;
    }
    if (first == '[') {
      if (text.back() != ']')
        return false;
      std::string_view inner = text.substr(1, text.size() - 2);
      if (inner.find_first_of("[]{}\"'#:") != std::string_view::npos)
        return false;
      value->kind = frontmatter_value::SEQUENCE;
      if (inner.find_first_not_of(' ') == std::string_view::npos)
        return true;
      for (;;) {
        size_t comma = inner.find(',');
        std::string_view word = inner.substr(0, comma);
        size_t start = word.find_first_not_of(' ');
        if (start == std::string_view::npos)
          return false;
        value->items.emplace_back();
        if (!read_plain(word.substr(start), &value->items.back()))
          return false;
        if (comma == std::string_view::npos)
          return true;
        inner.remove_prefix(comma + 1);
      }
    }
    if (first == '-' && (text.size() == 1 || text[1] == ' '))
      return false;
    return read_plain(text, value);
  }

  // A literal (|, |-) or folded (>, >-) block after a key at indent; its
  // lines are those after the key's that are deeper, or empty.
  bool read_block_scalar(std::string_view header, size_t indent, frontmatter_value *value) {
    bool folded = header[0] == '>';
    bool strip = header.size() == 2 && header[1] == '-';
    if (header.size() > 2 || (header.size() == 2 && !strip))
      return false;
    size_t first = at_;
    if (first == lines_.size() || lines_[first].text.empty() || lines_[first].indent <= indent)
      return false;
    size_t block_indent = lines_[first].indent;
    std::string text;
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
    value->kind = frontmatter_value::STRING;
    value->text = std::move(text);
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

bool read_block_lines(const char *text, size_t size, frontmatter_value *mapping) {
  try {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    std::vector<yaml_line> lines;
    lines.reserve(static_cast<size_t>(std::count(text, text + size, '\n')) + 1);
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
      if (i < size && bytes[i] != '\n') {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F)
          continue;
        size_t n = plain_character(bytes, i, size);
        if (n == 0)
          return false;
        i += n - 1;
        continue;
      }
      std::string_view line(text + start, i - start);
      size_t indent = line.find_first_not_of(' ');
      if (indent == std::string_view::npos)
        indent = line.size();
      line.remove_prefix(indent);
      // Directives and document markers belong to libyaml.
      if (indent == 0 && (line.substr(0, 3) == "---" || line.substr(0, 3) == "..." ||
                          (!line.empty() && line[0] == '%')))
        return false;
      lines.push_back({line, line.empty() ? (indent == 0 ? 0 : 1) : indent});
      start = i + 1;
    }
    block_yaml_reader reader(std::move(lines));
    return reader.read(mapping);
  } catch (...) {
    return false;
  }
}

// The YAML values of value, counted as check_frontmatter counts them (a
// key is one), and whether they nest within the bounds.
bool within_bounds(const frontmatter_value &value, int depth, long *values) {
  *values +=
      1 + (value.kind == frontmatter_value::MAPPING ? static_cast<long>(value.items.size()) : 0);
  if (is_scalar(value))
    return *values <= FRONTMATTER_MAX_VALUES;
  if (depth > FRONTMATTER_MAX_DEPTH)
    return false;
  for (const frontmatter_value &item : value.items)
    if (!within_bounds(item, depth + 1, values))
      return false;
  return *values <= FRONTMATTER_MAX_VALUES;
}

} // namespace

bool read_block_yaml(const char *text, size_t size, frontmatter_value *mapping) {
  long values = 0;
  return read_block_lines(text, size, mapping) && within_bounds(*mapping, 1, &values);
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
