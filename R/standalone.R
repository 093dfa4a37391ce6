# One exact release, so that its digest (sha384 of the file as published in
# the npm package mathjax@3.2.2) can be checked by the browser.
default_math_url <- "https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/tex-chtml.js"
default_math_integrity <- "sha384-AHAnt9ZhGeHIrydA1Kp1L7FN+2UosbF7RQg6C+9Is/a7kDpQ1684C2iH2VWil6r4"

standalone_options <- function(title = NULL, css = NULL,
                               math_url = getOption("scrivlet.math_url"),
                               math_integrity = getOption("scrivlet.math_integrity"),
                               header = NULL, subtitle = NULL, author = NULL, date = NULL,
                               abstract = NULL, lang = NULL, toc = FALSE, toc_depth = 3L,
                               self_contained = FALSE, section = NULL, number_sections = FALSE) {
  for (name in c("title", "subtitle", "date", "abstract")) {
    value <- get(name)
    if (!is.null(value) && !(is_string(value) && nzchar(value)))
      stop(sprintf("'%s' must be a single non-empty string or NULL.", name), call. = FALSE)
  }
  if (!is.null(author) && (!is.character(author) || !length(author) || anyNA(author) ||
                           !all(nzchar(author))))
    stop("'author' must be a character vector of non-empty names or NULL.", call. = FALSE)
  if (!is.null(css) && !identical(css, FALSE)) {
    if (!is_string(css))
      stop("'css' must be the name of a CSS file, FALSE or NULL.", call. = FALSE)
    if (!file.exists(css) || dir.exists(css))
      stop(sprintf("CSS file '%s' does not exist.", css), call. = FALSE)
  }
  if (is.null(math_url)) {
    math_url <- default_math_url
    math_integrity <- math_integrity %||% default_math_integrity
  }
  if (!is_string(math_url) || !nzchar(math_url))
    stop("'math_url' must be a single URL or NULL.", call. = FALSE)
  if (!is.null(math_integrity) && !is_integrity(math_integrity))
    stop("'math_integrity' must be a Subresource Integrity value such as \"sha384-<base64 digest>\", or NULL.",
         call. = FALSE)
  if (!is.null(header) && (!is.character(header) || anyNA(header)))
    stop("'header' must be a character vector or NULL.", call. = FALSE)
  if (!is.null(lang) && is.null(language_tag(lang)))
    stop("'lang' must be a language tag such as \"en\", \"de-CH\" or \"pt-BR\", or NULL.",
         call. = FALSE)
  flag(toc, "toc")
  flag(self_contained, "self_contained")
  flag(number_sections, "number_sections")
  if (!is.numeric(toc_depth) || length(toc_depth) != 1L || is.na(toc_depth) ||
      !toc_depth %in% 1:6)
    stop("'toc_depth' must be a whole number from 1 to 6.", call. = FALSE)
  if (!is.null(section) && is.null(man_section(section)))
    stop("'section' must be a manual section such as 1, \"3\" or \"3p\", or NULL.", call. = FALSE)
  structure(list(title = title, css = css, math_url = math_url,
                 math_integrity = math_integrity, header = header, subtitle = subtitle,
                 author = author, date = date, abstract = abstract,
                 lang = if (!is.null(lang)) language_tag(lang), toc = toc,
                 toc_depth = as.integer(toc_depth), self_contained = self_contained,
                 section = if (!is.null(section)) man_section(section),
                 number_sections = number_sections),
            class = "scrivlet_standalone")
}

# NULL when the output is a fragment; checked before anything is rendered.
standalone_settings <- function(standalone, format) {
  if (identical(standalone, FALSE)) return(NULL)
  if (identical(standalone, TRUE)) standalone <- standalone_options()
  if (!inherits(standalone, "scrivlet_standalone"))
    stop("'standalone' must be TRUE, FALSE or the result of standalone_options().", call. = FALSE)
  if (!format %in% c("html", "latex", "man"))
    stop("Standalone documents are made for the \"html\", \"latex\" and \"man\" formats only.",
         call. = FALSE)
  standalone
}

# A language tag as <html lang> takes it (BCP 47's shape: a primary subtag of
# letters, then subtags of letters and digits), "_" read as "-"; NULL when
# the value is not one.
language_tag <- function(value) {
  if (!is_string(value)) return(NULL)
  tag <- gsub("_", "-", trimws(value), fixed = TRUE)
  if (grepl("^[A-Za-z]{1,8}(-[A-Za-z0-9]{1,8})*$", tag)) tag else NULL
}

# A manual section: a digit from 1 to 9 and, optionally, letters (3p, 1x).
man_section <- function(value) {
  if (is.numeric(value) && length(value) == 1L && !is.na(value)) value <- format(value)
  if (is_string(value) && grepl("^[1-9][A-Za-z]*$", value)) value else NULL
}

