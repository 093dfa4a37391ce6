parse_markdown <- function(text, extensions = default_extensions, footnotes = FALSE,
                           smart = FALSE, hardbreaks = FALSE, normalize = FALSE,
                           file = NULL, encoding = "UTF-8") {
  text <- markdown_input(text, file, encoding)
  extensions <- extension_names(extensions)
  .Call(R_parse_markdown, text, flag(hardbreaks, "hardbreaks"), flag(smart, "smart"),
        flag(normalize, "normalize"), flag(footnotes, "footnotes"), extensions)
}
