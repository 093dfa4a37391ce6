# One exact release, so that its digest (sha384 of the file as published in
# the npm package mathjax@3.2.2) can be checked by the browser.
default_math_url <- "https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/tex-chtml.js"
default_math_integrity <- "sha384-AHAnt9ZhGeHIrydA1Kp1L7FN+2UosbF7RQg6C+9Is/a7kDpQ1684C2iH2VWil6r4"

standalone_options <- function(title = NULL, css = NULL,
                               math_url = getOption("scrivlet.math_url"),
                               math_integrity = getOption("scrivlet.math_integrity"),
                               header = NULL, subtitle = NULL, author = NULL, date = NULL,
                               abstract = NULL, number_sections = FALSE) {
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
  if (!is.logical(number_sections) || length(number_sections) != 1L || is.na(number_sections))
    stop("'number_sections' must be TRUE or FALSE.", call. = FALSE)
  structure(list(title = title, css = css, math_url = math_url,
                 math_integrity = math_integrity, header = header, subtitle = subtitle,
                 author = author, date = date, abstract = abstract,
                 number_sections = number_sections),
            class = "scrivlet_standalone")
}

# NULL when the output is a fragment; checked before anything is rendered.
standalone_settings <- function(standalone, format) {
  if (identical(standalone, FALSE)) return(NULL)
  if (identical(standalone, TRUE)) standalone <- standalone_options()
  if (!inherits(standalone, "scrivlet_standalone"))
    stop("'standalone' must be TRUE, FALSE or the result of standalone_options().", call. = FALSE)
  if (!format %in% c("html", "latex"))
    stop("Standalone documents are made for the \"html\" and \"latex\" formats only.", call. = FALSE)
  standalone
}

standalone_document <- function(body, format, extensions, settings, file, safe = FALSE) {
  facts <- document_facts(settings, attr(body, "frontmatter")$values)
  if (nzchar(body) && !endsWith(body, "\n")) body <- paste0(body, "\n")
  if (format == "latex") return(latex_document(body, settings, facts))
  fallback <- if (is.null(file)) "Untitled" else sub("(.)\\.[^.]*$", "\\1", basename(file))
  math <- "math" %in% extensions && html_has_math(body)
  html_document(body, settings, math, fallback, facts, safe)
}

# What the title block shows: standalone_options() values first, then the
# front matter's, as plain text (inline R code stays as written). `shown` is
# TRUE when a title block is wanted at all: the front matter gave one of the
# five, or the options gave more than a title.
document_facts <- function(settings, values) {
  from_values <- list(title = metadata_text(values$title),
                      subtitle = metadata_text(values$subtitle),
                      author = metadata_authors(values$author),
                      date = metadata_text(values$date),
                      abstract = metadata_text(values$abstract, paragraphs = TRUE))
  facts <- Map(function(given, found) given %||% found,
               settings[names(from_values)], from_values)
  names(facts) <- names(from_values)
  facts$shown <- any(!vapply(from_values, is.null, logical(1))) ||
    any(!vapply(settings[c("subtitle", "author", "date", "abstract")], is.null, logical(1)))
  facts
}

# One text from a front matter value: a string, a number, a date or a list of
# them (joined by blanks). Blanks collapse to one, except that the blank
# lines between paragraphs stay when paragraphs are kept. NULL when nothing
# is left.
metadata_text <- function(value, paragraphs = FALSE) {
  if (is.null(value) || is.list(value) && !length(value)) return(NULL)
  parts <- as.character(unlist(value, use.names = FALSE))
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
  names <- vapply(value, function(author) {
    if (is.list(author) && !is.null(author$name)) author <- author$name
    metadata_text(author) %||% ""
  }, character(1))
  names <- names[nzchar(names)]
  if (length(names)) names else NULL
}

html_document <- function(body, settings, math, fallback_title,
                          facts = document_facts(settings, NULL), safe = FALSE) {
  title <- facts$title %||% html_heading_title(body) %||% fallback_title
  head <- c("<!DOCTYPE html>", "<html>", "<head>",
            "<meta charset=\"utf-8\">",
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
            paste0("<title>", escape_html(title), "</title>"),
            html_style(settings$css),
            if (math && safe) math_safe_config,
            if (math) math_script(settings$math_url, settings$math_integrity),
            settings$header, "</head>", "<body>",
            if (facts$shown) html_title_block(facts))
  paste0(paste(head, collapse = "\n"), "\n", body, "</body>\n</html>\n")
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
  path <- css %||% system.file("css", "scrivlet.css", package = "scrivlet")
  if (!file.exists(path) || dir.exists(path))
    stop(sprintf("CSS file '%s', given to standalone_options() as 'css', no longer exists.", path),
         call. = FALSE)
  rules <- readLines(path, encoding = "UTF-8", warn = FALSE)
  # The rules go inside a style element, which this text would close early.
  if (any(grepl("</style", rules, ignore.case = TRUE)))
    stop(sprintf("CSS file '%s' must not contain \"</style\".", path), call. = FALSE)
  c("<style>", enc2utf8(rules), "</style>")
}

