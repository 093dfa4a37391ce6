// The engine without R, as the baseline for the package's cost: parses and
// renders Markdown files the way the package's routines do, with no R value
// made.
//
//   native [OPTION...] FORMAT REPS FILE...
//
// FORMAT is html, latex or none (parse only). For each file, prints the file
// name and the median time of REPS runs in seconds, then the process's peak
// resident memory in kB. REPS 0 reads the files and does nothing else (the
// memory baseline). Options:
//   --extensions=none|engine|all   what to attach (default engine: the
//                                  engine's five; all needs OWN_EXTENSIONS)
//   --extensions=NAME,NAME...      these, in this order
//   --footnotes, --sourcepos       the engine's option bits
//   --batch=N                      each timed run parses N times; the time
//                                  printed is per parse
//
// Built two ways: the engine alone,
//   g++ -O2 -std=c++17 -I$P/include native.cpp
//       $P/lib/libcmark-gfm-extensions.a $P/lib/libcmark-gfm.a
// and, with -DOWN_EXTENSIONS, the package's own extensions and attach policy
// compiled in from src/ (bench/speed.R does both; the converter's R routine
// lives in the same file as the converter, so that build links libR).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
}

#ifdef OWN_EXTENSIONS
#include "bridge/attach.h"
#include "bridge/registry.h"
#endif

static const char *engine_extensions[] = {"table", "strikethrough", "autolink", "tagfilter",
                                          "tasklist"};

static const char *all_extensions[] = {"table",       "strikethrough", "autolink",    "tagfilter",
                                       "tasklist",    "math",          "superscript", "subscript",
                                       "rawblock",    "attributes",    "inlineattrs", "inlinenotes",
                                       "latexfootnotes"};

struct settings {
  const char *format = "html";
  const char *const *names = engine_extensions;
  size_t name_count = 5;
  int options = CMARK_OPT_UNSAFE;
  int batch = 1;
};

static void attach(cmark_parser *parser, const char *name) {
#ifdef OWN_EXTENSIONS
  if (!attach_extension(parser, name)) {
    std::fprintf(stderr, "no extension '%s'\n", name);
    std::exit(2);
  }
#else
  cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
#endif
}

static void run_once(const std::string &text, const settings &s) {
  cmark_parser *parser = cmark_parser_new(s.options);
  for (size_t i = 0; i < s.name_count; i++)
    attach(parser, s.names[i]);
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node *root = cmark_parser_finish(parser);
  char *out = nullptr;
  int options = s.options;
  if (std::strcmp(s.format, "html") == 0)
    out = cmark_render_html(root, options, cmark_parser_get_syntax_extensions(parser));
  else if (std::strcmp(s.format, "latex") == 0)
    out = cmark_render_latex(root, options, 0);
  cmark_parser_free(parser);
  cmark_node_free(root);
  std::free(out);
}

static double time_batch(const std::string &text, const settings &s) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < s.batch; i++)
    run_once(text, s);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / s.batch;
}

static long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// One copy of the file, so that the memory baseline holds the text once.
static bool read_file(const char *path, std::string *text) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return false;
  std::streamoff size = in.tellg();
  in.seekg(0);
  text->resize(static_cast<size_t>(size));
  return static_cast<bool>(in.read(&(*text)[0], size));
}

static bool parse_option(const char *arg, settings *s) {
  if (std::strcmp(arg, "--extensions=none") == 0) {
    s->name_count = 0;
  } else if (std::strcmp(arg, "--extensions=engine") == 0) {
    s->names = engine_extensions;
    s->name_count = sizeof engine_extensions / sizeof *engine_extensions;
  } else if (std::strcmp(arg, "--extensions=all") == 0) {
#ifndef OWN_EXTENSIONS
    std::fprintf(stderr, "--extensions=all needs a build with -DOWN_EXTENSIONS\n");
    return false;
#endif
    s->names = all_extensions;
    s->name_count = sizeof all_extensions / sizeof *all_extensions;
  } else if (std::strncmp(arg, "--extensions=", 13) == 0) {
    // The list lives as long as the process, like the fixed ones.
    static std::vector<std::string> listed;
    static std::vector<const char *> names;
    std::string rest(arg + 13);
    for (size_t start = 0, comma; start <= rest.size(); start = comma + 1) {
      comma = rest.find(',', start);
      if (comma == std::string::npos)
        comma = rest.size();
      listed.push_back(rest.substr(start, comma - start));
    }
    for (const std::string &name : listed)
      names.push_back(name.c_str());
    s->names = names.data();
    s->name_count = names.size();
  } else if (std::strcmp(arg, "--footnotes") == 0) {
    s->options |= CMARK_OPT_FOOTNOTES;
  } else if (std::strcmp(arg, "--sourcepos") == 0) {
    s->options |= CMARK_OPT_SOURCEPOS;
  } else if (std::strncmp(arg, "--batch=", 8) == 0 && std::atoi(arg + 8) > 0) {
    s->batch = std::atoi(arg + 8);
  } else {
    std::fprintf(stderr, "unknown option %s\n", arg);
    return false;
  }
  return true;
}

int main(int argc, char **argv) {
  settings s;
  int arg = 1;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; arg++)
    if (!parse_option(argv[arg], &s))
      return 2;
  if (argc - arg < 3) {
    std::fprintf(stderr, "usage: native [OPTION...] html|latex|none REPS FILE...\n");
    return 2;
  }
  cmark_gfm_core_extensions_ensure_registered();
#ifdef OWN_EXTENSIONS
  ensure_own_extensions_registered();
#endif
  s.format = argv[arg];
  int reps = std::atoi(argv[arg + 1]);
  for (int i = arg + 2; i < argc; i++) {
    std::string text;
    if (!read_file(argv[i], &text)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::vector<double> times;
    for (int r = 0; r < reps; r++)
      times.push_back(time_batch(text, s));
    std::sort(times.begin(), times.end());
    std::printf("%s %.9f\n", argv[i], times.empty() ? 0.0 : times[times.size() / 2]);
  }
  std::printf("peak_rss_kb %ld\n", peak_rss_kb());
  return 0;
}
