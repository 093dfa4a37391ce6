// The bare engine, as the baseline of bench/speed.R: the engine's own parser,
// extensions and renderers on the engine's default allocator, nothing of the
// package. It does the engine's part of each routine with the option bits the
// routine uses.
//
//   native < COMMANDS
//
// Reads one command per line from standard input and answers each with one
// line on standard output, flushed, so that a caller can keep one process
// running (with its own heap history) for a whole benchmark run:
//
//   load NAME FILE             holds the file's bytes as document NAME
//   check NAME JOB FILE        runs JOB once and writes its output to FILE
//   time NAME JOB REPS BATCH   REPS timed runs of BATCH calls each; answers
//                              the seconds per call of every run
//   call NAME JOB              one call, untimed (for callgrind, which counts
//                              the function bench_call)
//   rss | hwm                  VmRSS or VmHWM in kB
//   reset-hwm                  resets VmHWM to the current resident size
//   quit
//
// JOB is three words: ROUTINE EXTENSIONS FOOTNOTES, where ROUTINE is html,
// latex (parse and render), parse, code or prose (parse only); EXTENSIONS is
// none or names joined by commas, attached in that order; FOOTNOTES is 0 or
// 1. The output of check: the rendered bytes for html and latex; for parse
// every node's ten values in pre-order and for code every code element's
// seven, as the package's tree export and code listing give them (each
// value as LENGTH:BYTES, -1: for NA); nothing for prose.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
}

namespace {

enum class routine { html, latex, parse, code, prose };

struct job {
  routine kind = routine::html;
  std::vector<cmark_syntax_extension *> extensions;
  int options = 0;
};

bool read_job(std::istream &in, job *out, std::string *error) {
  std::string kind, names, footnotes;
  if (!(in >> kind >> names >> footnotes)) {
    *error = "a job is ROUTINE EXTENSIONS FOOTNOTES";
    return false;
  }
  static const std::map<std::string, routine> kinds = {{"html", routine::html},
                                                       {"latex", routine::latex},
                                                       {"parse", routine::parse},
                                                       {"code", routine::code},
                                                       {"prose", routine::prose}};
  auto found = kinds.find(kind);
  if (found == kinds.end()) {
    *error = "unknown routine " + kind;
    return false;
  }
  out->kind = found->second;
  out->extensions.clear();
  if (names != "none") {
    std::stringstream list(names);
    std::string name;
    while (std::getline(list, name, ',')) {
      cmark_syntax_extension *ext = cmark_find_syntax_extension(name.c_str());
      if (!ext) {
        *error = "the engine has no extension " + name;
        return false;
      }
      out->extensions.push_back(ext);
    }
  }
  // The package's routines: rendering with CMARK_OPT_UNSAFE, the tree and
  // the code listing with source positions as well, prose lines with source
  // positions only; every parse validates UTF-8.
  int options = CMARK_OPT_VALIDATE_UTF8;
  if (out->kind != routine::prose)
    options |= CMARK_OPT_UNSAFE;
  if (out->kind == routine::parse || out->kind == routine::code || out->kind == routine::prose)
    options |= CMARK_OPT_SOURCEPOS;
  if (footnotes == "1")
    options |= CMARK_OPT_FOOTNOTES;
  out->options = options;
  return true;
}

void put_value(std::string *out, const char *value) {
  if (!value) {
    out->append("-1:");
    return;
  }
  out->append(std::to_string(std::strlen(value))).append(":").append(value);
}

void put_value(std::string *out, int value) {
  std::string digits = std::to_string(value);
  put_value(out, digits.c_str());
}

const char *type_string(cmark_node *node) {
  switch (cmark_node_get_type(node)) {
  case CMARK_NODE_FOOTNOTE_DEFINITION: return "fn";
  case CMARK_NODE_FOOTNOTE_REFERENCE: return "fnref";
  default: return cmark_node_get_type_string(node);
  }
}

const char *empty_is_null(const char *value) { return value && *value ? value : nullptr; }

// What the package's tree export holds of each node, in pre-order.
void describe_tree(cmark_node *root, std::string *out) {
  cmark_iter *iter = cmark_iter_new(root);
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    if (ev_type != CMARK_EVENT_ENTER)
      continue;
    cmark_node *node = cmark_iter_get_node(iter);
    cmark_node_type type = cmark_node_get_type(node);
    put_value(out, type_string(node));
    put_value(out, cmark_node_get_start_line(node));
    put_value(out, cmark_node_get_start_column(node));
    put_value(out, cmark_node_get_end_line(node));
    put_value(out, cmark_node_get_end_column(node));
    put_value(out, cmark_node_get_literal(node));
    put_value(out, type == CMARK_NODE_CODE_BLOCK ? empty_is_null(cmark_node_get_fence_info(node))
                                                 : nullptr);
    if (type == CMARK_NODE_HEADING)
      put_value(out, cmark_node_get_heading_level(node));
    else
      put_value(out, nullptr);
    put_value(out, empty_is_null(cmark_node_get_url(node)));
    put_value(out, empty_is_null(cmark_node_get_title(node)));
  }
  cmark_iter_free(iter);
}

