# The files that a document read from `file` names for its HTML head or its
# LaTeX preamble (R Markdown's and bookdown's `includes: in_header:`, under
# an output format of its front matter or of the _output.yml beside it),
# joined: books define the macros of their formulas there, for MathJax or
# LaTeX. The MathML converter reads only the definitions in it. A name that
# is not a readable file of at most a megabyte is passed over.
math_preamble <- function(file, text) {
  dir <- dirname(file)
  formats <- list()
  if (startsWith(text, "---") && grepl("in_header", text, fixed = TRUE)) {
    lines <- strsplit(substr(text, 1L, 262144L), "\r\n|\r|\n", perl = TRUE)[[1L]]
    end <- front_matter_end(lines)
    if (end > 0L) {
      output <- front_matter_values(lines[seq_len(end)])[["output"]]
      if (is.list(output)) formats <- output
    }
  }
  for (name in c("_output.yml", "_output.yaml")) {
    path <- file.path(dir, name)
    if (file.exists(path) && isTRUE(file.size(path) <= 262144)) {
      output <- tryCatch(suppressWarnings(yaml::read_yaml(path, eval.expr = FALSE)),
                         error = function(e) NULL)
      if (is.list(output)) formats <- c(formats, output)
    }
  }
  headers <- unlist(lapply(formats, function(format)
    if (is.list(format) && is.list(format$includes) && is.character(format$includes$in_header))
      format$includes$in_header), use.names = FALSE)
  headers <- unique(file.path(dir, headers[!is.na(headers) & nzchar(headers)]))
  texts <- vapply(headers, function(path) {
    size <- file.size(path)
    if (is.na(size) || size > 1e6 || dir.exists(path)) return("")
    tryCatch(readChar(path, size, useBytes = TRUE), error = function(e) "")
  }, "")
  texts <- texts[nzchar(texts) & grepl("\\", texts, fixed = TRUE)]
  if (length(texts)) paste(texts, collapse = "\n") else NULL
}
