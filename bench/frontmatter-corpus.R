# The front matter of the R books and the installed vignettes, as the
# package reads it and as R's yaml package reads it: every block's values
# must be identical() on both sides. Prints how many blocks each side read,
# how many the package read without R's reader, and each block that differs.
#
#   Rscript bench/frontmatter-corpus.R [LIBRARY] [SAVE.rds]
#
# SAVE.rds, when given, keeps the package's "frontmatter" attribute of every
# file, so that two builds can be compared with identical().
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L && nzchar(args[[1]])) .libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(scrivlet))
files <- c(list.files("/work/shared/corpus/books", pattern = "[.]Rmd$", recursive = TRUE,
                      full.names = TRUE),
           Sys.glob("/usr/lib/R/site-library/*/doc/*.Rmd"))

yaml_values <- function(yaml) {
  values <- tryCatch(suppressWarnings(yaml::yaml.load(yaml, eval.expr = FALSE)),
                     error = function(e) e)
  if (inherits(values, "error")) return(NULL)
  if (is.null(values) || identical(values, list())) values <- structure(list(), names = character())
  if (!is.list(values) || is.null(names(values))) return(NULL)
  values
}

reads <- 0L
trace("frontmatter_metadata", quote(reads <<- reads + 1L), where = asNamespace("scrivlet"),
      print = FALSE)
kept <- list()
blocks <- native <- differ <- 0L
for (file in files) {
  text <- readChar(file, file.size(file), useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  before <- reads
  got <- suppressWarnings(attr(render_markdown(text), "frontmatter"))
  kept[[file]] <- got
  if (is.null(got)) next
  blocks <- blocks + 1L
  if (reads == before) native <- native + 1L
  tree <- suppressWarnings(attr(parse_markdown(text), "frontmatter"))
  if (!identical(got$values, yaml_values(got$text)) || !identical(tree, got)) {
    differ <- differ + 1L
    cat("DIFFERS:", file, "\n")
  }
}
cat(sprintf("%d files, %d with front matter, %d read without R's reader, %d differ\n",
            length(files), blocks, native, differ))
if (length(args) >= 2L) saveRDS(kept, args[[2]])
