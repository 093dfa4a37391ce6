# What a standalone page costs over the fragment of the same document:
# Rscript bench/standalone.R [LIB] [SIZES_MB]
# The document is the package's sample repeated to each size; fragment and
# page are rendered in alternation and the medians of the elapsed times
# compared, for HTML and LaTeX.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L) args[[1]] else NULL
sizes <- if (length(args) >= 2L) as.numeric(strsplit(args[[2]], ",")[[1]]) else c(1, 100)
library(scrivlet, lib.loc = lib)

sample <- paste(readLines(system.file("examples", "sample.md", package = "scrivlet"),
                          encoding = "UTF-8"), collapse = "\n")
# The sample's footnote definitions are numbered apart in each copy.
unit <- function(i) gsub("[^", sprintf("[^c%d-", i), sample, fixed = TRUE)
extensions <- setdiff(list_extensions(), c("tagfilter", "latexfootnotes"))

for (mb in sizes) {
  copies <- ceiling(mb * 1e6 / nchar(sample, "bytes"))
  text <- paste(vapply(seq_len(copies), unit, ""), collapse = "\n\n")
  runs <- if (mb <= 10) 21L else 5L
  for (format in c("html", "latex")) {
    times <- matrix(NA_real_, runs, 2L, dimnames = list(NULL, c("fragment", "standalone")))
    for (i in seq_len(runs)) {
      for (standalone in c(FALSE, TRUE)) {
        gc(FALSE)
        times[i, standalone + 1L] <- system.time(
          render_markdown(text, format, extensions = extensions, footnotes = TRUE,
                          standalone = standalone))[["elapsed"]]
      }
    }
    medians <- apply(times, 2L, median)
    cat(sprintf("%6.1f MB %-5s  fragment %8.3f s  standalone %8.3f s  extra %+5.1f%%  (%d runs)\n",
                nchar(text, "bytes") / 1e6, format, medians[[1]], medians[[2]],
                100 * (medians[[2]] / medians[[1]] - 1), runs))
  }
}
