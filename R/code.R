code_elements <- function(text, extensions = default_extensions, footnotes = FALSE,
                          smart = FALSE, hardbreaks = FALSE, normalize = FALSE,
                          file = NULL, encoding = "UTF-8") {
  text <- markdown_input(text, file, encoding)
  extensions <- extension_names(extensions)
  columns <- .Call(R_code_tokens, text, flag(hardbreaks, "hardbreaks"), flag(smart, "smart"),
                   flag(normalize, "normalize"), flag(footnotes, "footnotes"), extensions)
  # The columns are equally long and their names syntactic, so they make a
  # data frame as they are, without the cost of as.data.frame().
  structure(columns, class = "data.frame", row.names = .set_row_names(length(columns[[1L]])))
}
