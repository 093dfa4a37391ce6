# The codes that R_render_markdown takes (src/bridge/codes.h names the same
# numbers): the output format, and the bits that ask for the facts a page is
# built from (the body's, plus its images, plus its headings).
output_formats <- c(html = 1L, xml = 2L, man = 3L, commonmark = 4L, text = 5L, latex = 6L)
fact_bits <- c(body = 1L, images = 2L, headings = 4L)

# Extensions attached when the caller names none.
default_extensions <- c("table", "strikethrough", "autolink", "tasklist", "inlinenotes",
                        "frontmatter")

render_markdown <- function(text, format = "html", extensions = default_extensions,
                            footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
                            normalize = FALSE, sourcepos = FALSE, width = 0L, file = NULL,
                            standalone = FALSE, encoding = "UTF-8",
                            safe = getOption("scrivlet.safe", FALSE), math = NULL,
                            highlight = NULL) {
  # The commonest call, a string with at most the format and the extensions
  # named, is checked and rendered in one native call (NULL when the string
  # or the names need the checks below, or a warning is to be given).
  if (nargs() == 1L + (!missing(format)) + (!missing(extensions)) && !missing(text) &&
      !is.null(body <- .Call(R_render_common, text, format, extensions)))
    return(body)
  # A call whose arguments the routine takes as they are (the common one: a
  # string and at most the format and the extensions) is checked in one
  # native call, which also reads the option when safe is not given (NULL;
  # a NULL given is no flag); any other goes through the checks below, which
  # give the errors, the warnings and the conversions.
  plain <- if (!missing(text) && missing(math) && missing(highlight))
    .Call(R_plain_call, text, format, output_formats, extensions, registered_extensions,
          sourcepos, hardbreaks, smart, normalize, footnotes, width, file, standalone,
          if (missing(safe)) NULL else if (is.null(safe)) NA else safe)
  facts <- 0L
  colour <- FALSE
  page <- settings <- NULL # a page's settings; NULL for a fragment
  if (!is.null(plain)) {
    code <- plain[[1L]]
    safe <- plain[[2L]]
    # MathML where no script may run: in safe mode.
    math <- as.integer(safe)
  } else {
    if (!is.null(file) || missing(text) || !is.character(text) || length(text) != 1L ||
        is.na(text) || !switch(Encoding(text), unknown = native_utf8, "UTF-8" = TRUE, FALSE))
      text <- markdown_input(text, file, encoding)
    else if (endsWith(text, "md"))
      warn_if_file_name(text)
    code <- output_format_code(format)
    # standalone is checked with the flags when it is TRUE or FALSE.
    flags <- c(standalone, sourcepos, hardbreaks, smart, normalize, footnotes)
    if (!is.logical(flags) || length(flags) != 6L || anyNA(flags) || flags[[1L]]) {
      format <- names(output_formats)[[code]]
      settings <- standalone_settings(standalone, format)
      check_flags(sourcepos = sourcepos, hardbreaks = hardbreaks, smart = smart,
                  normalize = normalize, footnotes = footnotes)
    }
    if (!missing(extensions))
      extensions <- extension_names(extensions)
    if (!is.integer(width) || length(width) != 1L || is.na(width) || width < 0L)
      width <- line_width(width)
    if (!is.null(settings)) {
      settings$highlight <- is.null(highlight) || flag(highlight, "highlight")
      # The page is built from what the tree tells of the body, in the same
      # call; a self-contained page's images are put into the body first, in
      # R. LaTeX asks for the headings too when its sections are numbered.
      headings <- if (format == "html") isTRUE(settings$toc) else
        format == "latex" && isTRUE(settings$number_sections)
      facts <- fact_bits[["body"]] + if (headings) fact_bits[["headings"]] else 0L
      if (format == "html" && isTRUE(settings$self_contained))
        facts <- facts + fact_bits[["images"]]
      else
        page <- function(facts, frontmatter)
          standalone_parts(facts, frontmatter, format, extensions, settings, file, safe, math)
    }
    # Read on every call, since an application may set the option at any time.
    if (!is.logical(safe) || length(safe) != 1L || is.na(safe)) safe <- flag(safe, "safe")
    # MathML where no script may run or be fetched: in safe mode and on a
    # self-contained page.
    math <- if (is.null(math))
      as.integer(safe || (!is.null(settings) && isTRUE(settings$self_contained)))
    else math_code(math)
    # Code in colour on a page unless asked otherwise, in a fragment when
    # asked: R code in the tokens of R's parser, which the routine asks for
    # only when the document holds R code.
    highlight <- if (is.null(highlight)) !is.null(settings) else flag(highlight, "highlight")
    if (highlight && code %in% output_formats[c("html", "latex")]) colour <- r_code_tokens
    # MathML takes the macros of the files the document includes in its head.
    source_file <- file %||% preamble_context$file
    if (!is.null(source_file) && math == 1L && !safe && code == output_formats[["html"]])
      attr(math, "preamble") <- math_preamble(source_file, text)
  }
  # The bibliography is found relative to the file's folder (or the working
  # directory for a text) when the routine asks cite_keys_of(); the folder
  # is the working directory again after the call, as the short path takes it.
  if (any(extensions == "citations") && !is.null(file)) {
    citation_context$folder <- dirname(file)
    on.exit(citation_context$folder <- NULL, add = TRUE)
  }
  # A book's document (see render_files()) knows the other documents' labels.
  if (!is.null(book_context$book)) attr(extensions, "book") <- book_context$book
  body <- .Call(R_render_markdown, text, code, sourcepos, hardbreaks, smart, normalize,
                footnotes, width, extensions, safe, facts, page, math, colour)
  if (!is.null(labels <- attr(body, "labels"))) {
    attr(body, "labels") <- NULL
    book_context$labels <- labels
  }
  if (!is.null(unresolved <- attr(body, "unresolved_references"))) {
    attr(body, "unresolved_references") <- NULL
    warning("Unresolved cross-reference(s): ", paste(unique(unresolved), collapse = ", "),
            call. = FALSE)
  }
  if (is.null(settings))
    return(body)
  if (is.null(page)) standalone_document(body, format, extensions, settings, file, safe, math)
  else body
}