// What the package's code listing holds of each code span and block.
void describe_code(cmark_node *root, std::string *out) {
  cmark_iter *iter = cmark_iter_new(root);
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *node = cmark_iter_get_node(iter);
    cmark_node_type type = cmark_node_get_type(node);
    if (ev_type != CMARK_EVENT_ENTER || (type != CMARK_NODE_CODE && type != CMARK_NODE_CODE_BLOCK))
      continue;
    bool block = type == CMARK_NODE_CODE_BLOCK;
    put_value(out, block ? "code_block" : "code");
    put_value(out, cmark_node_get_start_line(node));
    put_value(out, cmark_node_get_start_column(node));
    put_value(out, cmark_node_get_end_line(node));
    put_value(out, cmark_node_get_end_column(node));
    put_value(out, block ? empty_is_null(cmark_node_get_fence_info(node)) : nullptr);
    put_value(out, cmark_node_get_literal(node));
  }
  cmark_iter_free(iter);
}

} // namespace

// One call of a routine's engine part, as the package does it: a parser per
// call, the extensions attached, the whole text fed at once, the tree
// rendered, everything freed. Not inlined and not static, so that callgrind
// can count it by name. With describe set, the output is kept there.
extern "C" __attribute__((noinline)) void bench_call(const std::string *text, const job *j,
                                                     std::string *describe) {
  cmark_parser *parser = cmark_parser_new(j->options);
  for (cmark_syntax_extension *ext : j->extensions)
    cmark_parser_attach_syntax_extension(parser, ext);
  cmark_parser_feed(parser, text->data(), text->size());
  cmark_node *root = cmark_parser_finish(parser);
  char *out = nullptr;
  if (j->kind == routine::html)
    out = cmark_render_html(root, j->options, cmark_parser_get_syntax_extensions(parser));
  else if (j->kind == routine::latex)
    out = cmark_render_latex(root, j->options, 0);
  if (describe) {
    if (out)
      describe->assign(out);
    else if (j->kind == routine::parse)
      describe_tree(root, describe);
    else if (j->kind == routine::code)
      describe_code(root, describe);
  }
  cmark_parser_free(parser);
  cmark_node_free(root);
  std::free(out);
}

namespace {

long status_kb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0)
      return std::strtol(line.c_str() + n, nullptr, 10);
  return -1;
}

bool read_file(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return false;
  std::streamoff size = in.tellg();
  in.seekg(0);
  text->resize(static_cast<size_t>(size));
  return size == 0 || static_cast<bool>(in.read(&(*text)[0], size));
}

// Answers one command; false ends the session.
bool serve(const std::string &line, std::map<std::string, std::string> *documents) {
  std::istringstream in(line);
  std::string command, name, error;
  in >> command;
  auto document = [&](std::string *key) -> const std::string * {
    if (!(in >> *key) || !documents->count(*key)) {
      error = "no document " + *key;
      return nullptr;
    }
    return &(*documents)[*key];
  };
  job j;
  std::ostringstream answer;
  if (command == "quit") {
    return false;
  } else if (command == "load") {
    std::string path;
    in >> name >> path;
    std::string &text = (*documents)[name];
    if (read_file(path, &text))
      answer << "ok " << text.size();
    else
      error = "cannot read " + path;
  } else if (command == "check") {
    const std::string *text = document(&name);
    std::string path;
    if (text && read_job(in, &j, &error) && (in >> path)) {
      std::string out;
      bench_call(text, &j, &out);
      std::ofstream file(path, std::ios::binary);
      file.write(out.data(), static_cast<std::streamsize>(out.size()));
      if (file)
        answer << "ok " << out.size();
      else
        error = "cannot write " + path;
    } else if (error.empty()) {
      error = "check NAME JOB FILE";
    }
  } else if (command == "time") {
    const std::string *text = document(&name);
    int reps = 0, batch = 0;
    if (text && read_job(in, &j, &error) && (in >> reps >> batch) && reps > 0 && batch > 0) {
      answer << "ok";
      for (int r = 0; r < reps; r++) {
        auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < batch; b++)
          bench_call(text, &j, nullptr);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, " %.9g", took.count() / batch);
        answer << seconds;
      }
    } else if (error.empty()) {
      error = "time NAME JOB REPS BATCH";
    }
  } else if (command == "call") {
    const std::string *text = document(&name);
    if (text && read_job(in, &j, &error)) {
      bench_call(text, &j, nullptr);
      answer << "ok";
    }
  } else if (command == "rss") {
    answer << "ok " << status_kb("VmRSS:");
  } else if (command == "hwm") {
    answer << "ok " << status_kb("VmHWM:");
  } else if (command == "reset-hwm") {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    if (clear)
      answer << "ok";
    else
      error = "cannot write /proc/self/clear_refs";
  } else {
    error = "unknown command " + command;
  }
  if (!error.empty())
    std::printf("error %s\n", error.c_str());
  else
    std::printf("%s\n", answer.str().c_str());
  std::fflush(stdout);
  return true;
}

} // namespace

int main() {
  cmark_gfm_core_extensions_ensure_registered();
  std::map<std::string, std::string> documents;
  std::string line;
  while (std::getline(std::cin, line))
    if (!line.empty() && !serve(line, &documents))
      break;
  return 0;
}
