# TeX to MathML: how much of real documents' math converts, whether every
# output is well-formed MathML Core, how fast the converter runs, what it
# adds to a render, and pandoc --mathml's time on the same document.
#
#   Rscript bench/mathml.R [LIB]
#
# The documents are the R books under /work/shared/corpus/books and the
# vignette sources installed packages ship in doc/. Each is rendered whole
# with math = "mathml", so that macros a document defines serve its later
# formulas; a formula counts once per occurrence, and once more among the
# distinct ones.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L && nzchar(args[[1]])) .libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages({
  library(scrivlet)
  library(xml2)
})

corpus <- c(list.files("/work/shared/corpus/books", pattern = "\\.(Rmd|qmd|md)$",
                       recursive = TRUE, full.names = TRUE),
            Sys.glob("/usr/lib/R/site-library/*/doc/*.Rmd"))
corpus <- corpus[!grepl("^(README|LICENSE)", basename(corpus))]

core <- c("math", "semantics", "annotation", "mi", "mn", "mo", "mtext", "mspace", "mrow",
          "mfrac", "msqrt", "mroot", "mstyle", "mpadded", "mphantom", "msub", "msup",
          "msubsup", "munder", "mover", "munderover", "mtable", "mtr", "mtd")

unescape <- function(x) gsub("&amp;", "&", gsub("&gt;", ">", gsub("&lt;", "<", x, fixed = TRUE),
                                                 fixed = TRUE), fixed = TRUE)

converted <- character()
fallbacks <- character()
bad_xml <- 0L
not_core <- character()
for (path in corpus) {
  html <- render_markdown(file = path, extensions = TRUE, math = "mathml")
  maths <- regmatches(html, gregexpr("<math[ >].*?</math>", html))[[1]]
  for (one in maths) {
    doc <- tryCatch(read_xml(one), error = function(e) NULL)
    if (is.null(doc)) {
      bad_xml <- bad_xml + 1L
      next
    }
    not_core <- union(not_core, setdiff(xml_name(xml_find_all(doc, "//*")), core))
  }
  converted <- c(converted, unescape(sub(".*<annotation encoding=\"application/x-tex\">(.*)</annotation>.*",
                                         "\\1", maths)))
  fallbacks <- c(fallbacks, attr(html, "math_fallback"))
}
# Commands that no document of the corpus defines: a book's preamble outside
# the corpus, or MathJax settings of its own, defines them.
undefined <- "\\\\(E|M|R|I|P|indep|var)(?![A-Za-z])"
own_macros <- grepl(undefined, fallbacks, perl = TRUE)
total <- length(converted) + length(fallbacks)
cat(sprintf("documents: %d; formulas: %d (%d distinct)\n", length(corpus), total,
            length(unique(c(converted, fallbacks)))))
cat(sprintf("converted without fallback: %d of %d, %.2f%% (distinct: %.2f%%)\n",
            length(converted), total, 100 * length(converted) / total,
            100 * length(unique(converted)) / length(unique(c(converted, fallbacks)))))
cat(sprintf("fell back: %d, of which %d use macros that no document of the corpus defines;\n",
            length(fallbacks), sum(own_macros)))
cat(sprintf("  without those: %.2f%% converted\n",
            100 * length(converted) / (total - sum(own_macros))))
if (any(!own_macros)) {
  cat("  the others:\n")
  writeLines(paste("   ", encodeString(unique(fallbacks[!own_macros]))))
}
cat(sprintf("MathML outputs that are not well-formed XML: %d; elements outside MathML Core: %s\n",
            bad_xml, if (length(not_core)) paste(not_core, collapse = ", ") else "none"))