math_modes <- c(mathjax = 0L, mathml = 1L, tex = 2L)

math_code <- function(math) {
  if (!is.character(math) || length(math) != 1L || is.na(math) || !math %in% names(math_modes))
    stop("'math' must be \"mathml\", \"mathjax\", \"tex\" or NULL.", call. = FALSE)
  math_modes[[math]]
}

list_extensions <- function() {
  .Call(R_list_extensions)
}

engine_version <- function() {
  path <- system.file("engine-version", package = "scrivlet")
  if (!nzchar(path)) return(NA_character_)
  readLines(path, n = 1L, warn = FALSE)
}

# Facts of the session, set when the package is loaded.
registered_extensions <- character()
document_extensions <- character()
native_utf8 <- TRUE

.onLoad <- function(libname, pkgname) {
  namespace <- topenv(environment())
  registered <- .Call(R_list_extensions)
  # "tagfilter" is GitHub's filter of the HTML output, not syntax: it is
  # attached only by name.
  assign("registered_extensions", registered, envir = namespace)
  assign("document_extensions", registered[registered != "tagfilter"], envir = namespace)
  assign("native_utf8", isTRUE(l10n_info()[["UTF-8"]]), envir = namespace)
  register_vignette_engines()
}

# The document as one string from `text` (its elements joined by line
# feeds) or from `file`. The bytes are UTF-8 as far as they go: the routines
# show each byte that is not as U+FFFD.
markdown_input <- function(text, file, encoding) {
  if (!is.null(file)) {
    if (!missing(text)) text_and_file(text)
    return(read_markdown(file, encoding))
  }
  if (missing(text)) stop("Give the Markdown as 'text' or as 'file'.", call. = FALSE)
  if (!is.character(text) || length(text) != 1L || is.na(text))
    return(paste(markdown_lines(text), collapse = "\n"))
  encoding <- Encoding(text)
  if (encoding != "UTF-8" && (encoding != "unknown" || !native_utf8))
    text <- utf8_strings(text, "text")
  if (endsWith(text, "md")) warn_if_file_name(text)
  text
}

