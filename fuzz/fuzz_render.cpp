// libFuzzer target: the package's road from Markdown to output without R.
// Each input parses once with a chosen option word and extension list, goes
// through every format's render as the render routine makes it (render_tree:
// the facts of a page, the LaTeX guard and layout, the man guard, the
// mappings and mends of the output), the tree export's walk and the walks
// behind the code table and the prose lines, and also feeds a slice of
// itself to the attribute converter.
//
// Input layout: the document comes first; a trailer of control bytes is read
// from the end backwards, a missing byte counting as 0:
//   count        low four bits: how many extension names follow (0 to 15)
//   options_hi   option flags 8 to 15 (see option_flags)
//   options_lo   option flags 0 to 7
//   width        width for the wrapping renderers (see width_of)
//   slice        attribute converter input: the document's first `slice`
//                bytes, the whole document when 0
//   prefix       low two bits: class prefix for the converter (see
//                converter_prefixes); bit 2: the HTML is a page's body, with
//                facts and heading ids; bit 3: the LaTeX is a page's body,
//                with facts; bits 4 and 5: the facts list images, headings;
//                bit 6: LaTeX in safe mode
//   name...      one byte per extension name: the registry's names in
//                registry order, byte % their number; 255 an unknown name
// Setting SCRIVLET_FUZZ_DESCRIBE in the environment prints each input as the
// R call that reproduces it, so a finding can become a test; setting
// SCRIVLET_FUZZ_LIST_EXTENSIONS prints the registry's names, one a line, and
// exits (fuzz/make-corpus.R reads them from there).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "engine/allocator.h"
#include "engine/attach.h"
#include "engine/registry.h"
#include "engine/utf8.h"
#include "render/code_walk.h"
#include "render/facts.h"
#include "render/highlight.h"
#include "render/render_tree.h"
#include "extensions/attr_converter.h"
#include "extensions/block_walk.h"
#include "extensions/frontmatter.h"
#include "extensions/math.h"
#include "math/mathml.h"
#include "extensions/footnote_names.h"

