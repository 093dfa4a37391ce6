# The R side of bench/speed.R's instruction counts, run under callgrind with
# collection toggled on the package's .Call routines and a dump after each:
#
#   R -d "valgrind --tool=callgrind --collect-atstart=no
#         --toggle-collect=R_render_markdown --dump-after=R_render_markdown ..."
#     --vanilla --slave -f bench/instructions.R --args LIB PLAN
#
# PLAN is a tab-separated file with the columns routine, extensions (none or
# names joined by commas), footnotes (0 or 1) and file. Each line's .Call is
# made twice, after a collection; bench/speed.R reads the second call's dump.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (nzchar(args[[1]])) args[[1]] else NULL
suppressPackageStartupMessages(library(scrivlet, lib.loc = lib))
script <- commandArgs()[match("-f", commandArgs()) + 1L]
source(file.path(dirname(normalizePath(script)), "calls.R"))
plan <- utils::read.delim(args[[2]], colClasses = "character")

for (i in seq_len(nrow(plan))) {
  text <- read_text(plan$file[[i]])
  call <- routine_calls(plan$routine[[i]], text, extension_names_of(plan$extensions[[i]]),
                        plan$footnotes[[i]] == "1", document_lines(text))$call
  for (k in 1:2) {
    invisible(gc())
    eval(call)
  }
}