# The document as lines: the elements of `text`, or the lines of `file`
# (ended by a line feed, a carriage return or both, as the engine reads them).
markdown_lines <- function(text, file = NULL, encoding = "UTF-8") {
  if (!is.null(file)) {
    if (!missing(text)) text_and_file(text)
    text <- read_markdown(file, encoding)
    if (!nzchar(text)) return(character())
    return(strsplit(text, "\r\n|\r|\n", perl = TRUE, useBytes = TRUE)[[1]])
  }
  if (missing(text)) stop("Give the Markdown as 'text' or as 'file'.", call. = FALSE)
  if (!is.character(text))
    stop("'text' must be a character vector.", call. = FALSE)
  if (anyNA(text))
    stop("'text' must not contain NA.", call. = FALSE)
  if (length(text) == 1L && endsWith(text, "md")) warn_if_file_name(text)
  utf8_strings(text, "text")
}

text_and_file <- function(text) {
  if (is_string(text) && tolower(text) %in% c(names(output_formats), "pdf"))
    stop(sprintf(paste("Give either 'text' or 'file', not both: the unnamed \"%s\" was taken",
                       "as 'text'; to choose the output format, write format = \"%s\"."),
                 text, tolower(text)), call. = FALSE)
  stop("Give either 'text' or 'file', not both.", call. = FALSE)
}

# Called for a text that ends in "md", as the names of Markdown files do
# (.md, .Rmd, .qmd): a test for every text would cost more than a short
# paragraph's parse.
warn_if_file_name <- function(text) {
  if (!grepl("[\r\n]", text, useBytes = TRUE) && file.exists(text) && !dir.exists(text))
    warning(sprintf(paste("'text' is \"%s\", the name of a file, and was rendered as Markdown",
                          "text; to render the file, write file = \"%s\"."), text, text),
            call. = FALSE)
}

# The strings as UTF-8: latin1 and (outside UTF-8 locales) native strings
# are translated; a byte that is not UTF-8 stays as it is.
utf8_strings <- function(text, arg) {
  encodings <- Encoding(text)
  if (any(encodings == "bytes"))
    stop(sprintf(paste("'%s' holds strings marked \"bytes\", whose characters are unknown:",
                       "mark them \"UTF-8\" or \"latin1\" with Encoding(), or convert",
                       "them with iconv()."), arg), call. = FALSE)
  latin1 <- encodings == "latin1"
  if (any(latin1)) text[latin1] <- enc2utf8(text[latin1])
  native <- encodings == "unknown"
  if (!native_utf8 && any(native))
    text[native] <- iconv(text[native], "", "UTF-8", sub = "\ufffd")
  text
}

# The whole file as one string of UTF-8 bytes, NUL bytes as U+FFFD. Warns,
# once, when the file is not valid in its encoding.
read_markdown <- function(file, encoding = "UTF-8") {
  if (!is_string(file) || !nzchar(file))
    stop("'file' must be a single file name.", call. = FALSE)
  if (!is_string(encoding) || !nzchar(encoding))
    stop("'encoding' must be the name of one encoding, such as \"UTF-8\" or \"latin1\".",
         call. = FALSE)
  if (dir.exists(file))
    stop(sprintf("'file' is a folder, not a Markdown file: '%s'.", file), call. = FALSE)
  if (!file.exists(file))
    stop(sprintf("File '%s' does not exist.", file), call. = FALSE)
  # A full path, since R's connections take the name "stdin" for standard input.
  bytes <- read_bytes(normalizePath(file))
  if (!toupper(encoding) %in% c("UTF-8", "UTF8")) {
    converted <- tryCatch(
      iconv(list(bytes), encoding, "UTF-8", toRaw = TRUE, sub = "\ufffd")[[1]],
      error = function(e) stop(sprintf(paste("'encoding' must name an encoding that iconv()",
                                             "knows (see iconvlist()): \"%s\" is not one."),
                                       encoding), call. = FALSE))
    # Without a substitute, R hands back a failed conversion unchanged.
    if (!identical(iconv(list(bytes), encoding, "UTF-8", toRaw = TRUE)[[1]], converted))
      warning(sprintf("File '%s' holds bytes that are not %s; each is shown as U+FFFD.",
                      file, encoding), call. = FALSE)
    bytes <- converted
  }
  text <- tryCatch(rawToChar(bytes), error = function(e) rawToChar(nul_replaced(bytes)))
  if (!validUTF8(text))
    warning(sprintf(paste("File '%s' is not valid UTF-8; each byte that is not is shown as",
                          "U+FFFD. If the file is in another encoding, give it as 'encoding'",
                          "(such as encoding = \"latin1\")."), file), call. = FALSE)
  text
}