namespace {

struct option_flag {
  int bit;
  const char *name;
  const char *r_argument; // the R_render_markdown argument that sets it, if any
};

// Every engine option, and the package's two tilde bits set directly rather
// than through attach_extension (which renderers then see as well).
const option_flag option_flags[16] = {
    {CMARK_OPT_SOURCEPOS, "SOURCEPOS", "sourcepos"},
    {CMARK_OPT_HARDBREAKS, "HARDBREAKS", "hardbreaks"},
    {CMARK_OPT_SAFE, "SAFE", nullptr},
    {CMARK_OPT_UNSAFE, "UNSAFE", nullptr},
    {CMARK_OPT_NOBREAKS, "NOBREAKS", nullptr},
    {CMARK_OPT_NORMALIZE, "NORMALIZE", "normalize"},
    {CMARK_OPT_VALIDATE_UTF8, "VALIDATE_UTF8", nullptr},
    {CMARK_OPT_SMART, "SMART", "smart"},
    {CMARK_OPT_GITHUB_PRE_LANG, "GITHUB_PRE_LANG", nullptr},
    {CMARK_OPT_LIBERAL_HTML_TAG, "LIBERAL_HTML_TAG", nullptr},
    {CMARK_OPT_FOOTNOTES, "FOOTNOTES", "footnotes"},
    {CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE, "STRIKETHROUGH_DOUBLE_TILDE", nullptr},
    {CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES, "TABLE_PREFER_STYLE_ATTRIBUTES", nullptr},
    {CMARK_OPT_FULL_INFO_STRING, "FULL_INFO_STRING", nullptr},
    {OPT_TILDE_SUBSCRIPT, "TILDE_SUBSCRIPT", nullptr},
    {OPT_TILDE_STRIKETHROUGH, "TILDE_STRIKETHROUGH", nullptr},
};

// The registry's names, in registry order, read from the registry once at
// start. attach_extension maps "strikethrough" to the package's own
// extension, as R callers get it.
constexpr int MAX_EXTENSIONS = 64;
const char *extension_names[MAX_EXTENSIONS];
int extension_count = 0;
const char *const unknown_extension = "no-such-extension";

const char *const converter_prefixes[4] = {"", "language-", "x", "\"<&>"};

constexpr int MAX_NAMES = 15;

struct fuzz_input {
  const uint8_t *doc;
  size_t doc_size;
  int options;
  int width;
  size_t slice;
  const char *prefix;
  bool html_page, latex_page, want_images, want_headings, safe;
  const char *names[MAX_NAMES];
  int name_count;
};

// Maps a byte to a width; the top values give the widths that an R integer
// can still carry (NA is INT_MIN) and the engine treats specially.
int width_of(uint8_t byte) {
  switch (byte) {
  case 0: return 80;
  case 251: return -1;
  case 252: return INT_MIN;
  case 253: return INT_MAX;
  case 254: return 100000;
  case 255: return 1;
  default: return byte;
  }
}

fuzz_input read_input(const uint8_t *data, size_t size) {
  auto take = [&]() -> uint8_t { return size > 0 ? data[--size] : 0; };
  fuzz_input in{};
  in.name_count = take() & 0x0f;
  int flags = take() << 8;
  flags |= take();
  for (int i = 0; i < 16; i++)
    if (flags & (1 << i))
      in.options |= option_flags[i].bit;
  in.width = width_of(take());
  in.slice = take();
  uint8_t prefix = take();
  in.prefix = converter_prefixes[prefix % 4];
  in.html_page = prefix & 4;
  in.latex_page = prefix & 8;
  in.want_images = prefix & 16;
  in.want_headings = prefix & 32;
  in.safe = prefix & 64;
  for (int i = 0; i < in.name_count; i++) {
    uint8_t byte = take();
    in.names[i] = byte == 255 ? unknown_extension : extension_names[byte % extension_count];
  }
  in.doc = data;
  in.doc_size = size;
  if (in.slice == 0 || in.slice > size)
    in.slice = size;
  return in;
}

void print_r_string(const uint8_t *bytes, size_t size) {
  std::fputc('"', stderr);
  for (size_t i = 0; i < size; i++) {
    uint8_t c = bytes[i];
    if (c == '"' || c == '\\')
      std::fprintf(stderr, "\\%c", c);
    else if (c == '\n')
      std::fputs("\\n", stderr);
    else if (c == '\t')
      std::fputs("\\t", stderr);
    else if (c >= 0x20 && c < 0x7f)
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fputc('"', stderr);
}

// Prints the input as R_render_markdown and R_convert_attrs arguments, and
// says whether R can make the same call: it always sets UNSAFE, can set only
// five other bits, and its strings hold no NUL byte.
void describe(const fuzz_input &in) {
  bool reachable =
      (in.options & CMARK_OPT_UNSAFE) && std::memchr(in.doc, 0, in.doc_size) == nullptr;
  std::fputs("text = ", stderr);
  print_r_string(in.doc, in.doc_size);
  std::fputs("\noptions =", stderr);
  for (const option_flag &flag : option_flags) {
    if (!(in.options & flag.bit))
      continue;
    std::fprintf(stderr, " %s", flag.name);
    if (!flag.r_argument && flag.bit != CMARK_OPT_UNSAFE)
      reachable = false;
  }
  std::fputs("\nextensions = c(", stderr);
  for (int i = 0; i < in.name_count; i++)
    std::fprintf(stderr, "%s\"%s\"", i ? ", " : "", in.names[i]);
  std::fprintf(stderr, ")\nwidth = %d\nconverter: specs = ", in.width);
  print_r_string(in.doc, in.slice);
  std::fprintf(stderr,
               ", prefix = \"%s\"\nHTML page: %d, LaTeX page: %d, images: %d, "
               "headings: %d, safe LaTeX: %d\nreachable from R: %s\n",
               in.prefix, in.html_page, in.latex_page, in.want_images, in.want_headings, in.safe,
               reachable ? "yes" : "no");
}

// As the tree export names nodes.
const char *node_type_string(cmark_node *node) {
  const char *footnote = footnote_type_string(node);
  return footnote ? footnote : cmark_node_get_type_string(node);
}

// Reads a string to its end, as R does when it copies it.
size_t read_string(const char *text) { return text ? std::strlen(text) : 0; }

// An element name that no node type may give: the XML renderer writes it as
// a malformed element and the tree export hands it to R.
void check_type_string(const char *type) {
  if (std::strcmp(type, "<unknown>") == 0) {
    std::fprintf(stderr, "node type string \"<unknown>\"\n");
    std::abort();
  }
}

// Everything tree.cpp's new_node_list reads from one node.
size_t read_node(cmark_node *node) {
  const char *type = node_type_string(node);
  check_type_string(type);
  size_t sum = read_string(type);
  sum += static_cast<size_t>(cmark_node_get_start_line(node)) +
         static_cast<size_t>(cmark_node_get_start_column(node)) +
         static_cast<size_t>(cmark_node_get_end_line(node)) +
         static_cast<size_t>(cmark_node_get_end_column(node));
  sum += read_string(cmark_node_get_literal(node));
  cmark_node_type node_type = cmark_node_get_type(node);
  if (node_type == CMARK_NODE_CODE_BLOCK)
    sum += read_string(cmark_node_get_fence_info(node));
  if (node_type == CMARK_NODE_HEADING)
    sum += static_cast<size_t>(cmark_node_get_heading_level(node));
  sum += read_string(cmark_node_get_url(node));
  sum += read_string(cmark_node_get_title(node));
  for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child))
    sum++;
  return sum;
}

