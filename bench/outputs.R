# The package's output on the corpora, to compare before and after a change:
# the 6.7 MB corpus (bench/work, made by bench/documents.R), the R books and
# the installed vignettes, each with every extension and no code run, as HTML,
# smart HTML with source positions, LaTeX, MathML HTML and the tree.
#
#   Rscript bench/outputs.R LIB OUTDIR [--corpus DIR]
#
# --corpus DIR is the books corpus (default ../shared/corpus/books beside the
# sources). Compare two runs with `diff -rq OLD NEW`.
args <- commandArgs(trailingOnly = TRUE)
bench <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(),
                                                          value = TRUE)[[1]])))
at <- match("--corpus", args)
books <- if (!is.na(at)) args[[at + 1L]] else
  file.path(dirname(dirname(bench)), "shared", "corpus", "books")
suppressPackageStartupMessages(library(scrivlet, lib.loc = args[[1]]))
out <- args[[2]]
dir.create(out, recursive = TRUE, showWarnings = FALSE)
files <- c(file.path(bench, "work", "corpus-6.7mb.md"),
           list.files(books, pattern = "\\.(Rmd|md|qmd)$", recursive = TRUE, full.names = TRUE),
           Sys.glob(file.path(.libPaths(), "*", "doc", "*.Rmd")))
files <- unique(files[file.exists(files)])
write_value <- function(path, value) {
  if (is.list(value)) value <- paste(capture.output(dput(value)), collapse = "\n")
  writeBin(charToRaw(enc2utf8(paste(value, collapse = "\n"))), path)
}
for (f in files) {
  text <- paste(readLines(f, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
  key <- file.path(out, gsub("[^A-Za-z0-9.]+", "_", sub("^/", "", f)))
  one <- function(suffix, expr) {
    value <- tryCatch(suppressWarnings(expr),
                      error = function(e) paste("ERROR:", conditionMessage(e)))
    write_value(paste0(key, suffix), value)
  }
  one(".html", render_markdown(text, extensions = TRUE, footnotes = TRUE))
  one(".smart.html", render_markdown(text, extensions = TRUE, smart = TRUE, sourcepos = TRUE))
  one(".tex", render_markdown(text, format = "latex", extensions = TRUE, footnotes = TRUE))
  one(".mml.html", render_markdown(text, extensions = TRUE, footnotes = TRUE, math = "mathml"))
  if (file.size(f) < 2e6) one(".tree", parse_markdown(text, extensions = TRUE, footnotes = TRUE))
}
cat(length(files), "documents written to", out, "\n")
