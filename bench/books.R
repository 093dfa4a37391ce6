# R books and course sites, rendered as a user would, construct by construct.
#
#   Rscript bench/books.R [--lib DIR] [--corpus DIR] [--out DIR] [--cores N] [--no-latex] [--book]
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
# The renders' warnings name the labels of the references left unresolved
# ("??"); each is looked for in the document's and its book's sources.
#
# With --book, each book's documents are rendered as render_files(...,
# book = TRUE) renders them: a first parse of every chapter of the book
# collects its labels, and each document is then rendered knowing the other
# chapters' labels (under output names ending in ".book.html", which the
# links to another chapter name; the report counts those links).
#
# Writes OUT/report.md (printed too), OUT/books.csv (one row a document),
# OUT/unresolved.csv (one row an unresolved label) and OUT/tex-left.txt (each
# backslash command left as text, in context).
suppressPackageStartupMessages({
  library(parallel)
  library(xml2)
})

arguments <- function(args) {
  known <- list(lib = NULL, corpus = NULL, out = file.path(tempdir(), "scrivlet-books"),
                cores = 4L, latex = TRUE, book = FALSE)
  i <- 1L
  while (i <= length(args)) {
    a <- args[[i]]
    if (a == "--no-latex") { known$latex <- FALSE; i <- i + 1L; next }
    if (a == "--book") { known$book <- TRUE; i <- i + 1L; next }
    if (!a %in% c("--lib", "--corpus", "--out", "--cores") || i == length(args))
      stop("usage: Rscript bench/books.R [--lib DIR] [--corpus DIR] [--out DIR] [--cores N] [--no-latex] [--book]",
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

source(file.path(script_dir, "prose-scan.R"))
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
  # Left as text on purpose: the TeX of a formula that the math extension
  # does not read (as "\\[ \\beta \\]", or a formula that a list item cuts).
  list("of those, math-only commands (a formula not read as math)", NULL, NULL),
  list("fenced div lines `:::`", "(?m)^[ \\t]*:::", "(?<!:):::"),
  list("image alone in its paragraph, no figure (with a description; any)", NULL, NULL),
  list("`Table:` captions", "(?m)^[ \\t]*Table:[ \\t]", "(?<!\\S)Table:\\s"),
  list("bookdown labels `(\\#fig:`/`(\\#tab:`/`(\\#eq:`", "\\(\\\\#(?:fig|tab|eq):", "\\(#(?:fig|tab|eq):"),
  list("bookdown text references `(ref:`", "\\(ref:", "\\(ref:"),
  # What a reference to a label that the document lacks writes.
  list("unresolved cross-references (`??` written)", NULL, "\\?\\?")
)
names(constructs) <- c("ref", "quarto", "cite", "tex", "tex_math", "div", "image", "table", "label", "textref",
                       "unresolved")
citation_pattern <- "\\[[^\\[\\]\\n]*?(?<![\\w.@])-?@(?!(?:fig|tbl|sec|eq)-)[A-Za-z0-9_][^\\[\\]\\n]*\\]"
lone_image <- "^[ \\t]*!\\[[^\\]\\n]+\\]\\([^)\\n]*\\)(\\{[^}\\n]*\\})?[ \\t]*$"

# The source's prose: no front matter, fenced code or HTML comments (lines
# kept, so that paragraphs stay apart), no code spans, no math.
source_prose <- function(lines) {
  skip <- 0L
  if (length(lines) && grepl("^---[ \t]*$", lines[[1L]])) {
    end <- which(grepl("^(---|\\.\\.\\.)[ \t]*$", lines))
    end <- end[end > 1L]
    if (length(end)) skip <- end[[1L]]
  }
  keep <- scan_prose(lines, skip)$prose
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
  out[["tex_math"]] <- NA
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
page_left <- function(html, as_text = character()) {
  page <- read_html(html, options = c("RECOVER", "NOERROR", "NOWARNING", "HUGE"))
  lone <- "//p[not(ancestor::figure)][count(*) = 1][normalize-space(text()) = '']"
  alone <- c(length(xml_find_all(page, paste0(lone, "[img[normalize-space(@alt) != '']]"))),
             length(xml_find_all(page, paste0(lone, "[img]"))))
  for (n in xml_find_all(page, paste0("//pre|//code|//script|//style|//title|//nav|//math|",
                                      "//*[contains(@class, 'math')]")))
    xml_remove(n)
  visible <- strip_math(xml_text(page))
  text_left(visible, alone, html = TRUE, as_text)
}

text_left <- function(visible, alone, html, as_text = character()) {
  out <- vapply(names(constructs), function(k) {
    p <- constructs[[k]][[3L]]
    if (!is.null(p)) count(p, visible) else 0
  }, 0)
  out[["cite"]] <- count(citation_pattern, visible)
  out[["image"]] <- alone[[1L]]
  out[["image_any"]] <- alone[[2L]]
  if (html) out <- with_commands(out, commands_shown(tex_left, visible, as_text))
  out
}

# Each match of pattern in text with a little of the text around it, on one
# line.
in_context <- function(pattern, text, width = 30L) {
  at <- gregexpr(pattern, text, perl = TRUE)[[1L]]
  if (at[[1L]] < 0L) return(character())
  vapply(seq_along(at), function(i) {
    from <- max(1L, at[[i]] - width)
    to <- at[[i]] + attr(at, "match.length")[[i]] - 1L + width
    gsub("\\s+", " ", substr(text, from, to), perl = TRUE)
  }, "")
}
tex_left <- "(?<![\\\\\\w])\\\\[A-Za-z]+"
# The commands of pattern shown in text (in context), but for those whose
# name the source only writes after an escaped backslash ("\\U00f6"): text
# that the source means as text.
commands_shown <- function(pattern, text, as_text) {
  names <- sub("^.*?([A-Za-z]+)$", "\\1", matches(pattern, text), perl = TRUE)
  keep <- !names %in% as_text
  structure(in_context(pattern, text)[keep], names = names[keep])
}
with_commands <- function(out, shown) {
  math <- names(shown) %in% math_only
  out[["tex"]] <- length(shown)
  out[["tex_math"]] <- sum(math)
  attr(out, "shown") <- paste0(ifelse(math, "[math] ", ""), unname(shown))
  out
}
# The commands that the renderer leaves as text in prose because only math
# mode takes them.
math_only <- c(
  "alpha", "beta", "gamma", "delta", "epsilon", "varepsilon", "zeta", "eta", "theta", "vartheta",
  "iota", "kappa", "lambda", "mu", "nu", "xi", "pi", "varpi", "rho", "varrho", "sigma", "varsigma",
  "tau", "upsilon", "phi", "varphi", "chi", "psi", "omega", "Gamma", "Delta", "Theta", "Lambda",
  "Xi", "Pi", "Sigma", "Upsilon", "Phi", "Psi", "Omega", "frac", "dfrac", "tfrac", "sqrt", "sum",
  "prod", "int", "iint", "oint", "lim", "limsup", "liminf", "infty", "partial", "nabla", "cdot",
  "cdots", "ldots", "vdots", "ddots", "times", "div", "pm", "mp", "leq", "geq", "le", "ge", "neq",
  "ne", "approx", "equiv", "sim", "simeq", "propto", "in", "notin", "subset", "subseteq", "cup",
  "cap", "forall", "exists", "mathbf", "mathrm", "mathit", "mathcal", "mathbb", "boldsymbol",
  "operatorname", "left", "right", "big", "Big", "bigg", "Bigg", "hat", "bar", "tilde", "vec",
  "dot", "ddot", "overline", "underline", "overbrace", "underbrace", "binom", "log", "ln", "exp",
  "sin", "cos", "tan", "max", "min", "arg", "det", "mid", "rightarrow", "leftarrow", "Rightarrow",
  "Leftarrow", "to", "mapsto", "lvert", "rvert", "langle", "rangle", "quad", "qquad",
  "displaystyle", "text", "mathsf", "mathtt", "mathfrak")
# The names that the source's prose writes only after an even run of
# backslashes.
escaped_names <- function(text) {
  runs <- matches("(?<!\\\\)\\\\+[A-Za-z]+", text)
  backslashes <- nchar(sub("[A-Za-z]+$", "", runs))
  names <- sub("^\\\\+", "", runs)
  setdiff(names[backslashes %% 2L == 0L], names[backslashes %% 2L == 1L])
}

# What the LaTeX body shows as text: a backslash written as text is a raw
# command left as text; the rest is read with the escapes undone.
latex_left <- function(tex, as_text = character()) {
  body <- sub("^[\\s\\S]*?\\\\begin\\{document\\}", "", tex, perl = TRUE)
  body <- gsub("\\\\begin\\{(verbatim|Verbatim|lstlisting|Highlighting|Shaded)\\}[\\s\\S]*?\\\\end\\{\\1\\}",
               "\n", body, perl = TRUE)
  body <- gsub("\\\\(texttt|passthrough|lstinline)(\\{(?:[^{}\\\\]|\\\\.|(?2))*\\})", " ", body, perl = TRUE)
  # A heading's text for the PDF's bookmarks is not shown on the page.
  body <- gsub("\\\\texorpdfstring(\\{(?:[^{}\\\\]|\\\\.|(?1))*\\})\\{(?:[^{}\\\\]|\\\\.|(?1))*\\}", "\\1", body, perl = TRUE)
  body <- strip_math(body)
  blocks <- strsplit(body, "\n[ \t]*\n", perl = TRUE)[[1L]]
  # The LaTeX does not tell whether an image had a description.
  alone <- c(NA, sum(grepl("^\\s*(\\\\protect)?\\\\includegraphics(\\[[^]]*\\])?\\{[^}]*\\}\\s*$", blocks, perl = TRUE)))
  tex_shown <- "\\\\textbackslash(\\{\\})?[A-Za-z]+"
  plain <- gsub("\\\\textbackslash(\\{\\})?", "\\\\", body, perl = TRUE)
  plain <- gsub("\\{\\[\\}", "[", plain, perl = TRUE)
  plain <- gsub("\\{\\]\\}", "]", plain, perl = TRUE)
  plain <- gsub("\\\\([#{}_%&$])", "\\1", plain, perl = TRUE)
  out <- text_left(plain, alone, html = FALSE)
  out <- with_commands(out, commands_shown(tex_shown, body, as_text))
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

# The labels each document defines, as the source shows them: heading ids
# (written, or made from the heading's text as pandoc does), ids in
# attributes, bookdown's "(\#type:x)" labels, and chunk labels (with whether
# the chunk makes a figure or table: a caption option or a fig-/tbl- label).
auto_id <- function(heading) {
  id <- tolower(gsub("[^[:alnum:]_. -]", "", heading))
  id <- gsub("\\s+", "-", trimws(id), perl = TRUE)
  sub("^[^[:alpha:]]+", "", id)
}
defined_labels <- function(path) {
  lines <- readLines(path, warn = FALSE, encoding = "UTF-8")
  fences <- scan_prose(lines)$fences
  text <- source_prose(lines)
  split <- strsplit(text, "\n", fixed = TRUE)[[1L]]
  headings <- sub("^#{1,6}[ \t]+", "", grep("^#{1,6}[ \t]", split, value = TRUE, perl = TRUE))
  written <- sub("^.*\\{[^}]*#([^\\s}]+)[^}]*\\}[ \t]*$", "\\1",
                 grep("\\{[^}]*#[^\\s}]+[^}]*\\}[ \t]*$", headings, value = TRUE, perl = TRUE), perl = TRUE)
  made <- auto_id(sub("[ \t]*\\{[^}]*\\}[ \t]*$", "", headings, perl = TRUE))
  ids <- sub("^\\{#|^#", "", matches("(?<=[{ ])#[A-Za-z][\\w:.-]*(?=[ }])", text))
  bookdown <- sub("^\\(\\\\#", "", sub("\\)$", "", matches("\\(\\\\#[A-Za-z]+:[\\w:.-]+\\)", paste(lines, collapse = "\n"))))
  chunks <- fences[grepl("^\\{[A-Za-z]", fences$info), , drop = FALSE]
  chunk_label <- function(line, info) {
    m <- regmatches(info, regexec("^\\{[A-Za-z]\\w*[ ,]+([A-Za-z0-9][\\w.:-]*)[ \t]*[,}]", info, perl = TRUE))[[1L]]
    if (length(m)) return(m[[2L]])
    m <- regmatches(info, regexec("label[ \t]*=[ \t]*[\"']([^\"']+)[\"']", info, perl = TRUE))[[1L]]
    if (length(m)) return(m[[2L]])
    after <- lines[seq(line + 1L, length.out = min(30L, length(lines) - line))]
    hash <- grep("^#\\|[ \t]*label:", after, value = TRUE)
    if (length(hash)) gsub("^#\\|[ \t]*label:[ \t]*|[\"' \t]", "", hash[[1L]]) else NA_character_
  }
  figure_chunk <- function(line, info, label) {
    after <- lines[seq(line + 1L, length.out = min(30L, length(lines) - line))]
    opts <- c(info, grep("^#\\|", after, value = TRUE))
    any(grepl("fig[.-]cap|tab[.-]cap|tbl-cap|kable|caption", opts)) || grepl("^(fig|tbl)-", label)
  }
  labels <- vapply(seq_len(nrow(chunks)), function(i) chunk_label(chunks$line[[i]], chunks$info[[i]]), "")
  keep <- !is.na(labels)
  chunk_figures <- vapply(which(keep), function(i) figure_chunk(chunks$line[[i]], chunks$info[[i]], labels[[i]]), TRUE)
  list(labels = unique(c(written, made, ids, bookdown)), chunks = unique(labels[keep]),
       figures = unique(labels[keep][chunk_figures]))
}
book_of <- function(path) strsplit(substring(path, nchar(corpus) + 2L), "/")[[1L]][[1L]]
label_index <- lapply(sources, defined_labels)
names(label_index) <- sources

# --book: each document's book context (its chapter number and the other
# chapters' labels), made as render_files(..., book = TRUE) makes it, with
# the arguments of the renders below.
book_contexts <- NULL
if (opts$book) {
  book_names <- vapply(sources, book_of, "")
  by_book <- mclapply(unique(book_names), function(b) {
    srcs <- sources[book_names == b]
    outputs <- file.path(opts$out, "book", sub("\\.[^.]+$", ".book.html", substring(srcs, nchar(corpus) + 2L)))
    contexts <- scrivlet:::book_contexts(normalizePath(srcs), outputs,
                                         list(extensions = TRUE, footnotes = TRUE))
    names(contexts) <- srcs
    contexts
  }, mc.cores = cores)
  book_contexts <- unlist(by_book, recursive = FALSE)
}

# Each label that the render left unresolved, with how often the source
# refers to it and where it is defined: "figure chunk" (a chunk of this
# document that makes a figure or table only when it runs), "chunk" (another
# chunk of this document), "defined here" (a label the renderer missed),
# "other chapter" (defined in another document of the same book), "nowhere"
# (not in the corpus's copy of the book).
unresolved_kinds <- function(path, labels) {
  if (!length(labels)) return(data.frame(label = character(), kind = character(), refs = integer()))
  here <- label_index[[path]]
  others <- label_index[sources != path & vapply(sources, book_of, "") == book_of(path)]
  elsewhere <- unique(unlist(lapply(others, function(x) c(x$labels, x$chunks))))
  text <- source_prose(readLines(path, warn = FALSE, encoding = "UTF-8"))
  kinds <- vapply(labels, function(l) {
    name <- sub("^(fig|tab|tbl|eq):", "", l)
    if (name %in% here$figures || l %in% here$figures) "figure chunk"
    else if (name %in% here$chunks || l %in% here$chunks) "chunk"
    else if (l %in% here$labels) "defined here"
    else if (l %in% elsewhere || name %in% elsewhere) "other chapter"
    else "nowhere"
  }, "")
  quoted <- gsub("([.\\\\+*?^$()\\[\\]{}|-])", "\\\\\\1", labels, perl = TRUE)
  refs <- vapply(quoted, function(q) count(sprintf("\\\\@ref\\(%s\\)|(?<![\\w.@])@%s(?![\\w:-])", q, q), text), 0)
  data.frame(label = labels, kind = unname(kinds), refs = as.integer(refs))
}

measure <- function(path, index) {
  dir <- file.path(opts$out, sprintf("%03d", index))
  scratch(path, file.path(dir, "scrivlet"))
  html <- file.path(dir, "scrivlet.html")
  tex <- file.path(dir, "scrivlet", "doc.tex")
  missing_keys <- character()
  unresolved <- character()
  if (!is.null(book_contexts)) assign("book", book_contexts[[path]], envir = scrivlet:::book_context)
  render <- function(output) tryCatch({
    withCallingHandlers(render_file(path, output, extensions = TRUE, footnotes = TRUE,
                                    standalone = TRUE, evaluate = FALSE),
                        warning = function(w) {
                          said <- conditionMessage(w)
                          if (grepl("^Citation keys? not in the bibliography: ", said))
                            missing_keys <<- union(missing_keys, strsplit(
                              sub("^[^:]*: ", "", said), ", ", fixed = TRUE)[[1L]])
                          if (grepl("^Unresolved cross-reference\\(s\\): ", said))
                            unresolved <<- union(unresolved, strsplit(
                              sub("^[^:]*: ", "", said), ", ", fixed = TRUE)[[1L]])
                          invokeRestart("muffleWarning")
                        })
    NA_character_
  }, error = function(e) conditionMessage(e))
  as_text <- escaped_names(source_prose(readLines(path, warn = FALSE, encoding = "UTF-8")))
  error_html <- render(html)
  error_tex <- render(tex)
  page <- if (is.na(error_html)) read_text(html) else ""
  out <- list(path = path, source = scan_source(path), error_html = error_html, error_tex = error_tex,
              cited = count('role="doc-biblioref"', page), missing_keys = missing_keys,
              chapter_links = count('href="[^"#]*\\.book\\.html#', page),
              unresolved = unresolved_kinds(path, unresolved),
              html = page_left(if (is.na(error_html)) page else "<p></p>", as_text),
              latex = latex_left(if (is.na(error_tex)) read_text(tex) else "", as_text))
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

unresolved <- do.call(rbind, lapply(results, function(r)
  if (nrow(r$unresolved)) cbind(path = substring(r$path, nchar(corpus) + 2L), r$unresolved)))
if (is.null(unresolved))
  unresolved <- data.frame(path = character(), label = character(), kind = character(), refs = integer())
kinds <- c("figure chunk", "chunk", "defined here", "other chapter", "nowhere")
chapter_links <- vapply(results, function(r) as.numeric(r$chapter_links %||% 0), 0)
report <- c(report, "",
  if (opts$book)
    sprintf(paste("Rendered as books (--book: each book's chapters together, as render_files(...,",
                  "book = TRUE) renders them): references linked to another chapter in HTML: %s."),
            cell(chapter_links))
  else "Each document rendered alone (--book renders each book's chapters together).",
  "",
  "## Unresolved cross-references",
  "",
  paste("The labels the renders warned about, by where the book defines them; references: those",
        "in the sources' prose that name the label. The chunks are not run, so a chunk of the",
        "document makes no figure or table: \"figure chunk\" has a caption option or a fig-/tbl- label,",
        "\"chunk\" is another chunk (most make a table with a caption in their code). \"defined here\":",
        "a label that the document's source holds, which the renderer missed; \"other chapter\": defined",
        "in another document of the same book (bookdown and Quarto number across chapters); \"nowhere\":",
        "in no document of the corpus's copy of the book (which holds some chapters only)."),
  "",
  table_md(c("label defined", "labels", "references", "documents"),
           t(vapply(kinds, function(k) {
             u <- unresolved[unresolved$kind == k, , drop = FALSE]
             c(k, nrow(u), sum(u$refs), length(unique(u$path)))
           }, character(4)))))
utils::write.csv(unresolved, file.path(opts$out, "unresolved.csv"), row.names = FALSE)
shown <- unlist(lapply(results, function(r) {
  where <- substring(r$path, nchar(corpus) + 2L)
  c(if (length(attr(r$html, "shown"))) paste0(where, " (HTML): ", attr(r$html, "shown")),
    if (length(attr(r$latex, "shown"))) paste0(where, " (LaTeX): ", attr(r$latex, "shown")))
}))
writeLines(shown, file.path(opts$out, "tex-left.txt"))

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