# The text before and after the body: called by the native render with the
# facts it took from the tree and the front matter's metadata, so that the
# page is put together in the same call.
standalone_parts <- function(facts, frontmatter, format, extensions, settings, file, safe,
                             math_mode = 0L) {
  values <- frontmatter$values
  metadata <- page_metadata(settings, values)
  fallback <- if (is.null(file)) NULL else sub("(.)\\.[^.]*$", "\\1", basename(file))
  if (format == "latex") return(latex_parts(settings, metadata, facts))
  if (format == "man") return(man_parts(settings, metadata, facts, values, fallback))
  # With MathML, MathJax is loaded only for the formulas that stayed TeX, or
  # for a page whose only mathematics is delimiters in text or raw HTML.
  math <- "math" %in% extensions && isTRUE(facts$math) &&
    (math_mode == 0L || (math_mode == 1L && (length(attr(facts, "math_fallback")) > 0L ||
      !any(c("math_inline", "math_display", "math_env") %in% names(facts$nodes)))))
  html_parts(settings, math, fallback %||% "Untitled", metadata, safe, facts,
             page_language(settings$lang, values$lang))
}

# The page put together in R, for a self-contained page whose images go into
# the body first.
standalone_document <- function(body, format, extensions, settings, file, safe = FALSE,
                                math_mode = 0L) {
  facts <- attr(body, "facts")
  fallback <- attr(body, "math_fallback")
  attr(facts, "math_fallback") <- fallback
  parts <- standalone_parts(facts, attr(body, "frontmatter"), format, extensions, settings,
                            file, safe, math_mode)
  body <- as.vector(body)
  if (format == "html" && isTRUE(settings$self_contained))
    body <- embed_images(body, facts$images, if (is.null(file)) "." else dirname(file))
  page <- with_parts(body, parts)
  if (!is.null(fallback)) attr(page, "math_fallback") <- fallback
  page
}

# The body ends in a line feed before the closing part.
with_parts <- function(body, parts) {
  if (nzchar(body) && !endsWith(body, "\n")) body <- paste0(body, "\n")
  paste0(parts[[1]], body, parts[[2]])
}

# The first heading's text, blanks collapsed; NULL when there is none.
heading_title <- function(facts) {
  title <- facts$title
  if (is.null(title)) return(NULL)
  title <- trimws(gsub("\\s+", " ", title))
  if (nzchar(title)) title else NULL
}

page_language <- function(given, value) {
  if (!is.null(given)) return(given)
  if (is.null(value)) return("en")
  tag <- language_tag(metadata_text(value, name = "lang") %||% "")
  if (is.null(tag)) {
    warning(sprintf("The front matter's 'lang' is not a language tag (such as \"en\" or \"de-CH\"); the page says \"en\"."),
            call. = FALSE)
    return("en")
  }
  tag
}

# What the title block shows: standalone_options() values first, then the
# front matter's, as plain text (inline R code stays as written). `shown` is
# TRUE when a title block is wanted at all: the front matter gave one of the
# five, or the options gave more than a title.
page_metadata <- function(settings, values) {
  from_values <- list(title = metadata_text(values$title, name = "title"),
                      subtitle = metadata_text(values$subtitle, name = "subtitle"),
                      author = metadata_authors(values$author),
                      date = metadata_text(values$date, name = "date"),
                      abstract = metadata_text(values$abstract, paragraphs = TRUE,
                                               name = "abstract"))
  facts <- Map(function(given, found) given %||% found,
               settings[names(from_values)], from_values)
  names(facts) <- names(from_values)
  facts$shown <- any(!vapply(from_values, is.null, logical(1))) ||
    any(!vapply(settings[c("subtitle", "author", "date", "abstract")], is.null, logical(1)))
  facts
}

# The most values of one front matter entry that a page reads.
metadata_limit <- 1000L

# The atomic values in a front matter value, depth first, as unlist() gives
# them, but at most `limit` of them, with a warning naming the entry when
# some are left out (unless name is NULL): a YAML alias repeats a whole value, so that a short
# text can stand for millions.
metadata_values <- function(value, name, limit = metadata_limit) {
  if (!is.list(value)) {
    if (length(value) <= limit) return(value)
    value <- list(value)
  }
  found <- vector("list", limit)
  pieces <- 0L
  count <- 0L
  walk <- function(x) {
    if (is.list(x)) {
      for (item in x) if (!walk(item)) return(FALSE)
      return(TRUE)
    }
    if (!length(x)) return(TRUE)
    whole <- count + length(x) <= limit
    if (!whole) x <- x[seq_len(limit - count)]
    if (length(x)) {
      pieces <<- pieces + 1L
      found[[pieces]] <<- x
      count <<- count + length(x)
    }
    whole
  }
  if (!walk(value) && !is.null(name))
    warning(sprintf(paste("The front matter's '%s' holds more than %d values; the page reads",
                          "the first %d."), name, limit, limit), call. = FALSE)
  unlist(found[seq_len(pieces)], use.names = FALSE)
}

