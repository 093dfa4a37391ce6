# R books and course sites, rendered as a user would, construct by construct.
#
#   Rscript bench/books.R [--lib DIR] [--corpus DIR] [--out DIR] [--cores N] [--no-latex]
#
# The corpus is ../shared/corpus/books (198 .Rmd/.qmd documents of 12 R books
# and course sites, with their configuration and .bib files). Each document
# is rendered unchanged, chunks not run, to HTML and LaTeX:
#   render_file(src, "x.html" / "x.tex", extensions = TRUE, footnotes = TRUE,
#               standalone = TRUE, evaluate = FALSE)
# For each construct of books and papers the table gives its occurrences in
# the sources (prose only: no front matter, fenced code, HTML comments, code
# spans or math) and those a reader still sees as text: in the page's visible
# text (no pre, code, script, style, math, contents or title), and in the
# LaTeX body with the renderer's escapes read back (no verbatim, code or
# math). Then each standalone .tex is compiled twice with pdflatex (60 s per
# run), beside `pandoc -s -f markdown -t latex` of the same source compiled
# the same way, in a scratch folder linked to the document's own folder,
# where a local image that the corpus does not hold gets a placeholder, so
# that a failure is the renderer's, not a missing file's.
#
# Writes OUT/report.md (printed too) and OUT/books.csv, one row a document.
suppressPackageStartupMessages({
  library(parallel)
  library(xml2)
})

arguments <- function(args) {
  known <- list(lib = NULL, corpus = NULL, out = file.path(tempdir(), "scrivlet-books"),
                cores = 4L, latex = TRUE)
  i <- 1L
  while (i <= length(args)) {
    a <- args[[i]]
    if (a == "--no-latex") { known$latex <- FALSE; i <- i + 1L; next }
    if (!a %in% c("--lib", "--corpus", "--out", "--cores") || i == length(args))
      stop("usage: Rscript bench/books.R [--lib DIR] [--corpus DIR] [--out DIR] [--cores N] [--no-latex]",
           call. = FALSE)
    name <- substring(a, 3L)
    known[[name]] <- if (name == "cores") as.integer(args[[i + 1L]]) else args[[i + 1L]]
    i <- i + 2L
  }
  known
}

`%||%` <- function(a, b) if (is.null(a)) b else a

opts <- arguments(commandArgs(trailingOnly = TRUE))
library(scrivlet, lib.loc = opts$lib)
script_dir <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  if (is.na(file)) "bench" else dirname(normalizePath(file))
})
corpus <- opts$corpus %||% file.path(dirname(dirname(dirname(script_dir))), "shared", "corpus", "books")
if (!dir.exists(corpus)) stop("No corpus: give --corpus DIR.", call. = FALSE)
dir.create(opts$out, showWarnings = FALSE, recursive = TRUE)
opts$out <- normalizePath(opts$out)
cores <- max(1L, opts$cores)
started <- Sys.time()

sources <- sort(list.files(corpus, pattern = "\\.(Rmd|qmd|rmarkdown)$", recursive = TRUE,
                           full.names = TRUE))
if (!length(sources)) stop(sprintf("No documents under %s.", corpus), call. = FALSE)

count <- function(pattern, text) sum(vapply(gregexpr(pattern, text, perl = TRUE),
                                            function(m) sum(m > 0L), 0L))
blank_out <- function(text, pattern) {
  m <- gregexpr(pattern, text, perl = TRUE)
  regmatches(text, m) <- lapply(regmatches(text, m), function(x) gsub("[^\n]", " ", x))
  text
}
inline_run <- "(?:(?!\\n[ \\t]*\\n)[\\s\\S])"
math_environments <- "equation|align|gather|multline|eqnarray|flalign|alignat|split|displaymath|math"

