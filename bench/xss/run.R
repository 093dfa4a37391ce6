# Renders the cross-site-scripting vectors of tests/testthat/helper-xss.R in
# each mode, loads them in headless Chromium (bench/xss/browse.js) and prints
# how many run script, by kind of vector and mode.
#
#   Rscript bench/xss/run.R [LIBRARY [FOLDER [MATHJAX]]]
#
# LIBRARY is searched first for scrivlet (a build without `safe` gets the
# default and tagfilter modes only); FOLDER receives the pages, index.tsv and
# results.tsv (default bench/work/xss); MATHJAX is the unpacked npm package
# mathjax@3.2.2 (`npm pack mathjax@3.2.2`, then untar), served in place of the
# CDN so that the math vectors run offline. Needs `npm install` in bench/xss.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1 && nzchar(args[[1]])) .libPaths(c(args[[1]], .libPaths()))
folder <- if (length(args) >= 2) args[[2]] else file.path("bench", "work", "xss")
mathjax <- if (length(args) >= 3) args[[3]] else ""
suppressPackageStartupMessages(library(scrivlet))
source(file.path("tests", "testthat", "helper-xss.R"))

has_safe <- "safe" %in% names(formals(render_markdown))
modes <- list(default = list(safe = FALSE, extensions = xss_extensions),
              tagfilter = list(safe = FALSE, extensions = c(xss_extensions, "tagfilter")))
if (has_safe) modes$safe <- list(safe = TRUE, extensions = xss_extensions)

unlink(folder, recursive = TRUE)
dir.create(folder, recursive = TRUE)
page <- function(html) {
  if (startsWith(html, "<!DOCTYPE")) return(html)
  paste0("<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>vector</title></head>\n",
         "<body>\n", html, "</body>\n</html>\n")
}
index <- NULL
for (mode in names(modes)) {
  for (i in seq_along(xss_vectors)) {
    vector <- xss_vectors[[i]]
    html <- xss_render(vector, modes[[mode]]$safe, modes[[mode]]$extensions)
    file <- sprintf("%s-%03d.html", mode, i)
    writeBin(charToRaw(enc2utf8(page(html))), file.path(folder, file))
    index <- rbind(index, data.frame(file = file, mode = mode, kind = vector$kind, vector = i))
  }
}
write.table(index, file.path(folder, "index.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)
status <- system2("node", c(file.path("bench", "xss", "browse.js"), shQuote(folder),
                            if (nzchar(mathjax)) shQuote(mathjax)))
if (status != 0) stop("the browser run failed")

results <- read.delim(file.path(folder, "results.tsv"), stringsAsFactors = FALSE)
results$fired <- results$fired == "yes"
cat(sprintf("scrivlet from %s, %d vectors\n", find.package("scrivlet"), length(xss_vectors)))
table <- with(results, tapply(fired, list(kind, mode), sum))
table <- rbind(table, all = colSums(table))
print(table)
cat("\nVectors that ran script:\n")
fired <- results[results$fired, ]
for (k in seq_len(nrow(fired))) {
  cat(sprintf("  %-9s %-9s %s\n", fired$mode[[k]], fired$kind[[k]],
              encodeString(xss_vectors[[fired$vector[[k]]]]$markdown)))
}