// The walk of tree.cpp's node_to_list: pre-order through child, sibling and
// parent links rather than the engine's iterator.
size_t walk_tree(cmark_node *root) {
  size_t sum = read_node(root);
  cmark_node *node = cmark_node_first_child(root);
  while (node) {
    sum += read_node(node);
    cmark_node *child = cmark_node_first_child(node);
    if (child) {
      node = child;
      continue;
    }
    while (node != root && !cmark_node_next(node))
      node = cmark_node_parent(node);
    node = node == root ? nullptr : cmark_node_next(node);
  }
  return sum;
}

size_t take_output(char *output) {
  size_t size = read_string(output);
  engine_allocator()->free(output);
  return size;
}

// The routines feed the engine UTF-8 only (feed_utf8); from such a document
// every format's output must be UTF-8 too.
void check_utf8(const char *text, const char *format, bool document_utf8) {
  size_t size = std::strlen(text);
  if (!document_utf8)
    return;
  if (utf8_valid_prefix(text, size) != size) {
    std::fprintf(stderr, "%s output is not UTF-8 at byte %zu\n", format,
                 utf8_valid_prefix(text, size));
    std::abort();
  }
}

size_t render_one(cmark_parser *parser, cmark_node *root, const tree_render &how,
                  const fuzz_input &in, bool page) {
  document_facts facts;
  if (page)
    init_facts(&facts, in.want_images, in.want_headings, how.format == 6);
  char *output = render_tree(parser, root, how, page ? &facts : nullptr);
  static const char *const names[] = {"", "HTML", "XML", "man", "CommonMark", "text", "LaTeX"};
  check_utf8(output, names[how.format],
             utf8_valid_prefix(reinterpret_cast<const char *>(in.doc), in.doc_size) == in.doc_size);
  if (how.format == 2 && std::strstr(output, "<<unknown>")) {
    std::fprintf(stderr, "malformed XML element <<unknown>>\n");
    std::abort();
  }
  size_t sum = take_output(output);
  if (page) {
    sum += facts.heading_count + facts.image_count + facts.command_count;
    free_facts(&facts);
  }
  return sum;
}

// Tokens for each R code block as R's parser gives them to the routine:
// here each run of bytes other than blanks, of a class from its first byte,
// at lines and columns counted as the parser counts them; moved by shift
// columns, for the check to refuse them or find other characters there.
void give_fuzzed_parser_tokens(cmark_node *root, int shift) {
  std::vector<int> records;
  for (cmark_node *node = root; node; node = next_node(node, root)) {
    if (!highlightable_code(node) || highlighted_language(node) != LANG_R)
      continue;
    std::string_view text = shown_code_text(node);
    records.clear();
    int line = 1, column = 0, last_line = 0, last_column = 0;
    bool open = false;
    auto close = [&] {
      if (open)
        records.insert(records.end() - 1, {last_line, last_column});
      open = false;
    };
    for (unsigned char c : text) {
      if (c == '\n' || c == ' ' || c == '\t' || c == '\r')
        close();
      if (c == '\n') {
        line++;
        column = 0;
        continue;
      }
      if (c < 0x80 || c > 0xbf)
        column++;
      if (c == '\t')
        column = (column + 7) & ~7;
      if (c == ' ' || c == '\t' || c == '\r')
        continue;
      if (!open)
        records.insert(records.end(), {line, column + shift, c % (TOKEN_CLASSES - 1) + 1});
      open = true;
      last_line = line;
      last_column = column;
    }
    close();
    give_parser_tokens(node, records.data(), records.size() / 5);
  }
}

