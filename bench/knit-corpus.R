# Installed vignettes built from source: each doc/NAME.Rmd that ships beside
# the page its authors built (doc/NAME.html) is run with
#   render_file(src, "NAME.html", standalone = TRUE)
# in a fresh R process and a scratch folder, and compared with the shipped page:
#   built    the render finished without error
#   recall   of the text lines of the shipped page's <pre> blocks (code and
#            output), the share found among the built page's <pre> lines
#   figures  <img> elements of the built page's body against the shipped one's
#   hidden   source lines of the built page's R code blocks that the shipped
#            page does not show anywhere (a chunk shown that should be hidden)
#
#   Rscript bench/knit-corpus.R [--lib DIR] [--out DIR] [--cores N] [--only REGEX]
#
# Writes OUT/knit-corpus.csv, one row a vignette, and prints the summary.
suppressPackageStartupMessages({
  library(parallel)
  library(xml2)
})

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(paste0("--", name), args)
  if (is.na(at) || at == length(args)) default else args[[at + 1L]]
}
lib <- option("lib", NULL)
out <- option("out", file.path(tempdir(), "knit-corpus"))
cores <- as.integer(option("cores", "3"))
only <- option("only", "")
dir.create(out, showWarnings = FALSE, recursive = TRUE)

roots <- unique(c(.libPaths(), "/usr/lib/R/site-library", "/usr/lib/R/library"))
sources <- unlist(lapply(roots, function(r)
  Sys.glob(file.path(r, "*", "doc", "*.[Rr]md"))))
sources <- sources[file.exists(sub("\\.[Rr]md$", ".html", sources))]
sources <- unique(sources[!duplicated(basename(dirname(dirname(sources))), fromLast = FALSE) |
                           TRUE])
if (nzchar(only)) sources <- sources[grepl(only, sources)]

pre_lines <- function(page) {
  if (is.null(page)) return(character())
  pres <- xml_find_all(page, "//pre")
  lines <- unlist(lapply(xml_text(pres), function(t) strsplit(t, "\n", fixed = TRUE)[[1L]]))
  lines <- trimws(lines)
  lines[nzchar(lines)]
}

body_images <- function(page) {
  if (is.null(page)) return(0L)
  length(xml_find_all(page, "//body//img"))
}

read_page <- function(path) {
  if (!file.exists(path)) return(NULL)
  tryCatch(read_html(path, encoding = "UTF-8"), error = function(e) NULL)
}

# The packages that a document loads (library(), require(),
# requireNamespace()) or whose output format its front matter names, and
# that are not installed; knitr is not needed, nor rmarkdown for its
# output formats (a document that loads rmarkdown itself needs it).
absent_packages <- function(src) {
  lines <- readLines(src, warn = FALSE)
  text <- paste(lines, collapse = "\n")
  named <- sub(".*\\(\\s*[\"']?", "", regmatches(text, gregexpr(
    "(library|require|requireNamespace)\\(\\s*[\"']?[A-Za-z][A-Za-z0-9.]*", text))[[1L]])
  ends <- which(grepl("^---\\s*$", lines))
  if (length(ends) >= 2L && ends[[1L]] == 1L) {
    front <- paste(lines[seq_len(ends[[2L]])], collapse = "\n")
    named <- c(named, setdiff(sub("::$", "", regmatches(front, gregexpr(
      "[A-Za-z][A-Za-z0-9.]*::", front))[[1L]]), "rmarkdown"))
  }
  named <- setdiff(unique(named), "knitr")
  paste(named[!nzchar(vapply(named, function(p) system.file(package = p), ""))], collapse = " ")
}

build_one <- function(src) {
  package <- basename(dirname(dirname(src)))
  name <- sub("\\.[Rr]md$", "", basename(src))
  folder <- file.path(out, paste0(package, "-", name))
  unlink(folder, recursive = TRUE)
  dir.create(folder)
  # The vignette's folder is copied, so that the files it reads are found.
  file.copy(list.files(dirname(src), full.names = TRUE), folder, recursive = TRUE)
  unlink(file.path(folder, paste0(name, ".html")))
  input <- file.path(folder, basename(src))
  output <- file.path(folder, paste0(name, ".html"))
  script <- sprintf(paste(
    # The package is loaded, not attached, as a vignette engine's is.
    "loadNamespace(\"scrivlet\"%s)",
    # The vignette has this R process to itself, as in a vignette build: its
    # chunks run in the global environment, as knitr runs them.
    "options(scrivlet.global_env = TRUE)",
    "r <- tryCatch({ scrivlet::render_file(%s, %s, standalone = TRUE); 'ok' },",
    "  error = function(e) paste('error:', conditionMessage(e)))",
    "cat(r, file = %s)", sep = "\n"),
    if (is.null(lib)) "" else sprintf(", lib.loc = %s", deparse(lib)),
    deparse(input), deparse(output), deparse(file.path(folder, "status.txt")))
  writeLines(script, file.path(folder, "build.R"))
  started <- Sys.time()
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(file.path(folder, "build.R"))),
          stdout = file.path(folder, "log.txt"), stderr = file.path(folder, "log.txt"),
          timeout = 300)
  seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  status <- if (file.exists(file.path(folder, "status.txt")))
    paste(readLines(file.path(folder, "status.txt"), warn = FALSE), collapse = " ") else
      "error: the R process ended without a result"
  shipped <- read_page(sub("\\.[Rr]md$", ".html", src))
  built <- if (status == "ok") read_page(output)
  want <- pre_lines(shipped)
  have <- pre_lines(built)
  recall <- if (!length(want)) NA else mean(want %in% have)
  # Source lines (R code blocks) of the built page that the shipped page
  # shows nowhere: a chunk shown that its authors hid.
  code <- if (!is.null(built))
    xml_text(xml_find_all(built, "//pre/code[contains(@class, 'language-r')]")) else character()
  code <- trimws(unlist(strsplit(code, "\n", fixed = TRUE)))
  code <- code[nzchar(code) & !grepl("^(#|##|#>)( |$)", code)]
  shipped_text <- trimws(unlist(strsplit(xml_text(xml_find_all(shipped, "//body")), "\n",
                                         fixed = TRUE)))
  extra <- setdiff(code, c(shipped_text, want))
  data.frame(package = package, vignette = name, built = status == "ok", status = status,
             seconds = round(seconds, 2), shipped_lines = length(want), recall = recall,
             shipped_figures = body_images(shipped), figures = body_images(built),
             extra_lines = length(extra), extra_example = if (length(extra)) extra[[1L]] else "",
             absent = absent_packages(src),
             stringsAsFactors = FALSE)
}