# The constructs: a name, the pattern in the source's prose and the pattern
# of what a reader sees of it when it is left as text (the renderers drop the
# backslash of "\@").
constructs <- list(
  list("bookdown `\\@ref(...)`", "\\\\@ref\\(", "@ref\\("),
  list("Quarto `@fig-`/`@tbl-`/`@sec-`/`@eq-`", "(?<![\\w.@])@(?:fig|tbl|sec|eq)-",
       "(?<![\\w.@])@(?:fig|tbl|sec|eq)-"),
  list("citations `[@key]`", NULL, NULL),
  list("raw TeX commands in prose `\\index{}` ...", "(?<![\\\\\\w])\\\\[A-Za-z]+", NULL),
  list("fenced div lines `:::`", "(?m)^[ \\t]*:::", "(?<!:):::"),
  list("image alone in its paragraph, no figure (with a description; any)", NULL, NULL),
  list("`Table:` captions", "(?m)^[ \\t]*Table:[ \\t]", "(?<!\\S)Table:\\s"),
  list("bookdown labels `(\\#fig:`/`(\\#tab:`/`(\\#eq:`", "\\(\\\\#(?:fig|tab|eq):", "\\(#(?:fig|tab|eq):"),
  list("bookdown text references `(ref:`", "\\(ref:", "\\(ref:"),
  # What a reference to a label that the document lacks writes.
  list("unresolved cross-references (`??` written)", NULL, "\\?\\?")
)
names(constructs) <- c("ref", "quarto", "cite", "tex", "div", "image", "table", "label", "textref",
                       "unresolved")
citation_pattern <- "\\[[^\\[\\]\\n]*?(?<![\\w.@])-?@(?!(?:fig|tbl|sec|eq)-)[A-Za-z0-9_][^\\[\\]\\n]*\\]"
lone_image <- "^[ \\t]*!\\[[^\\]\\n]+\\]\\([^)\\n]*\\)(\\{[^}\\n]*\\})?[ \\t]*$"

# The source's prose: no front matter, fenced code or HTML comments (lines
# kept, so that paragraphs stay apart), no code spans, no math.
source_prose <- function(lines) {
  keep <- rep(TRUE, length(lines))
  if (length(lines) && grepl("^---[ \t]*$", lines[[1L]])) {
    end <- which(grepl("^(---|\\.\\.\\.)[ \t]*$", lines))
    end <- end[end > 1L]
    if (length(end)) keep[seq_len(end[[1L]])] <- FALSE
  }
  fence <- NULL
  comment <- FALSE
  for (i in seq_along(lines)) {
    if (!keep[[i]]) next
    l <- lines[[i]]
    if (!is.null(fence)) {
      keep[[i]] <- FALSE
      if (grepl(sprintf("^[ \t]*%s{%d,}[ \t]*$", fence$char, fence$len), l, perl = TRUE)) fence <- NULL
      next
    }
    if (comment) {
      keep[[i]] <- FALSE
      if (grepl("-->", l, fixed = TRUE)) comment <- FALSE
      next
    }
    m <- regmatches(l, regexec("^[ \t]*(`{3,}|~{3,})(.*)$", l, perl = TRUE))[[1L]]
    if (length(m) && !(substr(m[[2L]], 1L, 1L) == "`" && grepl("`", m[[3L]], fixed = TRUE))) {
      fence <- list(char = if (substr(m[[2L]], 1L, 1L) == "`") "`" else "~", len = nchar(m[[2L]]))
      keep[[i]] <- FALSE
      next
    }
    if (grepl("^[ \t]*<!--", l) && !grepl("-->", sub("^[ \t]*<!--", "", l), fixed = TRUE)) {
      comment <- TRUE
      keep[[i]] <- FALSE
    }
  }
  text <- paste(ifelse(keep, sub("<!--.*?-->", "", lines, perl = TRUE), ""), collapse = "\n")
  text <- blank_out(text, sprintf("(?<!`)(`+)(?!`)%s*?(?<!`)\\1(?!`)", inline_run))
  # bookdown's equation labels stand inside the math.
  structure(strip_math(text), labels = count(constructs$label[[2L]], text))
}