read_bytes <- function(file) {
  size <- file.size(file)
  if (!is.na(size) && size > 0) return(readBin(file, "raw", size))
  # Pipes and special files report no size: read them in pieces.
  connection <- file(file, "rb")
  on.exit(close(connection))
  pieces <- list()
  while (length(piece <- readBin(connection, "raw", 65536L)))
    pieces[[length(pieces) + 1L]] <- piece
  if (length(pieces)) unlist(pieces) else raw()
}

nul_replaced <- function(bytes) {
  at <- which(bytes == as.raw(0L))
  times <- rep.int(1L, length(bytes))
  times[at] <- 3L
  bytes <- rep.int(bytes, times)
  first <- at + 2L * (seq_along(at) - 1L)
  bytes[first] <- as.raw(0xefL)
  bytes[first + 1L] <- as.raw(0xbfL)
  bytes[first + 2L] <- as.raw(0xbdL)
  bytes
}

# The format's code; any case is accepted.
output_format_code <- function(format) {
  if (is_string(format)) {
    code <- match(tolower(format), names(output_formats))
    if (!is.na(code)) return(output_formats[[code]])
  }
  formats <- paste0('"', names(output_formats), '"', collapse = ", ")
  hint <- "."
  if (is_string(format)) {
    if (tolower(format) == "pdf")
      hint <- paste(": for PDF, render \"latex\" with standalone = TRUE and run pdflatex",
                    "on the result.")
    else if (length(near <- nearest_name(format, names(output_formats), format_aliases)))
      hint <- sprintf("; did you mean \"%s\"?", near)
  }
  stop(sprintf("'format' must be one of %s%s", formats, hint), call. = FALSE)
}

format_aliases <- c(md = "commonmark", markdown = "commonmark", cm = "commonmark",
                    tex = "latex", txt = "text", plain = "text", htm = "html",
                    roff = "man", groff = "man")

# TRUE stands for every registered extension that serves a document;
# NULL, FALSE and character(0) for none.
extension_names <- function(extensions) {
  if (is.character(extensions)) {
    if (anyNA(match(extensions, registered_extensions))) unknown_extensions(extensions)
    return(extensions)
  }
  if (is.logical(extensions) && length(extensions) == 1L && !is.na(extensions))
    return(if (extensions) document_extensions else character())
  if (is.null(extensions)) return(character())
  stop("'extensions' must be a character vector of extension names, TRUE or NULL.",
       call. = FALSE)
}

unknown_extensions <- function(extensions) {
  unknown <- unique(extensions[is.na(match(extensions, registered_extensions))])
  near <- unlist(lapply(unknown, nearest_name, registered_extensions))
  stop(sprintf("Unknown extension %s; the extensions are %s.%s",
               paste0('"', unknown, '"', collapse = ", "),
               paste0('"', registered_extensions, '"', collapse = ", "),
               if (length(near)) sprintf(" Did you mean %s?",
                                         paste0('"', unique(near), '"', collapse = ", "))
               else ""), call. = FALSE)
}

# The choice nearest to name (ignoring case) when it is near enough to be a
# slip, through the aliases first; NULL when none is.
nearest_name <- function(name, choices, aliases = NULL) {
  if (is.na(name)) return(NULL)
  name <- tolower(name)
  if (name %in% names(aliases)) return(aliases[[name]])
  distance <- vapply(choices, edit_distance, numeric(1), a = name)
  if (min(distance) > max(1, nchar(name, "bytes") %/% 3)) return(NULL)
  choices[[which.min(distance)]]
}

# Levenshtein distance of two strings, counted in bytes.
edit_distance <- function(a, b) {
  a <- as.integer(charToRaw(a))
  b <- as.integer(charToRaw(b))
  row <- seq.int(0L, length(b))
  for (i in seq_along(a)) {
    diagonal <- row[[1L]]
    row[[1L]] <- i
    for (j in seq_along(b)) {
      above <- row[[j + 1L]]
      row[[j + 1L]] <- min(above + 1L, row[[j]] + 1L, diagonal + (a[[i]] != b[[j]]))
      diagonal <- above
    }
  }
  row[[length(b) + 1L]]
}

check_flags <- function(...) {
  flags <- list(...)
  for (name in names(flags)) flag(flags[[name]], name)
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
