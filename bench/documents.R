# The benchmark's documents, built reproducibly into a folder of their own
# (bench/work/ by default, which git ignores).
#
# corpus.md: real Markdown found on the machine. Every regular *.md file under
# the folders below, in byte order of their paths, each content once (the
# same file installed twice counts once), files holding a NUL byte left out,
# joined by blank lines until the corpus reaches `corpus_mb` megabytes (a
# file boundary ends it; where less is found, what is found is repeated).
corpus_roots <- function() {
  c("/usr/share/doc", "/usr/src", Sys.glob("/root/.rustup/toolchains/*/share/doc"),
    "/root/.pyenv")
}

build_corpus <- function(path, corpus_mb = 5) {
  files <- unlist(lapply(corpus_roots(), function(root) {
    if (dir.exists(root)) list.files(root, pattern = "[.]md$", recursive = TRUE,
                                     full.names = TRUE, include.dirs = FALSE)
  }))
  files <- files[file.info(files, extra_cols = FALSE)$isdir %in% FALSE]
  files <- files[order(files, method = "radix")]
  sums <- tools::md5sum(files)
  files <- files[!duplicated(sums)]
  target <- corpus_mb * 1e6
  texts <- list()
  used <- character()
  for (f in files) {
    bytes <- readBin(f, "raw", file.info(f)$size)
    if (length(bytes) == 0L || any(bytes == as.raw(0L))) next
    texts[[length(texts) + 1L]] <- bytes
    used <- c(used, f)
    if (sum(lengths(texts)) >= target) break
  }
  if (!length(texts))
    stop("no Markdown files found under ", paste(corpus_roots(), collapse = ", "))
  sizes <- lengths(texts)
  if (sum(sizes) < target)
    texts <- rep(texts, ceiling(target / sum(sizes)))
  keep <- seq_len(which(cumsum(lengths(texts)) >= target)[1])
  writeLines(rep_len(used, length(texts))[keep], paste0(path, ".files"))
  con <- file(path, "wb")
  on.exit(close(con))
  for (t in texts[keep]) {
    writeBin(t, con)
    writeBin(charToRaw("\n\n"), con)
  }
  invisible(length(keep))
}

# One unit of the synthetic document: every own extension's syntax, with
# numbers that make each unit's labels, ids and footnotes distinct.
synthetic_unit <- function(i) {
  sprintf(paste0(
    "## Section %1$d with $x_{%1$d}^2$ inline\n\n",
    "Energy $E = mc^2$, water H~2~O, 2^10^ bytes, ~~struck %1$d~~ and ",
    "[a link](https://example.org/p%1$d \"title\"){.ref #link%1$d data-n=%1$d},\n",
    "a [span](){.note lang=en} and ![an image *here*](img%1$d.png){width=50%%} with a ",
    "note[^n%1$d] and $$\\sum_{k=1}^{%1$d} k$$ in the line.\n\n",
    "$$\\int_0^{%1$d} f(x)\\,dx$$\n\n",
    "\\begin{equation}\n  a_{%1$d} = b^{2} + c\n\\end{equation}\n\n",
    "```{.r #chunk%1$d eval=FALSE}\nx <- %1$d\ny <- x^2\n```\n\n",
    "```{=html}\n<div class=\"raw\">%1$d</div>\n```\n\n",
    "```{=latex}\n\\begin{center}%1$d\\end{center}\n```\n\n",
    "- item with `code %1$d` and ^up^ and ~down~\n",
    "- [nested](#sec%1$d){.x} link\n\n",
    "[^n%1$d]: Footnote %1$d with $y^{%1$d}$ and **bold** text.\n\n"), i)
}

# A synthetic document of about `mb` megabytes.
build_synthetic <- function(path, mb) {
  unit <- nchar(synthetic_unit(1e5), type = "bytes")
  n <- ceiling(mb * 1e6 / unit)
  con <- file(path, "wb")
  on.exit(close(con))
  chunk <- 20000L
  for (from in seq(1L, n, by = chunk)) {
    writeChar(paste(synthetic_unit(from:min(n, from + chunk - 1L)), collapse = ""), con,
              eos = NULL, useBytes = TRUE)
  }
  invisible(n)
}

# Builds what is missing in `dir` and returns the paths, named. The small
# corpus (the first files of the corpus) and the 0.1 MB synthetic document
# are the inputs of the instruction counts.
ensure_documents <- function(dir, corpus_mb = 6, small_corpus_mb = 0.5) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  paths <- c(corpus = file.path(dir, sprintf("corpus-%gmb.md", corpus_mb)),
             corpus_small = file.path(dir, sprintf("corpus-%gmb.md", small_corpus_mb)),
             syn0.1 = file.path(dir, "synthetic-0.1mb.md"),
             syn1 = file.path(dir, "synthetic-1mb.md"),
             syn10 = file.path(dir, "synthetic-10mb.md"),
             syn100 = file.path(dir, "synthetic-100mb.md"),
             tiny = file.path(dir, "tiny.md"))
  if (!file.exists(paste0(paths[["corpus"]], ".files"))) build_corpus(paths[["corpus"]], corpus_mb)
  if (!file.exists(paste0(paths[["corpus_small"]], ".files")))
    build_corpus(paths[["corpus_small"]], small_corpus_mb)
  for (k in c(0.1, 1, 10, 100)) {
    p <- paths[[paste0("syn", k)]]
    if (!file.exists(p)) build_synthetic(p, k)
  }
  if (!file.exists(paths[["tiny"]]))
    writeChar("Hello *world*, a short paragraph.\n", paths[["tiny"]], eos = NULL)
  paths
}

read_document <- function(path) {
  text <- readChar(path, file.info(path)$size, useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  text
}
