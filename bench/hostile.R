# Times hostile inputs at three sizes growing tenfold and prints the time per
# step and the ratio per tenfold step (linear input gives about 10).
#
#   Rscript bench/hostile.R [pattern-name-regex]
#
# Each file in bench/patterns/ defines a list `patterns`, whose elements are
#   list(name = "...", make = function(n) "<document of about n units>",
#        n = 1e3, extensions = character(), format = 1L, footnotes = FALSE,
#        routine = "render", math = 0L)
# `routine` is one of "render", "parse", "code", "prose", "split" (the knit
# layer's split of a document into text and chunks); `math` is the render's
# math mode (0 MathJax, 1 MathML).
#
# A size whose single call takes more than 5 s is timed once, and the sizes
# after it are left out (shown as NA): a quadratic pattern would take hours.
#
# For a pattern that attaches the package's own extensions, the last two
# columns give the ratios of the same documents parsed by the engine alone
# (the pattern's engine extensions kept, its own ones left out): at these
# sizes the engine's allocations outgrow the caches, which lifts the ratio of
# linear work above 10 by itself.
#
# A pattern's n is raised until its smallest document holds at least 100 kB
# (or the pattern's own `min_bytes`): below that the work fits in a core's
# cache and the first tenfold step would also measure leaving the cache.
#
# The script runs itself again with glibc's malloc told to keep freed memory
# (no trimming, no fresh mappings below 32 MB): otherwise each large call
# starts on pages the kernel must hand over and zero afresh, a cost that
# grows with the size of the heap already returned and so varies from one
# size to the next, while a small call reuses pages still held. All sizes
# then run on a warm heap and the ratios show the work itself. R's own heap
# starts large for the same reason: the tree export of the largest sizes
# makes millions of R objects, and each collection R runs while they are
# built walks all of them, so that with R's default heap growth the
# collections, not the export, would set the ratio (about 20 at 12 MB).
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
if (!nzchar(Sys.getenv("GLIBC_TUNABLES"))) {
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(shQuote(script), shQuote(commandArgs(trailingOnly = TRUE))),
                    env = c(paste0("GLIBC_TUNABLES=glibc.malloc.trim_threshold=68719476736:",
                                 "glibc.malloc.mmap_threshold=33554432:",
                                 "glibc.malloc.top_pad=67108864"),
                             "R_NSIZE=50000000", "R_VSIZE=8000M"))
  quit(status = status)
}
suppressPackageStartupMessages(library(scrivlet))

args <- commandArgs(trailingOnly = TRUE)
only <- if (length(args)) args[[1]] else "."

ns <- asNamespace("scrivlet")
run_routine <- function(p, text) {
  fn <- p$footnotes %||% FALSE
  ext <- p$extensions %||% character()
  switch(p$routine %||% "render",
    render = .Call(ns$R_render_markdown, text, p$format %||% 1L, FALSE, FALSE, FALSE,
                   FALSE, fn, 0L, ext, FALSE, 0L, NULL, p$math %||% 0L, FALSE),
    parse = .Call(ns$R_parse_markdown, text, FALSE, FALSE, FALSE, fn, ext),
    code = .Call(ns$R_code_tokens, text, FALSE, FALSE, FALSE, fn, ext),
    prose = .Call(ns$R_prose_lines, strsplit(text, "\n", fixed = TRUE)[[1]]),
    split = ns$split_document(strsplit(text, "\n", fixed = TRUE)[[1]], "hostile.Rmd"))
}
`%||%` <- function(a, b) if (is.null(a)) b else a

# The shortest of five measurements per size, the sizes taken in turn so that
# a busy spell of the machine falls on all of them alike; a call that takes
# under 20 ms is run often enough for each measurement to take that long, so
# that small sizes are not lost in the clock's resolution.
time_sizes <- function(p, docs, reps = 5L) {
  loops <- rep(NA_real_, length(docs))
  singles <- rep(NA_real_, length(docs))
  for (j in seq_along(docs)) {
    singles[[j]] <- system.time(run_routine(p, docs[[j]]))[["elapsed"]]
    loops[[j]] <- if (singles[[j]] < 0.02) ceiling(0.02 / max(singles[[j]], 1e-4)) else 1
    if (singles[[j]] > 5) break
  }
  timed <- which(!is.na(loops) & singles <= 5)
  t <- matrix(NA_real_, reps, length(docs))
  t[, which(singles > 5)] <- singles[which(singles > 5)]
  for (i in seq_len(reps)) {
    for (j in timed) {
      invisible(gc())
      t[i, j] <- system.time(for (k in seq_len(loops[[j]])) run_routine(p, docs[[j]]))[["elapsed"]] /
        loops[[j]]
    }
  }
  apply(t, 2, min)
}

patterns <- list()
for (f in sort(list.files(file.path(dirname(script), "patterns"),
                          pattern = "[.]R$", full.names = TRUE))) {
  env <- new.env()
  sys.source(f, env)
  patterns <- c(patterns, env$patterns)
}

engine_only <- c("table", "autolink", "tagfilter", "tasklist")
cat(sprintf("%-40s %10s %10s %10s %8s %8s %13s\n", "pattern", "size 1", "size 10", "size 100",
            "ratio 1", "ratio 2", "engine alone"))
for (p in patterns) {
  if (!grepl(only, p$name)) next
  n <- p$n %||% 1e3
  first <- nchar(p$make(n), type = "bytes")
  n <- n * max(1, ceiling((p$min_bytes %||% 1e5) / max(first, 1)))
  docs <- lapply(c(n, 10 * n, 100 * n), p$make)
  times <- time_sizes(p, docs)
  ratio <- times[-1] / pmax(times[-3], 1e-4)
  alone <- ""
  if (length(setdiff(p$extensions, engine_only))) {
    q <- p
    q$extensions <- intersect(p$extensions, engine_only)
    base <- time_sizes(q, docs)
    alone <- do.call(sprintf, c("%6.1f %6.1f", as.list(base[-1] / pmax(base[-3], 1e-4))))
  }
  cat(sprintf("%-40s %9.4fs %9.4fs %9.4fs %8.1f %8.1f %13s   (%.2f MB at size 100)\n",
              p$name, times[1], times[2], times[3], ratio[1], ratio[2], alone,
              nchar(docs[[3]], type = "bytes") / 1e6))
}
