# Times hostile inputs at three sizes growing tenfold and prints the time per
# step and the ratio per tenfold step (linear input gives about 10).
#
#   Rscript bench/hostile.R [pattern-name-regex]
#
# Each file in bench/patterns/ defines a list `patterns`, whose elements are
#   list(name = "...", make = function(n) "<document of about n units>",
#        n = 1e3, extensions = character(), format = 1L, footnotes = FALSE,
#        routine = "render")
# `routine` is one of "render", "parse", "code", "prose".
suppressPackageStartupMessages(library(scrivlet))

args <- commandArgs(trailingOnly = TRUE)
only <- if (length(args)) args[[1]] else "."

ns <- asNamespace("scrivlet")
run_routine <- function(p, text) {
  fn <- p$footnotes %||% FALSE
  ext <- p$extensions %||% character()
  switch(p$routine %||% "render",
    render = .Call(ns$R_render_markdown, text, p$format %||% 1L, FALSE, FALSE, FALSE,
                   FALSE, fn, 0L, ext),
    parse = .Call(ns$R_parse_markdown, text, FALSE, FALSE, FALSE, fn, NULL, ext),
    code = .Call(ns$R_code_tokens, text, FALSE, FALSE, FALSE, fn, ext),
    prose = .Call(ns$R_prose_lines, strsplit(text, "\n", fixed = TRUE)[[1]]))
}
`%||%` <- function(a, b) if (is.null(a)) b else a

# The median of three measurements; a call that takes under 20 ms is run
# often enough for each measurement to take that long, so that small sizes
# are not lost in the clock's resolution.
time_once <- function(p, text, reps = 3L) {
  single <- system.time(run_routine(p, text))[["elapsed"]]
  loops <- if (single < 0.02) ceiling(0.02 / max(single, 1e-4)) else 1L
  t <- numeric(reps)
  for (i in seq_len(reps))
    t[i] <- system.time(for (k in seq_len(loops)) run_routine(p, text))[["elapsed"]] / loops
  stats::median(t)
}

patterns <- list()
for (f in sort(list.files(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(), value = TRUE)[1])), "patterns"),
                          pattern = "[.]R$", full.names = TRUE))) {
  env <- new.env()
  sys.source(f, env)
  patterns <- c(patterns, env$patterns)
}

cat(sprintf("%-40s %10s %10s %10s %8s %8s\n", "pattern", "size 1", "size 10", "size 100",
            "ratio 1", "ratio 2"))
for (p in patterns) {
  if (!grepl(only, p$name)) next
  n <- p$n %||% 1e3
  docs <- lapply(c(n, 10 * n, 100 * n), p$make)
  times <- vapply(docs, function(d) time_once(p, d), numeric(1))
  mb <- vapply(docs, function(d) nchar(d, type = "bytes") / 1e6, numeric(1))
  ratio <- times[-1] / pmax(times[-3], 1e-4)
  cat(sprintf("%-40s %9.4fs %9.4fs %9.4fs %8.1f %8.1f   (%.2f MB at size 100)\n",
              p$name, times[1], times[2], times[3], ratio[1], ratio[2], mb[3]))
}