# Math-heavy documents: the ten of the corpus whose TeX is the largest share
# of their bytes, joined (vignettes of fitdistrplus, forecast, emmeans, and
# chapters of the tlverse handbook and dsbook), rendered with every extension.
share <- vapply(corpus, function(path) {
  html <- render_markdown(file = path, extensions = TRUE, math = "mathml")
  tex <- regmatches(html, gregexpr("<annotation[^>]*>.*?</annotation>", html))[[1]]
  sum(nchar(tex, type = "bytes") - 45) / file.size(path)
}, 0)
heavy_files <- names(sort(share, decreasing = TRUE))[1:10]
heavy <- paste(vapply(heavy_files, function(p) paste(readLines(p, warn = FALSE, encoding = "UTF-8"),
                                                      collapse = "\n"), ""), collapse = "\n\n")
# The median of rounds, each of calls calls.
time_of <- function(f, rounds = 9L, calls = 20L) {
  f()
  times <- vapply(seq_len(rounds), function(i) system.time(for (k in seq_len(calls)) f())[["elapsed"]], 0)
  stats::median(times) / calls
}
jax <- function() render_markdown(heavy, extensions = TRUE, math = "mathjax")
mml <- function() render_markdown(heavy, extensions = TRUE, math = "mathml")
out_mml <- mml()
out_jax <- jax()
n_math <- lengths(regmatches(out_mml, gregexpr("<math[ >]", out_mml)))
tex <- unescape(sub(".*<annotation encoding=\"application/x-tex\">(.*)</annotation>.*", "\\1",
                    regmatches(out_mml, gregexpr("<math[ >].*?</math>", out_mml))[[1]]))
tex_bytes <- sum(nchar(c(tex, attr(out_mml, "math_fallback")), type = "bytes"))
# Both sides hold the same formulas: the tree's math nodes, each once.
types <- unlist(rapply(parse_markdown(heavy, extensions = TRUE), function(x) x, how = "unlist",
                       classes = "character"))
types <- types[grepl("(^|\\.)type$", names(types))]
stopifnot(n_math + length(attr(out_mml, "math_fallback")) ==
            sum(types %in% c("math_inline", "math_display", "math_env")))
t_jax <- time_of(jax)
t_mml <- time_of(mml)
cat(sprintf("\nmath-heavy documents: %.2f MB, %d formulas (%d fell back), %.3f MB of TeX (%.0f%%)\n",
            nchar(heavy, type = "bytes") / 1e6, n_math + length(attr(out_mml, "math_fallback")),
            length(attr(out_mml, "math_fallback")), tex_bytes / 1e6,
            100 * tex_bytes / nchar(heavy, type = "bytes")))
cat(sprintf("render to HTML: mathjax %.1f ms, mathml %.1f ms (converting adds %.1f%%)\n",
            1000 * t_jax, 1000 * t_mml, 100 * (t_mml - t_jax) / t_jax))
cat(sprintf("converter inside the render: %.0f MB/s of TeX ((mathml - mathjax) time)\n",
            tex_bytes / 1e6 / max(t_mml - t_jax, 1e-6)))
# The same without citations, whose names and reference lists R formats
# for each render above: the render that the converter adds to.
no_cites <- setdiff(list_extensions(), "citations")
t_jax_bare <- time_of(function() suppressWarnings(render_markdown(heavy, extensions = no_cites,
                                                                  math = "mathjax")))
t_mml_bare <- time_of(function() suppressWarnings(render_markdown(heavy, extensions = no_cites,
                                                                  math = "mathml")))
cat(sprintf("without citations: mathjax %.2f ms, mathml %.2f ms (converting adds %.1f%%)\n",
            1000 * t_jax_bare, 1000 * t_mml_bare, 100 * (t_mml_bare - t_jax_bare) / t_jax_bare))
# What R itself takes to make the longer result a string (it reads every byte
# of a new string twice, to check and to hash it): a new string as long as
# each result, the difference of the two.
t_str_mml <- time_of(function() paste0(out_mml, "."))
t_str_jax <- time_of(function() paste0(out_jax, "."))
cat(sprintf("of which R's making of the longer string (%.0f KB more): %.2f ms, %.1f%% of the mathjax render\n",
            (nchar(out_mml, type = "bytes") - nchar(out_jax, type = "bytes")) / 1e3,
            1000 * (t_str_mml - t_str_jax), 100 * (t_str_mml - t_str_jax) / t_jax))
