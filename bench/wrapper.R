# What render_markdown() adds to its .Call: per-call microseconds of the
# exported function and of the routine with the same checked arguments,
# timed in alternating blocks, medians over the rounds; then the time that
# repeated extension names take; then, where valgrind is installed,
# instructions per call, which a busy machine does not change.
#
#   Rscript bench/wrapper.R [LIBRARY]
#
# WRAPPER_TIMES=no skips the timings, WRAPPER_INSTRUCTIONS=no the
# instruction counts, WRAPPER_MANY sets the larger count of names.
#
# The large document is 6.7 MB of real Markdown found on the machine, built
# once into bench/work/ by bench/documents.R's build_corpus().
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L && nzchar(args[[1]])) .libPaths(c(args[[1]], .libPaths()))
library(scrivlet)
render_routine <- getFromNamespace("R_render_markdown", "scrivlet")
source(file.path("bench", "documents.R"))

large_document <- function(mb = 6.7) {
  path <- file.path("bench", "work", sprintf("corpus-%gmb.md", mb))
  if (!file.exists(path)) {
    dir.create(dirname(path), showWarnings = FALSE, recursive = TRUE)
    build_corpus(path, mb)
  }
  list(name = basename(path), text = read_document(path))
}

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

report <- function(label, functions, calls, rounds) {
  us <- alternate(functions, calls, rounds)
  cat(sprintf("%-44s  function %10.1f us   .Call %10.1f us   added %8.1f us (%5.1f%%)\n",
              label, us[[1]], us[[2]], us[[1]] - us[[2]], 100 * (us[[1]] / us[[2]] - 1)))
}

defaults <- default_extensions
every <- setdiff(list_extensions(), "tagfilter")
tiny <- "A paragraph with *emphasis*."
if (!identical(Sys.getenv("WRAPPER_TIMES"), "no")) {
report("one paragraph, default extensions", list(
  function() render_markdown(tiny),
  function() .Call(render_routine, tiny, 1L, FALSE, FALSE, FALSE, FALSE, FALSE, 0L, defaults, FALSE, 0L, NULL, 0L, FALSE)),
  calls = 5000L, rounds = 15L)
report("one paragraph, extensions = TRUE", list(
  function() render_markdown(tiny, extensions = TRUE),
  function() .Call(render_routine, tiny, 1L, FALSE, FALSE, FALSE, FALSE, FALSE, 0L, every, FALSE, 0L, NULL, 0L, FALSE)),
  calls = 5000L, rounds = 15L)
report("one paragraph, latex, footnotes", list(
  function() render_markdown(tiny, "latex", footnotes = TRUE),
  function() .Call(render_routine, tiny, 6L, FALSE, FALSE, FALSE, FALSE, TRUE, 0L, defaults, FALSE, 0L, NULL, 0L, FALSE)),
  calls = 5000L, rounds = 15L)

large <- large_document()
report(sprintf("%s (%.1f MB), default extensions", large$name, nchar(large$text, "bytes") / 1e6),
       list(function() render_markdown(large$text),
            function() .Call(render_routine, large$text, 1L, FALSE, FALSE, FALSE, FALSE, FALSE,
                             0L, defaults, FALSE, 0L, NULL, 0L, FALSE)),
       calls = 1L, rounds = 7L)

for (n in c(24000L, as.integer(Sys.getenv("WRAPPER_MANY", "1200000")))) {
  names <- rep("math", n)
  start <- Sys.time()
  render_markdown("$x$", extensions = names)
  cat(sprintf("%-44s  %.3f s\n", sprintf("%d copies of \"math\"", n),
              as.numeric(Sys.time() - start, units = "secs")))
}
}

# Instructions per call, which a busy machine does not move: each way of
# calling runs `calls` times in an R process under callgrind, beside a process
# that runs none, for the one-paragraph document.
count_instructions <- function(call_text, calls = 2000L) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "library(scrivlet)",
               "render_routine <- getFromNamespace('R_render_markdown', 'scrivlet')",
               sprintf("tiny <- %s", deparse(tiny)), "defaults <- default_extensions",
               "every <- setdiff(list_extensions(), 'tagfilter')",
               sprintf("f <- function() %s", call_text),
               "for (i in 1:50) f()", # compiles and warms both sides alike
               sprintf("for (i in seq_len(%dL)) f()", calls)), script)
  out <- suppressWarnings(system2("R", c("-d", shQuote("valgrind --tool=callgrind --callgrind-out-file=/dev/null"),
                                         "--vanilla", "--slave", "-f", script),
                                  stdout = TRUE, stderr = TRUE))
  line <- grep("Collected :", out, value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(sub(".*Collected : *", "", line[[length(line)]]))
}

if (nzchar(Sys.which("valgrind")) && !identical(Sys.getenv("WRAPPER_INSTRUCTIONS"), "no")) {
  calls <- 2000L
  pairs <- list(
    "one paragraph, default extensions" =
      c("render_markdown(tiny)",
        ".Call(render_routine, tiny, 1L, FALSE, FALSE, FALSE, FALSE, FALSE, 0L, defaults, FALSE, 0L, NULL, 0L, FALSE)"),
    "one paragraph, extensions = TRUE" =
      c("render_markdown(tiny, extensions = TRUE)",
        ".Call(render_routine, tiny, 1L, FALSE, FALSE, FALSE, FALSE, FALSE, 0L, every, FALSE, 0L, NULL, 0L, FALSE)"),
    "one paragraph, latex, footnotes" =
      c("render_markdown(tiny, 'latex', footnotes = TRUE)",
        ".Call(render_routine, tiny, 6L, FALSE, FALSE, FALSE, FALSE, TRUE, 0L, defaults, FALSE, 0L, NULL, 0L, FALSE)"))
  # The loop alone, with a call that does nothing.
  base <- count_instructions("NULL", calls)
  for (label in names(pairs)) {
    per_call <- (vapply(pairs[[label]], count_instructions, numeric(1), calls = calls) - base) / calls
    cat(sprintf("%-44s  function %8.0f instr   .Call %8.0f instr   added %7.0f (%5.1f%%)\n",
                label, per_call[[1]], per_call[[2]], per_call[[1]] - per_call[[2]],
                100 * (per_call[[1]] / per_call[[2]] - 1)))
  }
}
