# What a standalone page costs over the fragment of the same document:
# Rscript bench/standalone.R [LIB] [SIZES_MB] [DOCUMENTS]
# Two documents: "corpus", real Markdown (bench/documents.R's corpus, cut at
# a line end to each size), and "sample", the package's sample repeated to
# each size (a heading every 140 bytes, every construct on every screen).
# Fragment and page are rendered in alternation, with every extension but
# the tag filter, and the medians of the elapsed times compared, for HTML
# and LaTeX.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L && nzchar(args[[1]])) args[[1]] else NULL
sizes <- if (length(args) >= 2L) as.numeric(strsplit(args[[2]], ",")[[1]]) else c(1, 100)
documents <- if (length(args) >= 3L) strsplit(args[[3]], ",")[[1]] else c("corpus", "sample")
library(scrivlet, lib.loc = lib)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))),
                 "documents.R"))
corpus_file <- file.path(tempdir(), "corpus.md")
if ("corpus" %in% documents) build_corpus(corpus_file, max(sizes) + 1)

sample <- paste(readLines(system.file("examples", "sample.md", package = "scrivlet"),
                          encoding = "UTF-8"), collapse = "\n")
# The sample's footnote definitions are numbered apart in each copy.
unit <- function(i) gsub("[^", sprintf("[^c%d-", i), sample, fixed = TRUE)
extensions <- setdiff(list_extensions(), c("tagfilter", "latexfootnotes"))

make_text <- function(document, mb) {
  if (document == "sample") {
    copies <- ceiling(mb * 1e6 / nchar(sample, "bytes"))
    return(paste(vapply(seq_len(copies), unit, ""), collapse = "\n\n"))
  }
  bytes <- readBin(corpus_file, "raw", mb * 1e6 + 1e5)
  end <- which(bytes[seq(mb * 1e6, length(bytes))] == as.raw(10L))[1] + mb * 1e6 - 1
  text <- rawToChar(bytes[seq_len(end)])
  Encoding(text) <- "UTF-8"
  text
}

for (document in documents) for (mb in sizes) {
  text <- make_text(document, mb)
  runs <- if (mb <= 10) 21L else 5L
  # Small documents are timed five renders at a time, for the clock's resolution.
  repeats <- if (mb <= 10) 5L else 1L
  for (format in c("html", "latex")) {
    times <- matrix(NA_real_, runs, 2L, dimnames = list(NULL, c("fragment", "standalone")))
    for (i in seq_len(runs)) {
      for (standalone in c(FALSE, TRUE)) {
        gc(FALSE)
        times[i, standalone + 1L] <- system.time(for (r in seq_len(repeats))
          render_markdown(text, format, extensions = extensions, footnotes = TRUE,
                          standalone = standalone))[["elapsed"]] / repeats
      }
    }
    medians <- apply(times, 2L, median)
    cat(sprintf("%-6s %6.1f MB %-5s  fragment %8.3f s  standalone %8.3f s  extra %+5.1f%%  (%d runs)\n",
                document, nchar(text, "bytes") / 1e6, format, medians[[1]], medians[[2]],
                100 * (medians[[2]] / medians[[1]] - 1), runs))
  }
}