# MathJax's own safe extension, set before the typesetter loads: links in
# the mathematics keep only http and https (and relative) addresses, and
# styles, classes and ids written in it are filtered.
math_safe_config <- c(
  "<script>",
  paste0("window.MathJax = {loader: {load: ['ui/safe']}, options: {safeOptions: ",
         "{safeProtocols: {http: true, https: true, file: false, javascript: false, ",
         "data: false}}}};"),
  "</script>")

math_script <- function(url, integrity) {
  checks <- if (is.null(integrity)) "" else
    sprintf(" integrity=\"%s\" crossorigin=\"anonymous\"", escape_html(integrity))
  sprintf("<script id=\"MathJax-script\" async src=\"%s\"%s></script>", escape_html(url), checks)
}

# TRUE when the page holds text that the math typesetter would set with its
# default delimiters; it skips code, comments and the elements it never reads.
html_has_math <- function(body) {
  prose <- drop_stretches(body, "(?i)<!--|-->|</?(?:pre|code|script|style|textarea)(?![A-Za-z0-9])",
                          function(token) {
                            token <- tolower(token)
                            if (token == "<!--") "-->"
                            else if (startsWith(token, "<") && !startsWith(token, "</"))
                              paste0("</", substring(token, 2L))
                            else NA_character_
                          })
  follows(prose, "\\(", "\\)") || follows(prose, "\\[", "\\]") ||
    follows(prose, "$$", "$$", gap = 1L) ||
    follows(prose, "\\\\begin\\{[A-Za-z]+\\*?\\}", "\\end{", fixed = FALSE)
}

# TRUE when `close` occurs after the first `open`, with at least `gap` bytes
# between them.
follows <- function(text, open, close, gap = 0L, fixed = TRUE) {
  at <- regexpr(open, text, fixed = fixed, perl = !fixed, useBytes = TRUE)
  if (at < 0L) return(FALSE)
  rest <- substr(text, at + attr(at, "match.length") + gap, nchar(text, "bytes"))
  grepl(close, rest, fixed = TRUE, useBytes = TRUE)
}

# Removes each stretch from an opening token to the token that `closer`
# names for it (or to the end); one pass over the tokens, so that openers
# without a closer cost no rescans.
drop_stretches <- function(text, pattern, closer) {
  Encoding(text) <- "bytes"
  found <- gregexpr(pattern, text, perl = TRUE, useBytes = TRUE)[[1]]
  if (found[[1]] < 0L) return(utf8_text(text))
  tokens <- regmatches(text, list(found))[[1]]
  ends <- found + attr(found, "match.length") - 1L
  keep_from <- integer(length(found) + 1L)
  keep_to <- integer(length(found) + 1L)
  kept <- 0L
  from <- 1L
  wanted <- NA_character_
  for (i in seq_along(found)) {
    if (is.na(wanted)) {
      wanted <- closer(tokens[[i]])
      if (!is.na(wanted)) {
        kept <- kept + 1L
        keep_from[[kept]] <- from
        keep_to[[kept]] <- found[[i]] - 1L
      }
    } else if (tolower(tokens[[i]]) == wanted) {
      from <- ends[[i]] + 1L
      wanted <- NA_character_
    }
  }
  if (is.na(wanted)) {
    kept <- kept + 1L
    keep_from[[kept]] <- from
    keep_to[[kept]] <- nchar(text, "bytes")
  }
  utf8_text(paste(substring(text, keep_from[seq_len(kept)], keep_to[seq_len(kept)]), collapse = ""))
}

utf8_text <- function(bytes) {
  Encoding(bytes) <- "UTF-8"
  bytes
}

html_heading_title <- function(body) {
  open <- regexpr("(?i)<h[1-6](?=[\\s>])[^<>]*>", body, perl = TRUE)
  if (open < 0L) return(NULL)
  level <- substr(body, open + 2L, open + 2L)
  rest <- substring(body, open + attr(open, "match.length"))
  close <- regexpr(paste0("</h", level, ">"), tolower(rest), fixed = TRUE)
  if (close < 0L) return(NULL)
  inner <- gsub("<sup class=\"footnote-ref\"><a [^<>]*>[^<>]*</a></sup>", "",
                substr(rest, 1L, close - 1L))
  text <- unescape_html(gsub("<[^<>]*>", "", inner))
  text <- trimws(gsub("\\s+", " ", text))
  if (nzchar(text)) text else NULL
}

