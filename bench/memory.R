# Peak memory of one rendering call in a fresh R process, for bench/speed.R:
#
#   Rscript bench/memory.R LIB SIDE FORMAT EXTENSIONS FOOTNOTES FILE
#
# LIB is the library to load scrivlet from ("" for R's own); SIDE is
# function (render_markdown()) or call (its .Call routine); FORMAT html or
# latex; EXTENSIONS none or names joined by commas; FOOTNOTES 0 or 1. The
# document is read and R's heap collected first; then the peak resident size
# is reset to the current one (Linux: /proc/self/clear_refs), the call made,
# and the script prints the resident size before the call and the peak
# after it, in kB.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (nzchar(args[[1]])) args[[1]] else NULL
suppressPackageStartupMessages(library(scrivlet, lib.loc = lib))
source(file.path(dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(),
                                                                  value = TRUE)[[1]]))),
                 "calls.R"))

status_kb <- function(field) {
  status <- readLines("/proc/self/status")
  as.numeric(sub("^[^:]*:[[:space:]]*([0-9]+).*", "\\1",
                 grep(paste0("^", field, ":"), status, value = TRUE)))
}

text <- read_text(args[[6]])
calls <- routine_calls(args[[3]], text, extension_names_of(args[[4]]), args[[5]] == "1")
call <- calls[[c("function" = "fun", call = "call")[[args[[2]]]]]]
invisible(gc())
before <- status_kb("VmRSS")
cat("5", file = "/proc/self/clear_refs")
result <- eval(call)
cat(before, status_kb("VmHWM"), "\n")
