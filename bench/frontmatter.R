# What front matter adds to a render: a 1 KB document with YAML front
# matter against the same document without it (its body alone, which gives
# the same output), per call, side by side in alternating blocks, medians
# over the rounds. Each row first checks that both sides give the same
# output (the rendered text without its attributes, the tree's nodes after
# the front matter node, the page's body) and prints "output differs"
# instead of figures when they do not.
#
#   Rscript bench/frontmatter.R [LIBRARY]
#
# Rows: through the .Call routine and through render_markdown(), with the
# block's text read before (the reading is shared by the renders of the last
# texts read); the same with a new block every call (each read anew, here
# natively, since the block holds only strings, numbers, flags and lists of
# them); parse_markdown(); a standalone page; and the hostile blocks that
# are not read (their time, with the warning muffled).
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L && nzchar(args[[1]])) .libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(scrivlet))
render_routine <- getFromNamespace("R_render_markdown", "scrivlet")
extensions <- getFromNamespace("default_extensions", "scrivlet")
`%||%` <- function(x, y) if (is.null(x)) y else x

front <- function(i) paste0(
  "---\ntitle: \"Reading rectangular data\"\nsubtitle: A short guide\n",
  "author:\n  - name: Ann Author\n    affiliation: Somewhere University\n  - Bob Builder\n",
  "date: \"2024-01-", sprintf("%05d", i), "\"\noutput:\n  html_document:\n    toc: true\n",
  "vignette: >\n  %\\VignetteIndexEntry{Reading data}\n  %\\VignetteEngine{knitr::rmarkdown}\n",
  "params:\n  n: 10\n  verbose: false\n---\n\n")
body <- paste0(
  "# Reading\n\nThe *reader* takes a [file](https://example.org/file.csv) and gives a ",
  "`data.frame`, with **types** guessed from the first rows.\n\n",
  "| column | type |\n|---|---|\n| a | integer |\n| b | character |\n\n",
  "- first, open the file\n- then read each line\n- [x] done\n\n",
  "```r\nx <- read(\"file.csv\")\nsummary(x)\n```\n\n",
  "A note^[Types can be given by hand.] and ~~old~~ text. See <https://example.org>.\n\n",
  "## Writing\n\nThe writer does the reverse: a `data.frame` in, a file out, quoted ",
  "where a field holds the separator, a quote or a line break. Dates and times are ",
  "written in ISO 8601, numbers with as many digits as it takes to read them back.\n")
with_front <- paste0(front(0L), body)

fragment_call <- function(text) .Call(render_routine, text, 1L, FALSE, FALSE, FALSE, FALSE, FALSE, 0L,
                                               extensions, FALSE, 0L, NULL, 0L, FALSE)

# Per-call microseconds of each function, timed in alternating blocks of
# `calls` calls, medians over `rounds` rounds.
alternate <- function(functions, calls, rounds) {
  times <- matrix(NA_real_, rounds, length(functions), dimnames = list(NULL, names(functions)))
  for (f in functions) for (i in seq_len(calls)) f() # warm up
  for (r in seq_len(rounds)) {
    for (k in seq_along(functions)) {
      f <- functions[[k]]
      start <- Sys.time()
      for (i in seq_len(calls)) f()
      times[r, k] <- as.numeric(Sys.time() - start, units = "secs") / calls * 1e6
    }
  }
  apply(times, 2L, median)
}

row <- function(label, with, without, same, calls = 2000L, rounds = 9L) {
  if (!same(with(), without())) {
    cat(sprintf("%-46s  output differs\n", label))
    return(invisible())
  }
  us <- alternate(list(with, without), calls, rounds)
  cat(sprintf("%-46s  with %8.1f us   without %8.1f us   ratio %5.2f\n", label, us[[1]], us[[2]],
              us[[1]] / us[[2]]))
}

same_text <- function(a, b) identical(as.vector(a), as.vector(b))
# The trees' nodes without their source positions, which the block shifts.
without_positions <- function(node) {
  node$sourcepos <- NULL
  node$children <- lapply(node$children, without_positions)
  node
}
same_tree <- function(a, b) a$children[[1]]$type == "frontmatter" &&
  identical(lapply(a$children[-1L], without_positions), lapply(b$children, without_positions))
cat(sprintf("document: %d bytes with front matter (%d of them), %d without\n\n",
            nchar(with_front, "bytes"), nchar(front(0L), "bytes"), nchar(body, "bytes")))
stopifnot(identical(attr(fragment_call(with_front), "frontmatter")$values$title,
                    "Reading rectangular data"))

row(".Call, block read before", function() fragment_call(with_front),
    function() fragment_call(body), same_text)
row("render_markdown(), block read before", function() render_markdown(with_front),
    function() render_markdown(body), same_text)
# More texts than are kept, each read by R once in every pass.
fresh <- vapply(seq_len(5000L), function(i) paste0(front(i), body), "")
i <- 0L
next_fresh <- function() {
  i <<- i %% length(fresh) + 1L
  fresh[[i]]
}
row(".Call, a new block every call", function() fragment_call(next_fresh()),
    function() fragment_call(body), same_text, calls = 500L)
row("parse_markdown(), block read before", function() parse_markdown(with_front),
    function() parse_markdown(body), same_tree, calls = 500L)
page_options <- standalone_options(css = FALSE, title = "T")
page_body <- function(page) sub("(?s).*?<body>\n(<header.*?</header>\n)?", "", page, perl = TRUE)
row("standalone page, block read before",
    function() page_body(render_markdown(with_front, standalone = page_options)),
    function() page_body(render_markdown(body, standalone = page_options)),
    function(a, b) identical(a, b) &&
      grepl("A short guide", render_markdown(with_front, standalone = page_options), fixed = TRUE),
    calls = 200L)

# Blocks past the bounds: not read, with a warning, in a fragment and on a page.
laughs <- paste0("---\na: &a [", paste(rep("\"lol\"", 9), collapse = ","), "]\n",
                 paste0(sprintf("%s: &%s [%s]", letters[2:9], letters[2:9],
                                vapply(letters[1:8], function(l) paste(rep(paste0("*", l), 9),
                                                                       collapse = ","), "")),
                        collapse = "\n"), "\n---\n\ntext\n")
hostile <- list(
  "aliases, 9 levels of 9 (\"billion laughs\")" = laughs,
  "[[[...]]] 40 000 deep" = paste0("---\na: ", strrep("[", 40000), strrep("]", 40000), "\n---\ntext\n"),
  "- - - ... 20 000 deep" = paste0("---\na:\n  ", strrep("- ", 20000), "x\n---\ntext\n"),
  "6 000 keys" = paste0("---\n", paste0("k", 1:6000, ": 1", collapse = "\n"), "\n---\ntext\n"),
  "a 300 KB value" = paste0("---\na: \"", strrep("x", 300000), "\"\n---\ntext\n"))
cat("\nblocks that are not read (seconds per render, median of 5; the warning each gives):\n")
for (name in names(hostile)) {
  text <- hostile[[name]]
  warned <- NULL
  time <- function(...) median(vapply(1:5, function(k) system.time(withCallingHandlers(
    render_markdown(text, ...), warning = function(w) {
      warned <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    }))[["elapsed"]], 0))
  cat(sprintf("  %-42s  fragment %.4f s   page %.4f s\n    %s\n", name, time(),
              time(standalone = TRUE), warned %||% "NO WARNING"))
}