# One text from a front matter value: a string, a number, a date or a list of
# them (joined by blanks). Blanks collapse to one, except that the blank
# lines between paragraphs stay when paragraphs are kept. NULL when nothing
# is left.
metadata_text <- function(value, paragraphs = FALSE, name = NULL) {
  if (is.null(value) || is.list(value) && !length(value)) return(NULL)
  parts <- as.character(metadata_values(value, name))
  text <- trimws(paste(parts[!is.na(parts)], collapse = " "))
  if (paragraphs) {
    kept <- trimws(strsplit(text, "\n[ \t]*\n\\s*")[[1]])
    text <- paste(gsub("\\s+", " ", kept[nzchar(kept)]), collapse = "\n\n")
  } else {
    text <- gsub("\\s+", " ", text)
  }
  if (nzchar(text)) enc2utf8(text) else NULL
}

# Authors as a character vector: a name, a list of names, or a list of
# records with a "name" each, as R Markdown documents write them.
metadata_authors <- function(value) {
  if (is.null(value)) return(NULL)
  value <- if (!is.list(value)) as.list(value) else if (!is.null(names(value))) list(value) else value
  if (length(value) > metadata_limit) {
    warning(sprintf(paste("The front matter's 'author' holds more than %d values; the page",
                          "reads the first %d."), metadata_limit, metadata_limit), call. = FALSE)
    value <- value[seq_len(metadata_limit)]
  }
  names <- vapply(value, function(author) {
    if (is.list(author) && !is.null(author$name)) author <- author$name
    metadata_text(author, name = "author") %||% ""
  }, character(1))
  names <- names[nzchar(names)]
  if (length(names)) names else NULL
}

html_document <- function(body, ...) with_parts(body, html_parts(...))

html_parts <- function(settings, math, fallback_title, metadata = page_metadata(settings, NULL),
                       safe = FALSE, facts = NULL, lang = "en") {
  title <- metadata$title %||% heading_title(facts) %||% fallback_title
  head <- c("<!DOCTYPE html>", sprintf("<html lang=\"%s\">", escape_html(lang)), "<head>",
            "<meta charset=\"utf-8\">",
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
            paste0("<title>", escape_html(title), "</title>"),
            html_style(settings$css),
            if (math && safe) math_safe_config,
            if (math) math_script(settings$math_url, settings$math_integrity,
                                  isTRUE(settings$self_contained)),
            settings$header, "</head>", "<body>",
            if (metadata$shown) html_title_block(metadata),
            if (isTRUE(settings$toc)) html_toc(facts$headings, settings$toc_depth, safe))
  # Safe output runs no script of its own: there a tabset stays its sections.
  tail <- c(if (!safe && "tabset" %in% names(facts$nodes)) tabset_script(), "</body>", "</html>")
  c(paste0(paste(head, collapse = "\n"), "\n"), paste0(paste(tail, collapse = "\n"), "\n"))
}

# The package's own script that lays out tabsets; it holds no "</".
tabset_script <- function() {
  if (is.null(style_cache$tabsets)) {
    path <- system.file("js", "tabsets.js", package = "scrivlet")
    style_cache$tabsets <- c("<script>", readLines(path, encoding = "UTF-8", warn = FALSE),
                             "</script>")
  }
  style_cache$tabsets
}

# The contents as nested lists, as pandoc writes them; a heading deeper than
# the one before it opens a list inside that one's item. Safe output gives
# the headings' ids a prefix, which the links follow.
html_toc <- function(headings, depth, safe = FALSE) {
  keep <- headings$level <= depth & nzchar(headings$id)
  levels <- headings$level[keep]
  if (!length(levels)) return(NULL)
  links <- sprintf("<a href=\"#%s%s\">%s</a>", if (safe) "user-content-" else "",
                   escape_html(headings$id[keep]),
                   escape_html(trimws(gsub("\\s+", " ", headings$text[keep]))))
  # Each entry adds at most 2 + 2 * 6 lines; a list of pieces keeps it linear.
  out <- vector("list", length(levels) + 1L)
  open <- integer(6L) # the levels of the lists that are open
  depth <- 0L
  for (i in seq_along(levels)) {
    piece <- character()
    if (!depth || levels[[i]] > open[[depth]]) {
      piece <- "<ul>"
      depth <- depth + 1L
      open[[depth]] <- levels[[i]]
    } else {
      piece <- "</li>"
      while (depth > 1L && levels[[i]] <= open[[depth - 1L]]) {
        piece <- c(piece, "</ul>", "</li>")
        depth <- depth - 1L
      }
    }
    out[[i]] <- c(piece, paste0("<li>", links[[i]]))
  }
  out[[length(levels) + 1L]] <- rep(c("</li>", "</ul>"), depth)
  out <- unlist(out, use.names = FALSE)
  c("<nav id=\"TOC\" role=\"doc-toc\">", out, "</nav>")
}