// Every format, as R_render_markdown renders it. The man, XML and LaTeX
// preparations change the tree, so they come last, LaTeX (whose layout
// wraps headings) once.
size_t render_all(cmark_parser *parser, cmark_node *root, const fuzz_input &in, int options) {
  tree_render how{};
  how.options = options;
  how.safe = in.safe;
  // As the routine gives them: headingattrs gives ids of its own.
  how.heading_ids = true;
  for (int i = 0; i < in.name_count; i++)
    if (std::strcmp(in.names[i], "headingattrs") == 0)
      how.heading_ids = false;
  how.format = 1;
  size_t sum = render_one(parser, root, how, in, in.html_page);
  // Math as its source, and as MathML once the tree holds it.
  how.options = options | OPT_MATH_TEX;
  sum += render_one(parser, root, how, in, false);
  convert_math_to_mathml(root,
                         std::string_view(reinterpret_cast<const char *>(in.doc), in.doc_size));
  how.options = options | OPT_MATH_MATHML;
  sum += render_one(parser, root, how, in, false);
  sum += math_fallback_count();
  how.options = options;
  // Code in colour, which ties the code blocks to its writer from here on,
  // R code's tokens as R's parser would give them (or some that misfit).
  give_fuzzed_parser_tokens(root, in.width % 3 == 0 ? 1 : 0);
  how.highlight = true;
  sum += render_one(parser, root, how, in, false);
  how.highlight = false;
  const int widths[2] = {0, in.width};
  for (int format : {4, 5, 3})
    for (int w : widths) {
      how.format = format;
      how.width = w;
      sum += render_one(parser, root, how, in, false);
    }
  how.format = 2;
  how.width = 0;
  sum += render_one(parser, root, how, in, false);
  how.format = 6;
  how.width = in.width;
  how.page = in.latex_page;
  // LaTeX in colour for half the inputs.
  how.highlight = (in.width & 1) != 0;
  sum += render_one(parser, root, how, in, in.latex_page);
  return sum;
}

// The walks of R_code_tokens and R_prose_lines.
size_t walk_code(cmark_node *root) {
  size_t sum = 0;
  cmark_iter *iter = cmark_iter_new(root);
  while (cmark_node *node = next_code(iter))
    sum += read_string(cmark_node_get_literal(node));
  cmark_iter_free(iter);
  int line_count = 0;
  for (cmark_node *node = root; node; node = cmark_node_last_child(node))
    line_count = std::max(line_count, cmark_node_get_end_line(node));
  auto *code_line = static_cast<char *>(std::calloc(static_cast<size_t>(line_count) + 1, 1));
  if (code_line == nullptr)
    return sum;
  iter = cmark_iter_new(root);
  mark_code_lines(iter, code_line, line_count);
  cmark_iter_free(iter);
  for (int i = 1; i <= line_count; i++)
    sum += code_line[i];
  std::free(code_line);
  return sum;
}

size_t convert_slice(const fuzz_input &in) {
  // An exactly sized copy, not NUL-terminated, so that a read past the end
  // is an error.
  auto *slice = static_cast<char *>(std::malloc(in.slice ? in.slice : 1));
  if (in.slice)
    std::memcpy(slice, in.doc, in.slice);
  cmark_strbuf out;
  cmark_strbuf_init(engine_allocator(), &out, 0);
  attrs_to_html(&out, std::string_view(slice, in.slice), in.prefix);
  size_t size = read_string(cmark_strbuf_cstr(&out));
  // The same bytes as TeX, inline and display, through one converter so
  // that macros the first defines reach the second.
  {
    mathml_converter converter;
    std::string mathml;
    for (bool display : {false, true})
      if (converter.convert(std::string_view(slice, in.slice), display, mathml))
        size += mathml.size();
  }
  cmark_strbuf_free(&out);
  std::free(slice);
  return size;
}

