# What a document read from `file` puts in its HTML head or its LaTeX
# preamble, joined: the files that R Markdown's and bookdown's `includes:
# in_header:` name (under an output format of the front matter or of the
# _output.yml beside the document) and Quarto's `include-in-header:` (at the
# top of the front matter or of the _quarto.yml beside it, or under one of
# their formats), files or text. A chapter in a folder of its own takes its
# project's settings too: the _quarto.yml of a folder above (a Quarto
# project), or the _output.yml and index.Rmd front matter beside a
# _bookdown.yml above; the files they name are found from their folder, and
# their `header-includes` count as text. Books define the macros of their
# formulas there, for MathJax or LaTeX; the MathML converter reads only the
# definitions in it. A name that is not a readable file of at most a
# megabyte is passed over.
math_preamble <- function(file, text) {
  dir <- dirname(file)
  configs <- list()
  if (startsWith(text, "---") && grepl("in_header|include-in-header", text)) {
    lines <- strsplit(substr(text, 1L, 262144L), "\r\n|\r|\n", perl = TRUE)[[1L]]
    end <- front_matter_end(lines)
    if (end > 0L) configs <- list(list(values = front_matter_values(lines[seq_len(end)]),
                                       folder = dir, own = TRUE))
  }
  configs <- c(configs, project_configs(dir))
  inline <- character()
  files <- character()
  for (config in configs) {
    values <- config$values
    formats <- c(if (is.list(values$output)) values$output, if (is.list(values$format)) values$format)
    entries <- unlist(c(list(values[["include-in-header"]]), lapply(formats, function(format)
      if (is.list(format)) list(format[["include-in-header"]],
                                if (is.list(format$includes)) format$includes$in_header))),
      recursive = TRUE)
    # A Quarto entry may be list(text = ...) or list(file = ...).
    named <- names(entries)
    is_text <- if (is.null(named)) logical(length(entries)) else grepl("(^|\\.)text$", named)
    if (!isTRUE(config$own)) inline <- c(inline, unlist(values[["header-includes"]]))
    inline <- c(inline, entries[is_text])
    paths <- entries[!is_text]
    paths <- paths[is.character(paths) & !is.na(paths) & nzchar(paths)]
    files <- c(files, file.path(config$folder, paths))
  }
  texts <- c(as.character(inline), vapply(unique(files), function(path) {
    size <- file.size(path)
    if (is.na(size) || size > 1e6 || dir.exists(path)) return("")
    tryCatch(readChar(path, size, useBytes = TRUE), error = function(e) "")
  }, ""))
  texts <- texts[is.character(texts) & !is.na(texts) & grepl("\\", texts, fixed = TRUE)]
  if (length(texts)) paste(texts, collapse = "\n") else NULL
}

# The settings files of the project that holds the folder dir: the
# _output.yml and _quarto.yml beside the document, and, when dir holds no
# project file of its own, those of the nearest of the three folders above
# that does (_quarto.yml for Quarto; _bookdown.yml for bookdown, whose
# settings are its _output.yml and its index.Rmd's front matter). Each is
# list(values, folder); own marks the document's own folder's, whose
# front matter the native render reads itself.
project_configs <- function(dir) {
  configs <- list()
  folder <- dir
  for (level in 0:3) {
    quarto <- file.path(folder, c("_quarto.yml", "_quarto.yaml"))
    bookdown <- file.exists(file.path(folder, "_bookdown.yml"))
    root <- any(file.exists(quarto)) || bookdown
    if (level == 0L || root) {
      for (name in c("_output.yml", "_output.yaml", "_quarto.yml", "_quarto.yaml")) {
        values <- settings_file(file.path(folder, name))
        if (is.list(values))
          configs <- c(configs, list(list(values = if (startsWith(name, "_output"))
            list(output = values) else values, folder = folder)))
      }
      if (bookdown && level > 0L) {
        index <- file.path(folder, c("index.Rmd", "index.rmd"))
        index <- index[file.exists(index)]
        if (length(index) && isTRUE(file.size(index[[1L]]) <= 1e6)) {
          lines <- readLines(index[[1L]], n = 5000L, warn = FALSE, encoding = "UTF-8")
          end <- front_matter_end(lines)
          if (end > 0L)
            configs <- c(configs, list(list(values = front_matter_values(lines[seq_len(end)]),
                                            folder = folder)))
        }
      }
    }
    if (root) break
    parent <- dirname(folder)
    if (parent == folder) break
    folder <- parent
  }
  configs
}

settings_file <- function(path) {
  if (!file.exists(path) || !isTRUE(file.size(path) <= 262144)) return(NULL)
  tryCatch(suppressWarnings(yaml::read_yaml(path, eval.expr = FALSE)), error = function(e) NULL)
}

# The file that render_file() renders through a text of its own (a document
# it has run, or its R Markdown rewritten), whose head's files MathML reads
# as render_markdown(file = ) does; NULL otherwise.
preamble_context <- new.env(parent = emptyenv())
preamble_context$file <- NULL