# The title block as pandoc writes it.
html_title_block <- function(facts) {
  paragraph <- function(class, text) sprintf("<p class=\"%s\">%s</p>", class, escape_html(text))
  abstract <- if (!is.null(facts$abstract))
    c("<div class=\"abstract\">", "<div class=\"abstract-title\">Abstract</div>",
      sprintf("<p>%s</p>", escape_html(strsplit(facts$abstract, "\n\n", fixed = TRUE)[[1]])),
      "</div>")
  c("<header id=\"title-block-header\">",
    if (!is.null(facts$title)) sprintf("<h1 class=\"title\">%s</h1>", escape_html(facts$title)),
    if (!is.null(facts$subtitle)) paragraph("subtitle", facts$subtitle),
    if (!is.null(facts$author)) paragraph("author", facts$author),
    if (!is.null(facts$date)) paragraph("date", facts$date),
    abstract, "</header>")
}

html_style <- function(css) {
  if (identical(css, FALSE)) return(NULL)
  if (is.null(css) && !is.null(style_cache$default)) return(style_cache$default)
  path <- css %||% system.file("css", "scrivlet.css", package = "scrivlet")
  if (!file.exists(path) || dir.exists(path))
    stop(sprintf("CSS file '%s', given to standalone_options() as 'css', no longer exists.", path),
         call. = FALSE)
  rules <- readLines(path, encoding = "UTF-8", warn = FALSE)
  # The rules go inside a style element, which this text would close early.
  if (any(grepl("</style", rules, ignore.case = TRUE)))
    stop(sprintf("CSS file '%s' must not contain \"</style\".", path), call. = FALSE)
  style <- c("<style>", enc2utf8(rules), "</style>")
  # The installed default does not change while the package is loaded.
  if (is.null(css)) style_cache$default <- style
  style
}

style_cache <- new.env(parent = emptyenv())

# MathJax's own safe extension, set before the typesetter loads: links in
# the mathematics keep only http and https (and relative) addresses, and
# styles, classes and ids written in it are filtered.
math_safe_config <- c(
  "<script>",
  paste0("window.MathJax = {loader: {load: ['ui/safe']}, options: {safeOptions: ",
         "{safeProtocols: {http: true, https: true, file: false, javascript: false, ",
         "data: false}}}};"),
  "</script>")

math_script <- function(url, integrity, inline = FALSE) {
  path <- if (inline) local_file(url)
  if (!is.null(path) && file.exists(path) && !dir.exists(path)) {
    code <- paste(readLines(path, encoding = "UTF-8", warn = FALSE), collapse = "\n")
    # The HTML parser ends a script at "</script" and reads "<!--" in it
    # specially; escaped so, both mean the same to JavaScript.
    code <- gsub("</(script)", "<\\\\/\\1", code, ignore.case = TRUE, perl = TRUE)
    code <- gsub("<!--", "<\\\\!--", code, fixed = TRUE)
    return(c("<script id=\"MathJax-script\">", enc2utf8(code), "</script>"))
  }
  checks <- if (is.null(integrity)) "" else
    sprintf(" integrity=\"%s\" crossorigin=\"anonymous\"", escape_html(integrity))
  sprintf("<script id=\"MathJax-script\" async src=\"%s\"%s></script>", escape_html(url), checks)
}

# The file that a reference names when it names one on this machine: a path
# (without a scheme) or a file: URL, percent-escapes decoded; else NULL.
local_file <- function(url, base = ".") {
  if (grepl("^file://", url, ignore.case = TRUE)) {
    path <- sub("^file://(localhost)?", "", url, ignore.case = TRUE)
  } else if (grepl("^[A-Za-z][A-Za-z0-9+.-]*:|^//", url) || !nzchar(url) || startsWith(url, "#")) {
    return(NULL)
  } else {
    path <- sub("[?#].*$", "", url)
    if (!startsWith(path, "/")) path <- file.path(base, path)
  }
  utils::URLdecode(path)
}