bool describe_inputs = false;
volatile size_t sink;

// One input, on the package's allocator as the routines use it: a block
// taken from one allocator and handed back to another shows as a bad free.
size_t run_input(const fuzz_input &in) {
  size_t sum = convert_slice(in);

  cmark_parser *parser = cmark_parser_new_with_mem(in.options, engine_allocator());
  bool frontmatter = false;
  for (int i = 0; i < in.name_count; i++) {
    if (!attach_extension(parser, in.names[i])) {
      cmark_parser_free(parser);
      return sum;
    }
    frontmatter = frontmatter || std::strcmp(in.names[i], "frontmatter") == 0;
  }
  // The renderers get the word without the bits that attach_extension added.
  int render_options = in.options;

  // Exactly sized, like the document the parser would otherwise read from
  // the middle of the fuzzer's buffer.
  auto *doc = static_cast<char *>(std::malloc(in.doc_size ? in.doc_size : 1));
  if (in.doc_size)
    std::memcpy(doc, in.doc, in.doc_size);
  // As the routines do once the block is within the bounds and R has taken
  // its text for YAML metadata.
  frontmatter_block block;
  bool has_frontmatter =
      frontmatter && find_frontmatter(doc, in.doc_size, &block) &&
      check_frontmatter(doc + block.text_start, block.text_end - block.text_start) ==
          FRONTMATTER_READABLE;
  size_t start = skip_frontmatter(parser, has_frontmatter ? &block : nullptr);
  cmark_parser_feed(parser, doc + start, in.doc_size - start);
  cmark_node *root = cmark_parser_finish(parser);
  if (has_frontmatter)
    insert_frontmatter_node(root, doc, block);
  std::free(doc);

  sum += walk_tree(root);
  sum += walk_code(root);
  sum += render_all(parser, root, in, render_options);

  cmark_parser_free(parser);
  cmark_node_free(root);
  return sum;
}

} // namespace

// The link sends abort() and __assert_fail() to these, as it sends them to
// the package's guard (bridge/protect.cpp), which the target does not link:
// here they end the process, as the guard does outside a routine, so that
// the fuzzer reports the input.
extern "C" {
[[noreturn]] void __real_abort(void);
[[noreturn]] void __real___assert_fail(const char *assertion, const char *file, unsigned int line,
                                       const char *function);
[[noreturn]] void __wrap_abort(void) { __real_abort(); }
[[noreturn]] void __wrap___assert_fail(const char *assertion, const char *file, unsigned int line,
                                       const char *function) {
  __real___assert_fail(assertion, file, line, function);
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  cmark_gfm_core_extensions_ensure_registered();
  ensure_own_extensions_registered();
  cmark_llist *list = cmark_list_syntax_extensions(cmark_get_default_mem_allocator());
  for (cmark_llist *it = list; it && extension_count < MAX_EXTENSIONS; it = it->next)
    extension_names[extension_count++] = static_cast<cmark_syntax_extension *>(it->data)->name;
  cmark_llist_free(cmark_get_default_mem_allocator(), list);
  if (std::getenv("SCRIVLET_FUZZ_LIST_EXTENSIONS")) {
    for (int i = 0; i < extension_count; i++)
      std::printf("%s\n", extension_names[i]);
    std::exit(0);
  }
  describe_inputs = std::getenv("SCRIVLET_FUZZ_DESCRIBE") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_input in = read_input(data, size);
  if (describe_inputs)
    describe(in);
  // Inputs of even length run on a pool, as inside run_protected, where
  // freed and unused slots are poisoned; the others on malloc'd blocks,
  // where the leak checker sees every block the engine keeps.
  engine_pool *pool = size % 2 == 0 ? open_engine_pool() : nullptr;
  sink = run_input(in);
  if (pool)
    close_engine_pool(pool);
  return 0;
}
