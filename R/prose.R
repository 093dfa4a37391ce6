prose_lines <- function(text, file = NULL) {
  .Call(R_prose_lines, markdown_lines(text, file))
}

is_prose_line <- function(text, file = NULL) {
  lines <- markdown_lines(text, file)
  mask <- logical(length(lines))
  mask[.Call(R_prose_lines, lines)] <- TRUE
  mask
}

# The document as UTF-8 lines, one element per element of `text` or per line
# of the file; unlike markdown_input(), the elements stay apart.
markdown_lines <- function(text, file) {
  if (!is.null(file)) {
    if (!missing(text))
      stop("Give either 'text' or 'file', not both.", call. = FALSE)
    if (!is.character(file) || length(file) != 1L || is.na(file))
      stop("'file' must be a single file name.", call. = FALSE)
    if (!file.exists(file))
      stop(sprintf("File '%s' does not exist.", file), call. = FALSE)
    return(enc2utf8(readLines(file, encoding = "UTF-8", warn = FALSE)))
  }
  if (missing(text))
    stop("Give the Markdown as 'text' or as 'file'.", call. = FALSE)
  if (!is.character(text))
    stop("'text' must be a character vector.", call. = FALSE)
  if (anyNA(text))
    stop("'text' must not contain NA.", call. = FALSE)
  enc2utf8(text)
}
