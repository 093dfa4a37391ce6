# What knitting adds beyond the code's own time.
#   Rscript bench/knit-speed.R [--lib DIR] [--chunks N] [--figures N]
# 1. A document of N chunks of `x <- x + 1` woven by weave_markdown(), against
#    the same code run by eval() and the Markdown rendered alone: the
#    difference, per chunk and for the whole document.
# 2. A document of M chunks that each draw plot(1:10), against drawing the same
#    plots into PNG files of the same size directly: the difference per figure.
# 3. R CMD build of the sample package (tests/testthat/fixtures/vignette-package),
#    which builds its two vignettes.
# Each side is checked to have done the same work (the same value of x, the
# same number of figure files).
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(paste0("--", name), args)
  if (is.na(at) || at == length(args)) default else args[[at + 1L]]
}
lib <- option("lib", NULL)
chunks <- as.integer(option("chunks", "500"))
figures <- as.integer(option("figures", "50"))
library(scrivlet, lib.loc = lib)
script_dir <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  if (is.na(file)) "bench" else dirname(normalizePath(file))
})

folder <- tempfile("knit-speed-")
dir.create(folder)
on.exit(unlink(folder, recursive = TRUE))
best <- function(f, times = 3L) min(vapply(seq_len(times), function(i) system.time(f())[["elapsed"]], 0))

# 1. Chunks.
lines <- c("```{r}", "x <- 0", "```", unlist(lapply(seq_len(chunks), function(i)
  c("", sprintf("Chunk %d.", i), "", "```{r}", "x <- x + 1", "```"))), "", "`r x`")
input <- file.path(folder, "chunks.Rmd")
writeLines(lines, input)
woven <- NULL
knit_time <- best(function() woven <<- weave_markdown(input))
stopifnot(grepl(paste0("\n", chunks, "\n"), woven, fixed = TRUE))
code_env <- new.env()
code_time <- best(function() {
  eval(quote(x <- 0), code_env)
  for (i in seq_len(chunks)) eval(parse(text = "x <- x + 1"), code_env)
})
stopifnot(identical(code_env$x, as.numeric(chunks)))
render_time <- best(function() render_markdown(woven))
added <- knit_time - code_time
cat(sprintf(paste("%d chunks: woven in %.3f s; the code alone %.3f s; so knitting adds %.3f s",
                  "(%.2f ms a chunk); rendering the woven Markdown %.3f s more\n"),
            chunks, knit_time, code_time, added, 1000 * added / chunks, render_time))

# 2. Figures.
lines <- unlist(lapply(seq_len(figures), function(i)
  c(sprintf("```{r f%d, fig.width = 7, fig.height = 5}", i), "plot(1:10)", "```", "")))
input <- file.path(folder, "figures.Rmd")
writeLines(lines, input)
output <- file.path(folder, "figures.html")
figure_time <- best(function() render_file(input, output))
made <- length(list.files(file.path(folder, "figures_files", "figure-html")))
stopifnot(made == figures)
direct <- file.path(folder, "direct")
dir.create(direct)
draw_time <- best(function() {
  for (i in seq_len(figures)) {
    grDevices::png(file.path(direct, sprintf("f%d.png", i)), width = 7, height = 5,
                   units = "in", res = 72)
    plot(1:10)
    grDevices::dev.off()
  }
})
stopifnot(length(list.files(direct)) == figures)
cat(sprintf(paste("%d figures: rendered in %.3f s; drawing them into PNG files directly %.3f s;",
                  "so capture adds %.1f ms a figure (chunk and page included)\n"),
            figures, figure_time, draw_time, 1000 * (figure_time - draw_time) / figures))

# 3. The sample package's vignettes.
package <- file.path(dirname(script_dir), "tests", "testthat", "fixtures", "vignette-package")
if (dir.exists(package) && nzchar(Sys.which("pdflatex"))) {
  build <- file.path(folder, "build")
  dir.create(build)
  file.copy(package, build, recursive = TRUE)
  source <- file.path(build, "knitsample")
  file.rename(file.path(build, "vignette-package"), source)
  library_path <- dirname(find.package("scrivlet"))
  env <- paste0("R_LIBS=", paste(c(library_path, .libPaths()), collapse = ":"))
  old <- setwd(build)
  build_time <- system.time(system2(file.path(R.home("bin"), "R"),
                                    c("CMD", "build", shQuote(source)), env = env,
                                    stdout = FALSE, stderr = FALSE))[["elapsed"]]
  setwd(old)
  stopifnot(file.exists(file.path(build, "knitsample_0.1.0.tar.gz")))
  cat(sprintf("R CMD build of the sample package (an HTML and a PDF vignette): %.2f s\n",
              build_time))
}