image_types <- c(png = "image/png", jpg = "image/jpeg", jpeg = "image/jpeg", gif = "image/gif",
                 svg = "image/svg+xml", webp = "image/webp", bmp = "image/bmp",
                 ico = "image/x-icon", avif = "image/avif")

# Puts each local image of the body into its src as a data: URI; remote ones
# stay links. `images` holds the destinations and the form in which the HTML
# renderer wrote them.
embed_images <- function(body, images, base) {
  if (is.null(images) || !length(images$url)) return(body)
  seen <- !duplicated(images$url) & nzchar(images$url)
  for (i in which(seen)) {
    url <- images$url[[i]]
    path <- local_file(url, base)
    if (is.null(path)) next
    type <- image_types[tolower(tools::file_ext(path))]
    if (!file.exists(path) || dir.exists(path)) {
      warning(sprintf("Image '%s' was not found (as '%s'); the page links it instead of holding it.",
                      url, path), call. = FALSE)
      next
    }
    if (is.na(type)) {
      warning(sprintf("Image '%s' is not of a type that the page can hold (%s); the page links it.",
                      url, paste0(".", names(image_types), collapse = " ")), call. = FALSE)
      next
    }
    uri <- paste0("data:", type, ";base64,", base64(readBin(path, "raw", file.size(path))))
    body <- gsub(sprintf("<img src=\"%s\"", images$href[[i]]), sprintf("<img src=\"%s\"", uri),
                 body, fixed = TRUE)
  }
  body
}

base64_alphabet <- c(LETTERS, letters, 0:9, "+", "/")

base64 <- function(bytes) {
  n <- length(bytes)
  if (!n) return("")
  pad <- (3L - n %% 3L) %% 3L
  v <- matrix(as.integer(c(bytes, as.raw(integer(pad)))), nrow = 3L)
  word <- v[1L, ] * 65536L + v[2L, ] * 256L + v[3L, ]
  digits <- rbind(word %/% 262144L, (word %/% 4096L) %% 64L, (word %/% 64L) %% 64L, word %% 64L)
  chars <- base64_alphabet[as.vector(digits) + 1L]
  if (pad) chars[length(chars) - seq_len(pad) + 1L] <- "="
  paste(chars, collapse = "")
}

latex_document <- function(body, ...) with_parts(body, latex_parts(...))

# The character mappings of the native renderer (which maps a fragment's
# text with them) as declarations for the preamble, where they reach into
# Verbatim blocks too.
latex_characters <- function() {
  map <- .Call(R_latex_characters)
  c(sprintf("\\DeclareUnicodeCharacter{%s}{%s}", names(map), map), unknown_character_fallback)
}

# Any other character that inputenc does not know becomes a small framed
# code point instead of an error; inputenc's internals differ between LaTeX
# releases, so the fallback is set only where they are the known ones.
unknown_character_fallback <- c(
  "\\makeatletter",
  "\\@ifundefined{UTFviii@hexcodepoint}{}{\\@ifundefined{decode@UTFviii}{}{%",
  "\\def\\scrivlet@unknown#1:#2\\relax{\\fbox{\\tiny\\UTFviii@hexcodepoint{\\the\\numexpr\\decode@UTFviii#2\\relax}}}%",
  "\\def\\UTFviii@undefined@err#1{\\expandafter\\scrivlet@unknown\\string#1\\relax}}}",
  "\\makeatother")

latex_parts <- function(settings, metadata = page_metadata(settings, NULL), facts = NULL) {
  # \maketitle sets the title block; without one the first heading's text is
  # the PDF's title only, since it stands in the body already.
  maketitle <- !is.null(metadata$title) || metadata$shown
  # \title takes no paragraph break, so line breaks in a given title become spaces.
  one_line <- function(text) escape_latex(gsub("\\s+", " ", trimws(text)))
  heading <- heading_title(facts)
  title <- if (!is.null(metadata$title)) one_line(metadata$title)
           else if (maketitle) "" else if (!is.null(heading)) one_line(heading)
  if (!is.null(metadata$subtitle))
    title <- sprintf("%s\\\\[1ex]\\large %s", title, one_line(metadata$subtitle))
  authors <- if (is.null(metadata$author)) "" else
    paste(vapply(metadata$author, one_line, character(1)), collapse = " \\and ")
  date <- if (is.null(metadata$date)) "" else one_line(metadata$date)
  abstract <- if (!is.null(metadata$abstract))
    c("\\begin{abstract}",
      paste(vapply(strsplit(metadata$abstract, "\n\n", fixed = TRUE)[[1]], one_line, character(1)),
            collapse = "\n\n"),
      "\\end{abstract}")
  packages <- latex_packages(facts)
  preamble <- c("\\documentclass{article}", packages,
                if ("\\usepackage{graphicx}" %in% packages) image_scaling,
                if (latex_needs_rule_fix(facts)) rule_thickness_fix,
                div_environments(facts),
                if (isTRUE(settings$highlight) && "code_language" %in% names(facts$nodes))
                  highlight_commands,
                raw_commands(facts),
                latex_characters(),
                section_numbers(facts, isTRUE(settings$number_sections)),
                # Long code and addresses break where they can rather than run past the margin.
                "\\setlength{\\emergencystretch}{3em}",
                settings$header,
                if (!is.null(title)) c(sprintf("\\title{%s}", title), sprintf("\\author{%s}", authors),
                                       sprintf("\\date{%s}", date)),
                "\\begin{document}", if (maketitle) "\\maketitle", abstract)
  c(paste0(paste(preamble, collapse = "\n"), "\n\n"), "\\end{document}\n")
}

