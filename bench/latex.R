# What a LaTeX fragment costs beside its standalone page and beside the HTML
# fragment of the same document:
#   Rscript bench/latex.R [LIB] [SIZES_MB] [DOCUMENTS]
# Documents as in bench/standalone.R: "corpus" (real Markdown, bench/documents.R)
# and "sample" (the package's sample repeated), each cut to each size (20 MB
# by default). The three renders alternate, with every extension but the tag
# filter and footnotes on, code not highlighted; the medians of the elapsed times are printed with
# the ratios fragment / page and fragment / HTML fragment. Before timing, the
# fragment is checked against the page's body: the same text, with the
# characters that a page declares written as their LaTeX outside Verbatim
# blocks, and no other difference.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L && nzchar(args[[1]])) args[[1]] else NULL
sizes <- if (length(args) >= 2L) as.numeric(strsplit(args[[2]], ",")[[1]]) else 20
documents <- if (length(args) >= 3L) strsplit(args[[3]], ",")[[1]] else c("corpus", "sample")
library(scrivlet, lib.loc = lib)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))),
                 "documents.R"))
corpus_file <- file.path(tempdir(), "corpus.md")
if ("corpus" %in% documents) build_corpus(corpus_file, max(sizes) + 1)

sample <- paste(readLines(system.file("examples", "sample.md", package = "scrivlet"),
                          encoding = "UTF-8"), collapse = "\n")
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

# Code in black on all three, so that the page does the fragment's work.
render <- function(text, format, standalone)
  render_markdown(text, format, extensions = extensions, footnotes = TRUE, standalone = standalone,
                  highlight = FALSE)

# The page's body with the declared characters mapped outside Verbatim
# blocks, written apart from the renderer's code; pictographs that no
# declaration lists become framed code points, as in a fragment.
mapped_body <- function(page) {
  body <- sub("(?s)^.*?\\\\begin\\{document\\}\n+(?:\\\\maketitle\n)?", "", page, perl = TRUE)
  body <- sub("\\\\end\\{document\\}\n$", "", body)
  lines <- strsplit(body, "\n", fixed = TRUE)[[1]]
  verbatim <- cumsum(startsWith(lines, "\\begin{Verbatim}")) >
    c(0, cumsum(startsWith(lines, "\\end{Verbatim}"))[-length(lines)])
  declared <- sub("^\\\\DeclareUnicodeCharacter\\{([0-9A-F]+)\\}\\{(.*)\\}$", "\\1\t\\2",
                  grep("^\\\\DeclareUnicodeCharacter", strsplit(page, "\n")[[1]], value = TRUE))
  points <- strtoi(sub("\t.*", "", declared), 16L)
  latex <- sub("^[^\t]*\t", "", declared)
  prose <- lines[!verbatim]
  for (i in seq_along(points))
    prose <- gsub(intToUtf8(points[[i]]), latex[[i]], prose, fixed = TRUE)
  framed <- "[\u2600-\u27bf\U0001f000-\U0001faff]"
  found <- gregexpr(framed, prose, perl = TRUE)
  regmatches(prose, found) <- lapply(regmatches(prose, found), function(chars)
    sprintf("\\fbox{\\tiny U+%04X}", vapply(chars, utf8ToInt, 0L)))
  lines[!verbatim] <- prose
  paste0(paste(lines, collapse = "\n"), "\n")
}

for (document in documents) for (mb in sizes) {
  text <- make_text(document, mb)
  fragment <- render(text, "latex", FALSE)
  if (!identical(as.vector(fragment), mapped_body(render(text, "latex", TRUE))))
    stop(sprintf("%s %.0f MB: the fragment is not the page's body with its characters mapped", document, mb))
  rm(fragment)
  runs <- if (mb <= 10) 11L else 5L
  cases <- c(latex_fragment = "latex FALSE", latex_page = "latex TRUE", html_fragment = "html FALSE")
  times <- matrix(NA_real_, runs, length(cases), dimnames = list(NULL, names(cases)))
  for (i in seq_len(runs)) for (k in seq_along(cases)) {
    how <- strsplit(cases[[k]], " ")[[1]]
    gc(FALSE)
    times[i, k] <- system.time(render(text, how[[1]], as.logical(how[[2]])))[["elapsed"]]
  }
  m <- apply(times, 2L, median)
  cat(sprintf(paste("%-6s %5.1f MB  LaTeX fragment %6.3f s  page %6.3f s  HTML fragment %6.3f s",
                    " fragment/page %.2f  fragment/HTML %.2f  (%d runs)\n"),
              document, nchar(text, "bytes") / 1e6, m[["latex_fragment"]], m[["latex_page"]],
              m[["html_fragment"]], m[["latex_fragment"]] / m[["latex_page"]],
              m[["latex_fragment"]] / m[["html_fragment"]], runs))
}
