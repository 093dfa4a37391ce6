prose_lines <- function(text, file = NULL) {
  .Call(R_prose_lines, markdown_lines(text, file))
}

is_prose_line <- function(text, file = NULL) {
  lines <- markdown_lines(text, file)
  mask <- logical(length(lines))
  mask[.Call(R_prose_lines, lines)] <- TRUE
  mask
}
