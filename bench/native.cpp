// The engine alone, as the baseline for the package's cost: parses and renders
// Markdown files with the engine's five extensions attached, without R.
//
//   native FORMAT REPS FILE...
//
// FORMAT is html, latex or none (parse only). For each file, prints the file
// name and the median time of REPS runs in seconds, then the process's peak
// resident memory in kB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
}

static const char *engine_extensions[] = {"table", "strikethrough", "autolink", "tagfilter",
                                          "tasklist"};

static double run_once(const std::string &text, const char *format) {
  auto start = std::chrono::steady_clock::now();
  int options = CMARK_OPT_UNSAFE;
  cmark_parser *parser = cmark_parser_new(options);
  for (const char *name : engine_extensions)
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node *root = cmark_parser_finish(parser);
  char *out = nullptr;
  if (std::strcmp(format, "html") == 0)
    out = cmark_render_html(root, options, cmark_parser_get_syntax_extensions(parser));
  else if (std::strcmp(format, "latex") == 0)
    out = cmark_render_latex(root, options, 0);
  cmark_parser_free(parser);
  cmark_node_free(root);
  std::free(out);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

static long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: native html|latex|none REPS FILE...\n");
    return 2;
  }
  cmark_gfm_core_extensions_ensure_registered();
  const char *format = argv[1];
  int reps = std::atoi(argv[2]);
  for (int i = 3; i < argc; i++) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::vector<double> times;
    for (int r = 0; r < reps; r++)
      times.push_back(run_once(text, format));
    std::sort(times.begin(), times.end());
    std::printf("%s %.9f\n", argv[i], times[times.size() / 2]);
  }
  std::printf("peak_rss_kb %ld\n", peak_rss_kb());
  return 0;
}
