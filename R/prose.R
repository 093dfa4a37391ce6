prose_lines <- function(text, file = NULL, encoding = "UTF-8") {
  .Call(R_prose_lines, markdown_lines(text, file, encoding))
}

is_prose_line <- function(text, file = NULL, encoding = "UTF-8") {
  lines <- markdown_lines(text, file, encoding)
  mask <- logical(length(lines))
  mask[.Call(R_prose_lines, lines)] <- TRUE
  mask
}