# The commands of highlighted code: one per token class, in the colours of
# the HTML page's style, and the backslash and braces, which Verbatim's
# commandchars make special.
highlight_commands <- c(
  "\\usepackage{xcolor}",
  "\\newcommand{\\HLkw}[1]{\\textcolor[HTML]{007020}{\\textbf{#1}}}",
  "\\newcommand{\\HLst}[1]{\\textcolor[HTML]{4070A0}{#1}}",
  "\\newcommand{\\HLco}[1]{\\textcolor[HTML]{60A0B0}{\\textit{#1}}}",
  "\\newcommand{\\HLdv}[1]{\\textcolor[HTML]{40A070}{#1}}",
  "\\newcommand{\\HLfu}[1]{\\textcolor[HTML]{06287E}{#1}}",
  "\\newcommand{\\HLop}[1]{\\textcolor[HTML]{666666}{#1}}",
  "\\newcommand{\\HLcn}[1]{\\textcolor[HTML]{880000}{#1}}",
  "\\newcommand{\\HLat}[1]{\\textcolor[HTML]{7D9029}{#1}}",
  "\\newcommand{\\HLpp}[1]{\\textcolor[HTML]{BC7A00}{#1}}",
  "\\newcommand{\\HLva}[1]{\\textcolor[HTML]{19177C}{#1}}",
  "\\newcommand{\\HLbs}{\\textbackslash}",
  "\\newcommand{\\HLob}{\\{}",
  "\\newcommand{\\HLcb}{\\}}")

# The packages that the body needs, in an order that works (hyperref last):
# the engine's constructs by their node types, and the commands written in
# math and raw LaTeX by their names. When a document held more distinct
# commands than were listed, the math packages are loaded anyway. amssymb
# always: the character mappings and the task boxes use its symbols.
latex_packages <- function(facts) {
  nodes <- names(facts$nodes)
  commands <- if (length(facts$latex_commands))
    paste0("\\", facts$latex_commands, collapse = "\n") else ""
  by_command <- vapply(latex_package_patterns, grepl, logical(1), x = commands, perl = TRUE)
  incomplete <- !isTRUE(facts$latex_commands_complete)
  table <- "table" %in% nodes
  # In the order of latex_package_patterns: amsmath, amssymb, graphicx, ulem,
  # longtable, array, booktabs, hyperref (also for \texorpdfstring in headings).
  by_node <- c(incomplete, TRUE, "image" %in% nodes, "strikethrough" %in% nodes,
               table, table, table, "link" %in% nodes || "heading" %in% nodes)
  needed <- by_command | by_node
  c("\\usepackage[T1]{fontenc}", "\\usepackage[utf8]{inputenc}",
    "\\IfFileExists{lmodern.sty}{\\usepackage{lmodern}}{}",
    # Box-drawing characters, which the mappings leave to it where it is installed.
    "\\IfFileExists{pmboxdraw.sty}{\\usepackage{pmboxdraw}}{}",
    if ("code_block" %in% nodes) "\\usepackage{fvextra}",
    # Figures stay where they are written: [H].
    if ("figure" %in% nodes) "\\usepackage{float}",
    names(latex_package_patterns)[needed])
}

# The environments that fenced divs open: a titled, coloured box for callouts
# (plain LaTeX with xcolor, so that it needs nothing beyond TeX Live's
# recommended set) and amsthm's theorems for theorem-like classes. The facts
# list each as "div{name}".
div_environments <- function(facts) {
  used <- sub("^div\\{(.*)\\}$", "\\1", grep("^div\\{", facts$latex_commands, value = TRUE))
  if (!length(used)) return(NULL)
  theorems <- intersect(names(theorem_names), used)
  c(if ("scrivletcallout" %in% used) callout_box,
    if (length(theorems) || "proof" %in% used) "\\usepackage{amsthm}",
    vapply(theorems, function(name) {
      style <- if (name %in% c("definition", "example", "exercise", "hypothesis")) "definition"
               else if (name %in% c("remark", "solution")) "remark" else "plain"
      sprintf("\\theoremstyle{%s}\\newtheorem{%s}{%s}", style, name, theorem_names[[name]])
    }, character(1), USE.NAMES = FALSE))
}

