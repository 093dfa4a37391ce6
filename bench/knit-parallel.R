# render_files() with 1, 2, 4 and 8 workers on installed vignettes (each
# doc/NAME.Rmd beside its shipped page, whose packages are installed and
# which build), each document in a fresh R process.
#   Rscript bench/knit-parallel.R [--lib DIR] [--packages a,b,...]
# Checks that every run wrote the same pages (figures aside, whose bytes are
# the same too as the devices are).
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(paste0("--", name), args)
  if (is.na(at) || at == length(args)) default else args[[at + 1L]]
}
lib <- option("lib", NULL)
packages <- strsplit(option("packages", "vioplot,gridExtra,patchwork,magrittr,glue,withr,utf8"),
                     ",")[[1L]]
library(scrivlet, lib.loc = lib)
if (!is.null(lib)) Sys.setenv(R_LIBS = paste(c(lib, .libPaths()), collapse = ":"))
sources <- unlist(lapply(packages, function(p)
  Sys.glob(file.path("/usr/lib/R/site-library", p, "doc", "*.Rmd"))))
sources <- sources[file.exists(sub("\\.Rmd$", ".html", sources))]
work <- tempfile("knit-parallel-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE))
pages <- list()
for (workers in c(1L, 2L, 4L, 8L)) {
  folder <- file.path(work, workers)
  dir.create(folder)
  inputs <- vapply(sources, function(s) {
    target <- file.path(folder, paste0(basename(dirname(dirname(s))), "-", basename(s)))
    file.copy(s, target)
    target
  }, "")
  outputs <- sub("\\.Rmd$", ".html", inputs)
  time <- system.time(render_files(inputs, outputs, standalone = TRUE,
                                   workers = workers))[["elapsed"]]
  pages[[as.character(workers)]] <- vapply(outputs, function(o)
    paste(readLines(o, warn = FALSE), collapse = "\n"), "")
  if (workers == 1L) single <- time
  cat(sprintf("%d documents, %d worker%s: %.2f s (speed-up %.2f)\n", length(inputs), workers,
              if (workers > 1L) "s" else "", time, single / time))
}
same <- vapply(pages[-1L], function(p) identical(unname(p), unname(pages[[1L]])), logical(1))
cat(sprintf("pages the same in every run: %s\n", if (all(same)) "yes" else
  paste("no (", paste(names(same)[!same], collapse = ", "), "workers differ: random numbers or time stamps)")))