latex_document <- function(body, settings, facts = document_facts(settings, NULL)) {
  scanned <- drop_stretches(body, "\\\\(?:begin|end)\\{[vV]erbatim\\}", function(token)
    if (startsWith(token, "\\begin")) "\\end{verbatim}" else NA_character_)
  # \maketitle sets the title block; without one the first heading's text is
  # the PDF's title only, since it stands in the body already.
  maketitle <- !is.null(facts$title) || facts$shown
  # \title takes no paragraph break, so line breaks in a given title become spaces.
  one_line <- function(text) escape_latex(gsub("\\s+", " ", trimws(text)))
  title <- if (!is.null(facts$title)) one_line(facts$title)
           else if (maketitle) "" else latex_heading_title(scanned)
  if (!is.null(facts$subtitle)) title <- sprintf("%s\\\\[1ex]\\large %s", title, one_line(facts$subtitle))
  authors <- if (is.null(facts$author)) "" else
    paste(vapply(facts$author, one_line, character(1)), collapse = " \\and ")
  date <- if (is.null(facts$date)) "" else one_line(facts$date)
  abstract <- if (!is.null(facts$abstract))
    c("\\begin{abstract}",
      paste(vapply(strsplit(facts$abstract, "\n\n", fixed = TRUE)[[1]], one_line, character(1)),
            collapse = "\n\n"),
      "\\end{abstract}")
  packages <- latex_packages(scanned, body)
  preamble <- c("\\documentclass{article}", packages,
                if ("\\usepackage{graphicx}" %in% packages) image_scaling,
                if (grepl("\\linethickness", scanned, fixed = TRUE)) rule_thickness_fix,
                latex_characters(body),
                section_numbers(scanned, isTRUE(settings$number_sections)),
                # Long code and addresses break where they can rather than run past the margin.
                "\\setlength{\\emergencystretch}{3em}",
                settings$header,
                if (!is.null(title)) c(sprintf("\\title{%s}", title), sprintf("\\author{%s}", authors),
                                       sprintf("\\date{%s}", date)),
                "\\begin{document}", if (maketitle) "\\maketitle", abstract)
  paste0(paste(preamble, collapse = "\n"), "\n\n", body, "\\end{document}\n")
}

# The packages that the commands and environments of a LaTeX body need, in
# an order that works (hyperref last). Code blocks are looked for in the
# whole body, everything else outside them.
latex_packages <- function(scanned, body = scanned) {
  needed <- vapply(latex_package_patterns, grepl, logical(1), x = scanned, perl = TRUE)
  code <- grepl("\\begin{Verbatim}", body, fixed = TRUE)
  if (has_bytes(mapped_characters, body)) needed[["\\usepackage{amssymb}"]] <- TRUE
  boxes <- has_bytes(box_characters, body)
  c("\\usepackage[T1]{fontenc}", "\\usepackage[utf8]{inputenc}",
    "\\IfFileExists{lmodern.sty}{\\usepackage{lmodern}}{}",
    if (code) "\\usepackage{fvextra}",
    if (boxes) "\\IfFileExists{pmboxdraw.sty}{\\usepackage{pmboxdraw}}{}",
    names(latex_package_patterns)[needed])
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
section_numbers <- function(scanned, number) {
  if (!number) return("\\setcounter{secnumdepth}{-\\maxdimen}")
  if (!grepl("(?m)^\\\\section\\{", scanned, perl = TRUE) &&
      grepl("(?m)^\\\\subsection\\{", scanned, perl = TRUE))
    return("\\renewcommand{\\thesubsection}{\\arabic{subsection}}")
  NULL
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

latex_heading_title <- function(body) {
  start <- regexpr("(?m)^\\\\(?:sub)*(?:section|paragraph)\\*?\\{", body, perl = TRUE)
  if (start < 0L) return(NULL)
  from <- start + attr(start, "match.length")
  chars <- strsplit(substr(body, from, from + 10000L), "")[[1]]
  depth <- 1L
  escaped <- FALSE
  for (i in seq_along(chars)) {
    ch <- chars[[i]]
    if (escaped) {
      escaped <- FALSE
    } else if (ch == "\\") {
      escaped <- TRUE
    } else if (ch == "{") {
      depth <- depth + 1L
    } else if (ch == "}") {
      depth <- depth - 1L
      if (depth == 0L) {
        title <- trimws(gsub("\\s+", " ", paste(chars[seq_len(i - 1L)], collapse = "")))
        return(if (nzchar(title)) title else NULL)
      }
    }
  }
  NULL
}

escape_html <- function(text) {
  text <- gsub("&", "&amp;", text, fixed = TRUE)
  text <- gsub("<", "&lt;", text, fixed = TRUE)
  text <- gsub(">", "&gt;", text, fixed = TRUE)
  gsub("\"", "&quot;", text, fixed = TRUE)
}

unescape_html <- function(text) {
  text <- gsub("&quot;", "\"", text, fixed = TRUE)
  text <- gsub("&#(39|x27);", "'", text)
  text <- gsub("&lt;", "<", text, fixed = TRUE)
  text <- gsub("&gt;", ">", text, fixed = TRUE)
  gsub("&amp;", "&", text, fixed = TRUE)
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
