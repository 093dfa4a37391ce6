# Runs pdflatex twice on a document in a folder of its own, beside a copy of
# the sample's image and the files named in `files` (name = path). Returns
# the error lines of either run (NULL when there are none) and the lines of
# the second run's log.
pdflatex_twice <- function(document, files = character()) {
  folder <- tempfile("latex-")
  dir.create(folder)
  old <- setwd(folder)
  on.exit({ setwd(old); unlink(folder, recursive = TRUE) })
  file.copy(system.file("examples", "plot.png", package = "scrivlet"), folder)
  for (name in names(files)) file.copy(files[[name]], file.path(folder, name))
  writeBin(charToRaw(enc2utf8(document)), "doc.tex")
  errors <- NULL
  for (run in 1:2) {
    status <- system2("pdflatex", c("-interaction=nonstopmode", "-halt-on-error",
                                    "-no-shell-escape", "doc.tex"), stdout = FALSE, stderr = FALSE)
    log <- if (file.exists("doc.log")) readLines("doc.log", warn = FALSE) else "no log"
    if (status != 0L || !file.exists("doc.pdf")) {
      errors <- paste(c(sprintf("run %d, status %d", run, status),
                        grep("^!|^l\\.[0-9]", log, value = TRUE)), collapse = "\n")
      break
    }
  }
  list(errors = errors, log = log)
}

# The log's complaints about lines wider than the text.
overfull_lines <- function(log) grep("^Overfull \\\\hbox", log, value = TRUE)