rows <- mclapply(sources, function(s) tryCatch(build_one(s), error = function(e)
  data.frame(package = basename(dirname(dirname(s))), vignette = basename(s), built = FALSE,
             status = paste("bench error:", conditionMessage(e)), seconds = NA,
             shipped_lines = NA, recall = NA, shipped_figures = NA, figures = NA,
             extra_lines = NA, extra_example = "", absent = "")), mc.cores = cores)
table <- do.call(rbind, rows)

# Why a vignette did not build, from R's message.
missing_package <- paste0("there is no package called|Package '[^']+' is needed|",
                          "The package `[^`]+` is required|package [A-Za-z0-9.]+ required")
table$reason <- ifelse(table$built, "",
  ifelse(grepl(missing_package, table$status) |
           grepl("could not find function", table$status) & nzchar(table$absent),
         "needs a package that is not installed",
  ifelse(grepl("Could not resolve host|cannot open the connection to 'https?:", table$status),
         "reads from the network",
  ifelse(grepl("cannot open the connection|cannot find the file|No root directory found|cannot open file|the child document .* does not exist",
               table$status), "reads a file of the package's source tree, not installed",
  ifelse(grepl("knitr::[a-z_]+\\(\\) is not available", table$status), "calls a knitr function outside the shim",
         "other")))))
eligible <- table$reason != "needs a package that is not installed"
write.csv(table, file.path(out, "knit-corpus.csv"), row.names = FALSE)
recall <- table$recall[table$built & !is.na(table$recall)]
cat(sprintf("vignettes: %d (shipped beside their pages)\n", nrow(table)))
cat(sprintf("built without error: %d (%.0f%%)\n", sum(table$built), 100 * mean(table$built)))
cat(sprintf("built without error, of the %d whose packages are all installed: %d (%.0f%%)\n",
            sum(eligible), sum(table$built[eligible]), 100 * mean(table$built[eligible])))
at_hand <- !table$reason %in% c("needs a package that is not installed", "reads from the network",
                                "reads a file of the package's source tree, not installed")
cat(sprintf("built without error, of the %d whose packages, files and network are at hand: %d (%.0f%%)\n",
            sum(at_hand), sum(table$built[at_hand]), 100 * mean(table$built[at_hand])))
for (r in setdiff(unique(table$reason), "")) cat(sprintf("  not built, %s: %d\n", r, sum(table$reason == r)))
cat(sprintf("median recall of <pre> lines: %.3f; above 0.9: %.0f%% of %d\n", median(recall),
            100 * mean(recall > 0.9), length(recall)))
# Documents whose packages are all installed: those that name none missing
# here (a vignette often skips its code when a package it suggests is absent).
complete <- table$built & !is.na(table$recall) & !nzchar(table$absent)
cat(sprintf(paste("  of the %d built documents that name no package missing here: median %.3f;",
                  "above 0.9: %.0f%%\n"), sum(complete), median(table$recall[complete]),
            100 * mean(table$recall[complete] > 0.9)))
cat(sprintf("figures: %d built / %d shipped (%.0f%%)\n", sum(table$figures[table$built]),
            sum(table$shipped_figures[table$built]),
            100 * sum(pmin(table$figures, table$shipped_figures)[table$built]) /
              max(1, sum(table$shipped_figures[table$built]))))
whole <- table$built & !nzchar(table$absent)
cat(sprintf("  of the built documents that name no package missing here: %d / %d (%.0f%%)\n",
            sum(table$figures[whole]), sum(table$shipped_figures[whole]),
            100 * sum(pmin(table$figures, table$shipped_figures)[whole]) /
              max(1, sum(table$shipped_figures[whole]))))
cat(sprintf("documents with code lines the shipped page does not show: %d\n",
            sum(table$extra_lines[table$built] > 0)))
cat("\nPer vignette:\n")
show <- table[, c("package", "vignette", "built", "recall", "shipped_figures", "figures",
                  "extra_lines", "seconds")]
show$recall <- round(show$recall, 3)
print(show, row.names = FALSE)
failed <- table[!table$built, c("package", "vignette", "status", "reason", "absent")]
if (nrow(failed)) {
  cat("\nNot built:\n")
  for (i in seq_len(nrow(failed)))
    cat(sprintf("  %s/%s [%s%s]: %s\n", failed$package[[i]], failed$vignette[[i]],
                failed$reason[[i]], if (nzchar(failed$absent[[i]]))
                  paste0("; not installed: ", failed$absent[[i]]) else "",
                substr(failed$status[[i]], 1L, 200L)))
}
