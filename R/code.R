code_elements <- function(text, extensions = default_extensions, footnotes = FALSE,
                          smart = FALSE, hardbreaks = FALSE, normalize = FALSE,
                          file = NULL) {
  text <- markdown_input(text, file)
  extensions <- extension_names(extensions)
  columns <- .Call(R_code_tokens, text, flag(hardbreaks, "hardbreaks"), flag(smart, "smart"),
                   flag(normalize, "normalize"), flag(footnotes, "footnotes"), extensions)
  as.data.frame(columns, stringsAsFactors = FALSE)
}