cat(sprintf("  and %.1f%% of the render without citations\n",
            100 * (t_str_mml - t_str_jax) / t_jax_bare))

# The converter alone, compiled as the package compiles it, over the same
# formulas: the TeX handed over in memory, MathML appended to one string.
driver <- tempfile(fileext = ".cpp")
writeLines(c(
  "#include \"math/mathml.h\"",
  "#include <chrono>", "#include <cstdio>", "#include <fstream>", "#include <sstream>",
  "#include <vector>",
  "int main(int argc, char **argv) {",
  "  std::ifstream in(argv[1]); std::vector<std::string> tex; std::string line, all;",
  "  std::stringstream ss; ss << in.rdbuf(); all = ss.str();",
  "  size_t start = 0;",
  "  for (size_t i = 0; i < all.size(); i++) if (all[i] == '\\0') { tex.push_back(all.substr(start, i - start)); start = i + 1; }",
  "  size_t bytes = 0; for (auto &t : tex) bytes += t.size();",
  "  double best = 1e9; size_t failed = 0;",
  "  for (int round = 0; round < 7; round++) {",
  "    mathml_converter c; std::string out; failed = 0;",
  "    auto t0 = std::chrono::steady_clock::now();",
  "    for (int rep = 0; rep < 20; rep++) for (size_t i = 0; i < tex.size(); i++) { out.clear(); if (!c.convert(tex[i], i % 3 == 0, out)) failed++; }",
  "    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();",
  "    if (s < best) best = s;",
  "  }",
  "  std::printf(\"%.1f %zu %zu\\n\", 20.0 * bytes / 1e6 / best, bytes, failed / 20);",
  "}"), driver)
formulas_file <- tempfile()
writeBin(charToRaw(paste0(paste(unique(converted), collapse = "\001"), "\001")), formulas_file)
raw <- readBin(formulas_file, "raw", file.size(formulas_file))
raw[raw == as.raw(1L)] <- as.raw(0L)
writeBin(raw, formulas_file)
binary <- tempfile()
src <- if (file.exists("src/math/mathml.cpp")) "src" else stop("run from the package's folder")
status <- system2("g++", c("-std=c++17", "-O2", paste0("-I", src), "-o", binary, driver,
                           file.path(src, "math", "mathml.cpp")))
if (status == 0L) {
  result <- strsplit(system2(binary, formulas_file, stdout = TRUE), " ")[[1]]
  cat(sprintf("converter alone (g++ -O2): %s MB/s over %s bytes of distinct formulas\n",
              result[[1]], result[[2]]))
}

# pandoc on the same document.
pandoc <- Sys.which("pandoc")
if (nzchar(pandoc)) {
  input <- tempfile(fileext = ".md")
  writeLines(heavy, input, useBytes = TRUE)
  run <- function(method) function()
    system2(pandoc, c("-f", "markdown", "-t", "html", method, input), stdout = FALSE, stderr = FALSE)
  t_pmml <- time_of(run("--mathml"), 3L, 1L)
  t_pjax <- time_of(run("--mathjax"), 3L, 1L)
  pandoc_out <- system2(pandoc, c("-f", "markdown", "-t", "html", "--mathml", input),
                        stdout = TRUE, stderr = FALSE)
  cat(sprintf("pandoc %s: --mathjax %.0f ms, --mathml %.0f ms (%d <math> elements; scrivlet %d)\n",
              system2(pandoc, "--version", stdout = TRUE)[[1]], 1000 * t_pjax, 1000 * t_pmml,
              sum(lengths(regmatches(pandoc_out, gregexpr("<math[ >]", pandoc_out)))),
              lengths(regmatches(out_mml, gregexpr("<math[ >]", out_mml)))))
  cat(sprintf("scrivlet mathml is %.0f times as fast as pandoc --mathml on this document\n",
              t_pmml / t_mml))
}
