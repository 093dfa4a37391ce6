# What a document read from `file` puts in its HTML head or its LaTeX
# preamble, joined: the files that R Markdown's and bookdown's `includes:
# in_header:` name (under an output format of the front matter or of the
# _output.yml beside the document) and Quarto's `include-in-header:` (at the
# top of the front matter or of the _quarto.yml beside it, or under one of
# their formats), files or text. Books define the macros of their formulas
# there, for MathJax or LaTeX; the MathML converter reads only the
# definitions in it. A name that is not a readable file of at most a
# megabyte is passed over.
math_preamble <- function(file, text) {
  dir <- dirname(file)
  configs <- list()
  if (startsWith(text, "---") && grepl("in_header|include-in-header", text)) {
    lines <- strsplit(substr(text, 1L, 262144L), "\r\n|\r|\n", perl = TRUE)[[1L]]
    end <- front_matter_end(lines)
    if (end > 0L) configs <- list(front_matter_values(lines[seq_len(end)]))
  }
  for (name in c("_output.yml", "_output.yaml", "_quarto.yml", "_quarto.yaml")) {
    path <- file.path(dir, name)
    if (file.exists(path) && isTRUE(file.size(path) <= 262144)) {
      values <- tryCatch(suppressWarnings(yaml::read_yaml(path, eval.expr = FALSE)),
                         error = function(e) NULL)
      if (is.list(values))
        configs <- c(configs, list(if (startsWith(name, "_output")) list(output = values) else values))
    }
  }
  entries <- list()
  for (config in configs) {
    formats <- c(if (is.list(config$output)) config$output, if (is.list(config$format)) config$format)
    entries <- c(entries, list(config[["include-in-header"]]), lapply(formats, function(format)
      if (is.list(format)) list(format[["include-in-header"]],
                                if (is.list(format$includes)) format$includes$in_header)))
  }
  entries <- unlist(entries, recursive = TRUE)
  # A Quarto entry may be list(text = ...) or list(file = ...).
  named <- names(entries)
  inline <- if (is.null(named)) character() else entries[grepl("(^|\\.)text$", named)]
  files <- if (is.null(named)) entries else entries[!grepl("(^|\\.)text$", named)]
  files <- unique(file.path(dir, files[is.character(files) & !is.na(files) & nzchar(files)]))
  texts <- c(as.character(inline), vapply(files, function(path) {
    size <- file.size(path)
    if (is.na(size) || size > 1e6 || dir.exists(path)) return("")
    tryCatch(readChar(path, size, useBytes = TRUE), error = function(e) "")
  }, ""))
  texts <- texts[!is.na(texts) & grepl("\\", texts, fixed = TRUE)]
  if (length(texts)) paste(texts, collapse = "\n") else NULL
}
