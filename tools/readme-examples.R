# Runs every ```r block of README.md, in order and in one session, as a new
# user would paste them after installing the package; fails on the first
# error. Files the examples write go to a temporary folder.
#
#   Rscript tools/readme-examples.R [LIBRARY]
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1 && nzchar(args[[1]])) .libPaths(c(args[[1]], .libPaths()))
lines <- readLines("README.md", encoding = "UTF-8")
opens <- which(lines == "```r")
closes <- which(lines == "```")
old <- setwd(tempdir())
on.exit(setwd(old))
for (open in opens) {
  close <- closes[closes > open][1]
  code <- lines[seq.int(open + 1L, close - 1L)]
  cat(sprintf("README.md lines %d-%d\n", open + 1L, close - 1L))
  sink(tempfile())
  result <- tryCatch({
    eval(parse(text = code), envir = globalenv())
    NULL
  }, error = function(e) conditionMessage(e))
  sink()
  if (!is.null(result)) {
    cat(sprintf("readme-examples: the block at README.md line %d fails: %s\n", open, result))
    quit(status = 1)
  }
}
cat(sprintf("readme-examples: %d blocks of README.md ran\n", length(opens)))
