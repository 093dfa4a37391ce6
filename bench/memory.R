# Peak resident memory of one routine call in a fresh process, for
# bench/speed.R:
#
#   Rscript bench/memory.R ROUTINE FILE
#
# ROUTINE is html, latex, tree, code or prose (all twelve extensions and
# footnotes, except prose, which takes none), or baseline / prose-baseline:
# the package loaded and the document read (as lines for prose), nothing
# else. Prints the process's VmHWM in kB.
suppressPackageStartupMessages(library(scrivlet))
args <- commandArgs(trailingOnly = TRUE)
routine <- args[[1]]
path <- args[[2]]
ns <- asNamespace("scrivlet")
text <- readChar(path, file.info(path)$size, useBytes = TRUE)
Encoding(text) <- "UTF-8"
if (startsWith(routine, "prose")) {
  text <- strsplit(text, "\n", fixed = TRUE)[[1]]
  invisible(gc())
}
ext <- .Call(ns$R_list_extensions)
result <- switch(routine,
  baseline = , "prose-baseline" = NULL,
  html = .Call(ns$R_render_markdown, text, 1L, FALSE, FALSE, FALSE, FALSE, TRUE, 0L, ext, FALSE, 0L, NULL),
  latex = .Call(ns$R_render_markdown, text, 6L, FALSE, FALSE, FALSE, FALSE, TRUE, 0L, ext, FALSE, 0L, NULL),
  tree = .Call(ns$R_parse_markdown, text, FALSE, FALSE, FALSE, TRUE, NULL, ext),
  code = .Call(ns$R_code_tokens, text, FALSE, FALSE, FALSE, TRUE, ext),
  prose = .Call(ns$R_prose_lines, text),
  stop("unknown routine ", routine))
status <- readLines("/proc/self/status")
cat(sub("^VmHWM:[[:space:]]*([0-9]+).*", "\\1", grep("^VmHWM:", status, value = TRUE)), "\n")