theorem_names <- c(theorem = "Theorem", lemma = "Lemma", corollary = "Corollary",
                   proposition = "Proposition", conjecture = "Conjecture",
                   definition = "Definition", example = "Example", exercise = "Exercise",
                   hypothesis = "Hypothesis", remark = "Remark", solution = "Solution")

# \begin{scrivletcallout}{kind}{title}: the title in bold over the body, in a
# framed box tinted by the kind's colour.
callout_box <- c(
  "\\usepackage{xcolor}",
  "\\definecolor{scrivlet-note}{HTML}{0B6BCB}",
  "\\definecolor{scrivlet-tip}{HTML}{1A7F37}",
  "\\definecolor{scrivlet-warning}{HTML}{B35900}",
  "\\definecolor{scrivlet-important}{HTML}{C62828}",
  "\\definecolor{scrivlet-caution}{HTML}{B35900}",
  "\\newsavebox{\\scrivletcalloutbox}",
  paste0("\\newenvironment{scrivletcallout}[2]{\\par\\medskip\\noindent",
         "\\def\\scrivletcalloutkind{scrivlet-#1}",
         "\\begin{lrbox}{\\scrivletcalloutbox}",
         "\\begin{minipage}{\\dimexpr\\linewidth-2\\fboxsep-2\\fboxrule\\relax}",
         "{\\color{\\scrivletcalloutkind}\\bfseries #2}\\par\\smallskip}",
         "{\\end{minipage}\\end{lrbox}",
         "\\fcolorbox{\\scrivletcalloutkind}{\\scrivletcalloutkind!6}{\\usebox{\\scrivletcalloutbox}}",
         "\\par\\medskip}"))

# TeX commands written in prose (the "rawtex" extension) that nothing loaded
# defines do nothing, so that their arguments are shown and the document
# compiles; the facts list each as "raw{name}". Provided once every package
# is loaded, so that none of them finds its command taken.
raw_commands <- function(facts) {
  used <- sub("^raw\\{(.*)\\}$", "\\1", grep("^raw\\{", facts$latex_commands, value = TRUE))
  if (!length(used)) return(NULL)
  sprintf("\\AtBeginDocument{\\providecommand{\\%s}{}}", used)
}

# The engine writes a thematic break with \linethickness (see rule_thickness_fix).
latex_needs_rule_fix <- function(facts) {
  "thematic_break" %in% names(facts$nodes) || "linethickness" %in% facts$latex_commands
}

latex_package_patterns <- c(
  "\\usepackage{amsmath}" = paste0(
    "\\\\begin\\{(?:align|alignat|gather|multline|flalign|split|aligned|alignedat|gathered|",
    "cases|matrix|[pbBvV]matrix|smallmatrix|subequations|equation\\*)\\*?\\}|",
    "\\\\(?:text|tfrac|dfrac|binom|dbinom|tbinom|operatorname|DeclareMathOperator|eqref|tag|",
    "intertext|boldsymbol|iint|iiint|iiiint|idotsint|xrightarrow|xleftarrow|overset|underset|",
    "substack|genfrac|boxed|lvert|rvert|lVert|rVert|numberwithin|dotsb|dotsc|dotsi|dotsm|dotso)",
    "(?![A-Za-z])"),
  "\\usepackage{amssymb}" = paste0(
    "\\\\(?:mathbb|mathfrak|varnothing|leqslant|geqslant|lesssim|gtrsim|therefore|because|",
    "square|blacksquare|checkmark|nexists|complement|triangleq|subsetneq|supsetneq|",
    "smallsetminus|twoheadrightarrow|Box|Diamond|lll|ggg|nleq|ngeq|mho|beth|gimel|daleth|",
    "boxtimes|intercal|nmid|ltimes|rtimes|varkappa|eth)(?![A-Za-z])"),
  "\\usepackage{graphicx}" = "\\\\(?:includegraphics|rotatebox|scalebox|resizebox)(?![A-Za-z])",
  "\\usepackage[normalem]{ulem}" = "\\\\(?:sout|xout|uline|uuline|uwave|dashuline|dotuline)(?![A-Za-z])",
  "\\usepackage{longtable}" = "\\\\begin\\{longtable\\}",
  "\\usepackage{array}" = "\\\\arraybackslash(?![A-Za-z])",
  "\\usepackage{booktabs}" = "\\\\(?:toprule|midrule|bottomrule)(?![A-Za-z])",
  "\\usepackage[hidelinks,pdfusetitle]{hyperref}" =
    "\\\\(?:href|url|nolinkurl|hyperlink|hypertarget|hyperref|texorpdfstring)(?![A-Za-z])"
)