strip_math <- function(x) {
  x <- blank_out(x, sprintf("(?<!\\\\)\\$\\$%s*?\\$\\$", "[\\s\\S]"))
  x <- blank_out(x, "(?<![\\\\$\\w])\\$(?![\\s$])(?:[^$\\\\\\n]|\\\\.|\\n(?![ \\t]*\\n))*?(?<![\\s\\\\])\\$(?![\\d$])")
  x <- blank_out(x, "\\\\\\([\\s\\S]*?\\\\\\)")
  x <- blank_out(x, "\\\\\\[[\\s\\S]*?\\\\\\]")
  blank_out(x, sprintf("\\\\begin\\{(%s)\\*?\\}[\\s\\S]*?\\\\end\\{\\1\\*?\\}", math_environments))
}

scan_source <- function(path) {
  lines <- readLines(path, warn = FALSE, encoding = "UTF-8")
  text <- source_prose(lines)
  split <- strsplit(text, "\n", fixed = TRUE)[[1L]]
  out <- vapply(names(constructs), function(k) {
    p <- constructs[[k]][[2L]]
    if (!is.null(p)) count(p, text) else 0
  }, 0)
  out[["cite"]] <- count(citation_pattern, text)
  out[["label"]] <- attr(text, "labels")
  blank <- !nzchar(trimws(c("", split, "")))
  alone <- function(pattern) {
    at <- which(grepl(pattern, split, perl = TRUE))
    sum(blank[at] & blank[at + 2L])
  }
  out[["image"]] <- alone(lone_image)
  out[["image_any"]] <- alone(sub("]+", "]*", lone_image, fixed = TRUE))
  out
}

# What the page shows as text.
page_left <- function(html) {
  page <- read_html(html, options = c("RECOVER", "NOERROR", "NOWARNING", "HUGE"))
  lone <- "//p[not(ancestor::figure)][count(*) = 1][normalize-space(text()) = '']"
  alone <- c(length(xml_find_all(page, paste0(lone, "[img[normalize-space(@alt) != '']]"))),
             length(xml_find_all(page, paste0(lone, "[img]"))))
  for (n in xml_find_all(page, paste0("//pre|//code|//script|//style|//title|//nav|//math|",
                                      "//*[contains(@class, 'math')]")))
    xml_remove(n)
  visible <- strip_math(xml_text(page))
  text_left(visible, alone, html = TRUE)
}

text_left <- function(visible, alone, html) {
  out <- vapply(names(constructs), function(k) {
    p <- constructs[[k]][[3L]]
    if (!is.null(p)) count(p, visible) else 0
  }, 0)
  out[["cite"]] <- count(citation_pattern, visible)
  out[["image"]] <- alone[[1L]]
  out[["image_any"]] <- alone[[2L]]
  if (html) out[["tex"]] <- count("(?<![\\\\\\w])\\\\[A-Za-z]+", visible)
  out
}

# What the LaTeX body shows as text: a backslash written as text is a raw
# command left as text; the rest is read with the escapes undone.
latex_left <- function(tex) {
  body <- sub("^[\\s\\S]*?\\\\begin\\{document\\}", "", tex, perl = TRUE)
  body <- gsub("\\\\begin\\{(verbatim|Verbatim|lstlisting|Highlighting|Shaded)\\}[\\s\\S]*?\\\\end\\{\\1\\}",
               "\n", body, perl = TRUE)
  body <- gsub("\\\\(texttt|passthrough|lstinline)\\{(?:[^{}]|\\{[^{}]*\\})*\\}", " ", body, perl = TRUE)
  body <- strip_math(body)
  blocks <- strsplit(body, "\n[ \t]*\n", perl = TRUE)[[1L]]
  # The LaTeX does not tell whether an image had a description.
  alone <- c(NA, sum(grepl("^\\s*(\\\\protect)?\\\\includegraphics(\\[[^]]*\\])?\\{[^}]*\\}\\s*$", blocks, perl = TRUE)))
  tex_text <- count("\\\\textbackslash(\\{\\})?[A-Za-z]", body)
  plain <- gsub("\\\\textbackslash(\\{\\})?", "\\\\", body, perl = TRUE)
  plain <- gsub("\\{\\[\\}", "[", plain, perl = TRUE)
  plain <- gsub("\\{\\]\\}", "]", plain, perl = TRUE)
  plain <- gsub("\\\\([#{}_%&$])", "\\1", plain, perl = TRUE)
  out <- text_left(plain, alone, html = FALSE)
  out[["tex"]] <- tex_text
  out
}

