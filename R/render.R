output_formats <- c(html = 1L, xml = 2L, man = 3L, commonmark = 4L, text = 5L, latex = 6L)

# Extensions attached when the caller names none.
default_extensions <- c("table", "strikethrough", "autolink", "tasklist")

render_markdown <- function(text, format = "html", extensions = default_extensions,
                            footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
                            normalize = FALSE, sourcepos = FALSE, width = 0L, file = NULL,
                            standalone = FALSE, safe = getOption("scrivlet.safe", FALSE)) {
  text <- markdown_input(text, file)
  code <- output_format_code(format)
  settings <- standalone_settings(standalone, format)
  extensions <- extension_names(extensions)
  body <- .Call(R_render_markdown, text, code,
                flag(sourcepos, "sourcepos"), flag(hardbreaks, "hardbreaks"),
                flag(smart, "smart"), flag(normalize, "normalize"),
                flag(footnotes, "footnotes"), line_width(width), extensions, flag(safe, "safe"))
  if (is.null(settings)) return(if (code == output_formats[["latex"]]) map_latex_characters(body) else body)
  standalone_document(body, format, extensions, settings, file, safe)
}

list_extensions <- function() {
  .Call(R_list_extensions)
}

engine_version <- function() {
  path <- system.file("engine-version", package = "scrivlet")
  if (!nzchar(path)) return(NA_character_)
  readLines(path, n = 1L, warn = FALSE)
}

# The document as one UTF-8 string: lines joined by line feeds, from `text`
# or from a file.
markdown_input <- function(text, file) {
  paste(markdown_lines(text, file), collapse = "\n")
}

# The document as UTF-8 lines, one element per element of `text` or per line
# of the file.
markdown_lines <- function(text, file) {
  if (!is.null(file)) {
    if (!missing(text))
      stop("Give either 'text' or 'file', not both.", call. = FALSE)
    if (!is.character(file) || length(file) != 1L || is.na(file))
      stop("'file' must be a single file name.", call. = FALSE)
    if (!file.exists(file))
      stop(sprintf("File '%s' does not exist.", file), call. = FALSE)
    # A full path, since readLines takes the name "stdin" for standard input.
    text <- readLines(normalizePath(file), encoding = "UTF-8", warn = FALSE)
  } else if (missing(text)) {
    stop("Give the Markdown as 'text' or as 'file'.", call. = FALSE)
  }
  if (!is.character(text))
    stop("'text' must be a character vector.", call. = FALSE)
  if (anyNA(text))
    stop("'text' must not contain NA.", call. = FALSE)
  enc2utf8(text)
}

output_format_code <- function(format) {
  if (!is.character(format) || length(format) != 1L || is.na(format) ||
      !format %in% names(output_formats))
    stop(sprintf("'format' must be one of %s.",
                 paste0('"', names(output_formats), '"', collapse = ", ")), call. = FALSE)
  output_formats[[format]]
}

# TRUE stands for every registered extension; NULL, FALSE and character(0)
# for none.
extension_names <- function(extensions) {
  known <- list_extensions()
  if (is.null(extensions) || identical(extensions, FALSE)) return(character())
  if (identical(extensions, TRUE)) return(known)
  if (!is.character(extensions))
    stop("'extensions' must be a character vector of extension names, TRUE or NULL.",
         call. = FALSE)
  unknown <- setdiff(extensions, known)
  if (length(unknown))
    stop(sprintf("Unknown extension %s; the extensions are %s.",
                 paste0('"', unknown, '"', collapse = ", "),
                 paste0('"', known, '"', collapse = ", ")), call. = FALSE)
  extensions
}

flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop(sprintf("'%s' must be TRUE or FALSE.", name), call. = FALSE)
  value
}

line_width <- function(width) {
  if (!is.numeric(width) || length(width) != 1L || is.na(width) || width < 0 ||
      width != trunc(width) || width > .Machine$integer.max)
    stop("'width' must be a whole number of at least 0.", call. = FALSE)
  as.integer(width)
}