# A picture without a width is scaled down to the line (and the page) when it
# is larger, never up; a width given in the document still holds. The line
# less a paragraph's indent, since a picture often starts its paragraph.
image_scaling <- c(
  "\\makeatletter",
  paste0("\\def\\maxwidth{\\ifdim\\Gin@nat@width>\\dimexpr\\linewidth-\\parindent\\relax",
         "\\dimexpr\\linewidth-\\parindent\\relax\\else\\Gin@nat@width\\fi}"),
  "\\def\\maxheight{\\ifdim\\Gin@nat@height>\\textheight\\textheight\\else\\Gin@nat@height\\fi}",
  "\\makeatother",
  "\\setkeys{Gin}{width=\\maxwidth,height=\\maxheight,keepaspectratio}")

# Sections are unnumbered unless asked for; numbered, a document whose top
# headings are "##" counts its subsections 1, 2, ... instead of 0.1, 0.2, ...
section_numbers <- function(facts, number) {
  if (!number) return("\\setcounter{secnumdepth}{-\\maxdimen}")
  levels <- facts$headings$level
  if (length(levels) && min(levels) == 2L)
    return("\\renewcommand{\\thesubsection}{\\arabic{subsection}}")
  NULL
}

# A man page: the .TH line that man(1) lays the page out by, then the body.
# The name is the title (given, from the front matter, or the first
# heading's text) or else the file's name; the section is the given one,
# else the front matter's "section", else 1; the date the given one or today.
man_parts <- function(settings, metadata, facts, values, fallback) {
  name <- metadata$title %||% heading_title(facts) %||% fallback %||% "untitled"
  section <- settings$section %||% man_section(metadata_values(values$section, NULL, 2L)) %||% "1"
  date <- metadata$date %||% format(Sys.Date())
  c(sprintf(".TH %s %s %s\n", roff_argument(name), roff_argument(section), roff_argument(date)), "")
}

# One quoted argument of a roff request: a backslash is written \e and a
# quote \(dq, so that neither escapes nor ends it; line breaks and control
# characters become blanks.
roff_argument <- function(text) {
  text <- gsub("[[:cntrl:]]+", " ", trimws(text))
  text <- gsub("\\", "\\e", text, fixed = TRUE)
  sprintf("\"%s\"", gsub("\"", "\\(dq", text, fixed = TRUE))
}

# The engine writes a thematic break as \rule{0.5\linewidth}{\linethickness},
# but \linethickness is a command that takes the thickness as its argument.
# Used as a length (followed by \relax inside \setlength) it now gives 0.4pt;
# with an argument it does what it always did.
rule_thickness_fix <- c(
  "\\makeatletter",
  "\\let\\scrivlet@linethickness\\linethickness",
  paste0("\\def\\linethickness#1{\\ifx\\relax#1\\expandafter\\@firstoftwo",
         "\\else\\expandafter\\@secondoftwo\\fi{0.4pt\\relax}{\\scrivlet@linethickness{#1}}}"),
  "\\makeatother")

escape_html <- function(text) {
  text <- gsub("&", "&amp;", text, fixed = TRUE)
  text <- gsub("<", "&lt;", text, fixed = TRUE)
  text <- gsub(">", "&gt;", text, fixed = TRUE)
  gsub("\"", "&quot;", text, fixed = TRUE)
}

latex_specials <- c("\\" = "\\textbackslash{}", "{" = "\\{", "}" = "\\}", "#" = "\\#",
                    "$" = "\\$", "%" = "\\%", "&" = "\\&", "_" = "\\_", "^" = "\\^{}",
                    "~" = "\\textasciitilde{}", "<" = "\\textless{}", ">" = "\\textgreater{}",
                    "|" = "\\textbar{}", "\"" = "\\textquotedbl{}",
                    "`" = "\\textasciigrave{}")

escape_latex <- function(text) {
  chars <- strsplit(enc2utf8(text), "")[[1]]
  special <- chars %in% names(latex_specials)
  chars[special] <- latex_specials[chars[special]]
  paste(chars, collapse = "")
}

is_string <- function(x) is.character(x) && length(x) == 1L && !is.na(x)

is_integrity <- function(x) {
  is_string(x) && nzchar(trimws(x)) &&
    all(grepl("^sha(256|384|512)-[A-Za-z0-9+/]+={0,2}$", strsplit(trimws(x), "[ \t\n]+")[[1]]))
}

`%||%` <- function(x, y) if (is.null(x)) y else x