read_text <- function(f) {
  if (!file.exists(f)) return("")
  paste(readLines(f, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
}

placeholder_dir <- file.path(opts$out, "placeholders")
make_placeholders <- function() {
  dir.create(placeholder_dir, showWarnings = FALSE)
  png_file <- file.path(placeholder_dir, "placeholder.png")
  file.copy(system.file("examples", "plot.png", package = "scrivlet"), png_file, overwrite = TRUE)
  grDevices::jpeg(file.path(placeholder_dir, "placeholder.jpg"), width = 480, height = 320)
  graphics::par(mar = c(0, 0, 0, 0))
  graphics::plot.new()
  graphics::rect(0, 0, 1, 1, col = "grey80", border = NA)
  grDevices::dev.off()
  tex <- file.path(placeholder_dir, "placeholder.tex")
  writeLines(c("\\documentclass{article}\\pagestyle{empty}\\begin{document}",
               "\\rule{4cm}{3cm}\\end{document}"), tex)
  system2("pdflatex", c("-interaction=nonstopmode", "-output-directory", shQuote(placeholder_dir),
                        shQuote(tex)), stdout = FALSE, stderr = FALSE)
}

local_images <- function(path) {
  text <- read_text(path)
  refs <- unlist(regmatches(text, gregexpr("!\\[[^\\]]*\\]\\(<?[^)\\s>]+", text, perl = TRUE)))
  refs <- sub("^!\\[[^\\]]*\\]\\(<?", "", refs, perl = TRUE)
  refs <- refs[!grepl("^[a-z]+:", refs, ignore.case = TRUE) & !startsWith(refs, "/") &
                 !grepl("..", refs, fixed = TRUE)]
  unique(refs[grepl("\\.(png|jpe?g|pdf)$", refs, ignore.case = TRUE)])
}

first_error <- function(log) {
  lines <- if (file.exists(log)) readLines(log, warn = FALSE) else character()
  bang <- grep("^! ", lines, value = TRUE)
  if (length(bang)) sub("^! ", "", bang[[1L]]) else "stopped without an error line"
}

compile_twice <- function(dir) {
  old <- setwd(dir)
  on.exit(setwd(old))
  for (run in 1:2) {
    status <- suppressWarnings(system2("timeout", c("60", "pdflatex", "-interaction=nonstopmode",
                                                     "-halt-on-error", "-no-shell-escape", "doc.tex"),
                                       stdout = FALSE, stderr = FALSE, env = "max_print_line=1000"))
    if (status != 0L)
      return(list(ok = FALSE, error = if (status == 124L) "timed out after 60 s" else first_error("doc.log")))
  }
  list(ok = file.exists("doc.pdf"), error = NA_character_)
}

scratch <- function(path, dir) {
  unlink(dir, recursive = TRUE)
  dir.create(dir, recursive = TRUE)
  entries <- list.files(dirname(path), full.names = TRUE)
  file.symlink(normalizePath(entries), file.path(dir, basename(entries)))
  for (img in local_images(path)) {
    target <- file.path(dir, img)
    if (file.exists(target)) next
    dir.create(dirname(target), showWarnings = FALSE, recursive = TRUE)
    ext <- tolower(tools::file_ext(img))
    file.copy(file.path(placeholder_dir, paste0("placeholder.", if (ext == "jpeg") "jpg" else ext)), target)
  }
}

measure <- function(path, index) {
  dir <- file.path(opts$out, sprintf("%03d", index))
  scratch(path, file.path(dir, "scrivlet"))
  html <- file.path(dir, "scrivlet.html")
  tex <- file.path(dir, "scrivlet", "doc.tex")
  missing_keys <- character()
  render <- function(output) tryCatch({
    withCallingHandlers(render_file(path, output, extensions = TRUE, footnotes = TRUE,
                                    standalone = TRUE, evaluate = FALSE),
                        warning = function(w) {
                          said <- conditionMessage(w)
                          if (grepl("^Citation keys? not in the bibliography: ", said))
                            missing_keys <<- union(missing_keys, strsplit(
                              sub("^[^:]*: ", "", said), ", ", fixed = TRUE)[[1L]])
                          invokeRestart("muffleWarning")
                        })
    NA_character_
  }, error = function(e) conditionMessage(e))
  error_html <- render(html)
  error_tex <- render(tex)
  page <- if (is.na(error_html)) read_text(html) else ""
  out <- list(path = path, source = scan_source(path), error_html = error_html, error_tex = error_tex,
              cited = count('role="doc-biblioref"', page), missing_keys = missing_keys,
              html = page_left(if (is.na(error_html)) page else "<p></p>"),
              latex = latex_left(if (is.na(error_tex)) read_text(tex) else ""))
  if (opts$latex) {
    out$ours <- if (is.na(error_tex)) compile_twice(dirname(tex)) else list(ok = FALSE, error = "no LaTeX written")
    scratch(path, file.path(dir, "pandoc"))
    theirs <- file.path(dir, "pandoc", "doc.tex")
    made <- system2("timeout", c("60", "pandoc", "-s", "-f", "markdown", "-t", "latex", shQuote(path),
                                 "-o", shQuote(theirs)), stdout = FALSE, stderr = FALSE) == 0L
    out$pandoc <- if (made && file.exists(theirs)) compile_twice(dirname(theirs)) else
      list(ok = FALSE, error = "no LaTeX written")
  }
  out
}

if (opts$latex) make_placeholders()
results <- mclapply(seq_along(sources), function(i) {
  tryCatch(measure(sources[[i]], i), error = function(e) list(path = sources[[i]], failed = conditionMessage(e)))
}, mc.cores = cores, mc.preschedule = FALSE)
failed <- vapply(results, function(r) !is.list(r) || !is.null(r$failed), TRUE)
if (any(failed)) warning(sprintf("%d documents could not be measured", sum(failed)), call. = FALSE)
results <- results[!failed]

# The report.

column <- function(part, key) vapply(results, function(r) as.numeric(r[[part]][[key]]), 0)
cell <- function(x) {
  if (anyNA(x)) return("n/a")
  sprintf("%s (%d docs)", format(sum(x), big.mark = ","), sum(x > 0))
}
rows <- t(vapply(names(constructs), function(k) {
  cells <- vapply(c("source", "html", "latex"), function(part) {
    one <- cell(column(part, k))
    if (k == "image") one <- paste0(one, "; ", cell(column(part, "image_any")))
    one
  }, "")
  c(constructs[[k]][[1L]], cells)
}, character(4)))
table_md <- function(header, rows) {
  rows <- matrix(gsub("|", "\\|", rows, fixed = TRUE), ncol = length(header))
  c(paste("|", paste(header, collapse = " | "), "|"),
    paste("|", paste(rep("---", length(header)), collapse = " | "), "|"),
    apply(rows, 1L, function(r) paste("|", paste(r, collapse = " | "), "|")))
}
books <- sort(unique(vapply(results, function(r) strsplit(substring(r$path, nchar(corpus) + 2L), "/")[[1L]][[1L]], "")))
report <- c(
  "# R books and course sites",
  "",
  sprintf("%d documents of %d books and sites in %s; scrivlet %s, engine %s, pandoc %s; %s.",
          length(results), length(books), corpus, utils::packageVersion("scrivlet"), engine_version(),
          sub("^pandoc ", "", system2("pandoc", "--version", stdout = TRUE)[[1L]]),
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  sprintf("Render errors: HTML %d, LaTeX %d.", sum(!is.na(vapply(results, `[[`, "", "error_html"))),
          sum(!is.na(vapply(results, `[[`, "", "error_tex")))),
  "",
  "Left as text: in the page's visible text, and in the LaTeX body with its escapes read back. Goal 0.",
  "",
  table_md(c("construct", "in the sources (prose)", "left as text: HTML", "left as text: LaTeX"), rows))

cited <- vapply(results, function(r) as.numeric(r$cited %||% 0), 0)
missing_keys <- lapply(results, function(r) r$missing_keys)
report <- c(report, "",
  sprintf(paste("Citations resolved (linked to the reference list in HTML): %s; keys cited but not",
                "in the bibliography: %d in %d docs (each written \"(key?)\")."),
          cell(cited), sum(lengths(missing_keys)), sum(lengths(missing_keys) > 0)))

if (opts$latex) {
  ok <- function(who) vapply(results, function(r) isTRUE(r[[who]]$ok), TRUE)
  errors <- function(who) {
    e <- vapply(results, function(r) if (isTRUE(r[[who]]$ok)) NA_character_ else r[[who]]$error, "")
    e <- sub("^(LaTeX Error: File `).*('.*)$", "\\1...\\2", e)
    e <- sub("^(Package inputenc Error: Unicode character).*$", "\\1 ...", e)
    t <- sort(table(e[!is.na(e)]), decreasing = TRUE)
    if (!length(t)) return("none")
    paste(sprintf("`%s` (%d)", names(t), as.integer(t)), collapse = "; ")
  }
  report <- c(report, "",
    "## pdflatex, twice (60 s per run)",
    "",
    table_md(c("renderer", "compile twice"),
             rbind(c("scrivlet `render_file(..., extensions = TRUE, footnotes = TRUE, standalone = TRUE, evaluate = FALSE)`",
                     sprintf("%d of %d", sum(ok("ours")), length(results))),
                   c("pandoc `-s -f markdown -t latex`", sprintf("%d of %d", sum(ok("pandoc")), length(results))))),
    "",
    sprintf("Both: %d; scrivlet only: %d; pandoc only: %d; neither: %d.",
            sum(ok("ours") & ok("pandoc")), sum(ok("ours") & !ok("pandoc")),
            sum(!ok("ours") & ok("pandoc")), sum(!ok("ours") & !ok("pandoc"))),
    "", sprintf("scrivlet's failures: %s.", errors("ours")),
    "", sprintf("pandoc's failures: %s.", errors("pandoc")))
}
report <- c(report, "", sprintf("Run time: %.0f s on %d cores.",
                                as.numeric(difftime(Sys.time(), started, units = "secs")), cores))
writeLines(report, file.path(opts$out, "report.md"))

flat <- do.call(rbind, lapply(results, function(r) {
  row <- data.frame(path = substring(r$path, nchar(corpus) + 2L), error_html = r$error_html,
                    error_tex = r$error_tex, cited = r$cited %||% 0,
                    missing_keys = paste(r$missing_keys, collapse = " "))
  for (part in c("source", "html", "latex"))
    for (k in c(names(constructs), "image_any")) row[[paste(part, k, sep = "_")]] <- r[[part]][[k]]
  if (opts$latex) {
    row$latex_ok <- isTRUE(r$ours$ok)
    row$latex_error <- r$ours$error
    row$pandoc_ok <- isTRUE(r$pandoc$ok)
    row$pandoc_error <- r$pandoc$error
  }
  row
}))
utils::write.csv(flat, file.path(opts$out, "books.csv"), row.names = FALSE)
cat(report, sep = "\n")
cat(sprintf("\nWrote %s and %s\n", file.path(opts$out, "report.md"), file.path(opts$out, "books.csv")))
