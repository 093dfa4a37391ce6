# The reading of R Markdown sources that the corpus benchmarks share: which
# lines are prose, and a few helpers to count and cut out constructs.
#
#   source(file.path(script_dir, "prose-scan.R"))

count <- function(pattern, text) {
  sum(vapply(gregexpr(pattern, text, perl = TRUE), function(m) sum(m > 0L), 0L))
}
matches <- function(pattern, text) {
  unlist(regmatches(text, gregexpr(pattern, text, perl = TRUE)), use.names = FALSE)
}
# Keeps the line count so that regions can be cut out without moving lines.
blank_out <- function(text, pattern) {
  m <- gregexpr(pattern, text, perl = TRUE)
  regmatches(text, m) <- lapply(regmatches(text, m), function(x) gsub("[^\n]", " ", x))
  text
}
# A run of text that does not cross a blank line: inline constructs stay in
# their paragraph.
inline_run <- "(?:(?!\\n[ \\t]*\\n)[\\s\\S])"

# Lines that are prose: not the first `skip` lines (the front matter), fenced
# code or HTML comment. Fences may be indented (chunks inside list items
# are); indented code blocks are not tracked. Returns the lines that are
# prose and the fences that were opened (line, info string).
scan_prose <- function(lines, skip = 0L) {
  n <- length(lines)
  prose <- rep(TRUE, n)
  prose[seq_len(min(skip, n))] <- FALSE
  fences <- data.frame(line = integer(), info = character())
  fence <- NULL
  comment <- FALSE
  for (i in seq_len(n)) {
    if (!prose[[i]]) next
    l <- lines[[i]]
    if (!is.null(fence)) {
      prose[[i]] <- FALSE
      if (grepl(sprintf("^[ \t]*%s{%d,}[ \t]*$", fence$char, fence$len), l, perl = TRUE)) fence <- NULL
      next
    }
    if (comment) {
      prose[[i]] <- FALSE
      if (grepl("-->", l, fixed = TRUE)) comment <- FALSE
      next
    }
    m <- regmatches(l, regexec("^[ \t]*(`{3,}|~{3,})(.*)$", l, perl = TRUE))[[1L]]
    if (length(m) && !(substr(m[[2L]], 1L, 1L) == "`" && grepl("`", m[[3L]], fixed = TRUE))) {
      fence <- list(char = if (substr(m[[2L]], 1L, 1L) == "`") "`" else "~", len = nchar(m[[2L]]))
      fences[nrow(fences) + 1L, ] <- list(i, trimws(m[[3L]]))
      prose[[i]] <- FALSE
      next
    }
    if (grepl("^[ \t]*<!--", l) && !grepl("-->", sub("^[ \t]*<!--", "", l), fixed = TRUE)) {
      comment <- TRUE
      prose[[i]] <- FALSE
    }
  }
  list(prose = prose, fences = fences)
}
