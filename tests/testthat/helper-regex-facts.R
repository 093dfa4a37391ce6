# The regular expressions that standalone pages were once built with, which
# read the rendered HTML or LaTeX back. The facts that the native render now
# takes from the tree are checked against them.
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

unescape_html <- function(text) {
  text <- gsub("&quot;", "\"", text, fixed = TRUE)
  text <- gsub("&#(39|x27);", "'", text)
  text <- gsub("&lt;", "<", text, fixed = TRUE)
  text <- gsub("&gt;", ">", text, fixed = TRUE)
  gsub("&amp;", "&", text, fixed = TRUE)
}


regex_latex_packages <- function(body) {
  scanned <- drop_stretches(body, "\\\\(?:begin|end)\\{verbatim\\}", function(token)
    if (token == "\\begin{verbatim}") "\\end{verbatim}" else NA_character_)
  patterns <- scrivlet:::latex_package_patterns
  names(patterns)[vapply(patterns, grepl, logical(1), x = scanned, perl = TRUE)]
}
