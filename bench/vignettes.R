# Real R vignettes, rendered as a user would and checked construct by construct.
#
#   Rscript bench/vignettes.R [--lib DIR] [--out DIR] [--cores N] [--no-latex] [--limit N]
#
# The corpus is the list of .Rmd/.md vignette sources that tools/vignette-corpus
# prints (run `sh tools/vignette-corpus` once, as root, to install it). Each
# source is rendered unchanged, chunks not run:
#   scrivlet: render_file(src, "x.html" / "x.tex", extensions = TRUE,
#             footnotes = TRUE, standalone = TRUE)
#   pandoc:   pandoc -s -f markdown -t html --mathjax / -t latex
# The sources are scanned for each construct (outside front matter, fenced
# code, HTML comments, code spans and, where it matters, math), and the HTML
# pages are checked for what a reader would see of it. The text checks read
# scrivlet's body from a second render with source positions, which finds
# each chunk's block and leaves out the blocks that the front matter became.
# Then both .tex files of every source are compiled twice with pdflatex in a
# scratch folder that holds the vignette's own files; a local raster image
# that the source names but that only running the chunks would make gets a
# grey placeholder, so that a failure is the renderer's, not a missing file's.
#
# Writes OUT/report.md (printed too) and OUT/vignettes.csv, one row a source.
suppressPackageStartupMessages({
  library(parallel)
  library(xml2)
})

arguments <- function(args) {
  known <- list(lib = NULL, out = file.path(dirname(tempdir()), "scrivlet-vignettes"),
                cores = 6L, latex = TRUE, limit = Inf)
  i <- 1L
  while (i <= length(args)) {
    a <- args[[i]]
    if (a == "--no-latex") { known$latex <- FALSE; i <- i + 1L; next }
    if (!a %in% c("--lib", "--out", "--cores", "--limit") || i == length(args))
      stop("usage: Rscript bench/vignettes.R [--lib DIR] [--out DIR] [--cores N] [--no-latex] [--limit N]",
           call. = FALSE)
    value <- args[[i + 1L]]
    name <- substring(a, 3L)
    known[[name]] <- switch(name, cores = as.integer(value), limit = as.numeric(value), value)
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
dir.create(opts$out, showWarnings = FALSE, recursive = TRUE)
opts$out <- normalizePath(opts$out)
started <- Sys.time()

corpus_tool <- file.path(dirname(script_dir), "tools", "vignette-corpus")
sources <- system2("sh", c(shQuote(corpus_tool), "--list"), stdout = TRUE)
sources <- sources[file.exists(sources)]
if (is.finite(opts$limit)) sources <- head(sources, opts$limit)
if (!length(sources)) stop("No vignette sources found: run `sh tools/vignette-corpus` first.", call. = FALSE)

# The sources.

source(file.path(script_dir, "prose-scan.R"))

front_matter <- function(lines) {
  if (!length(lines) || !grepl("^---[ \t]*$", lines[[1L]])) return(NULL)
  end <- which(grepl("^(---|\\.\\.\\.)[ \t]*$", lines))
  end <- end[end > 1L]
  if (!length(end)) return(NULL)
  end <- end[[1L]]
  values <- tryCatch(yaml::yaml.load(paste(lines[seq_len(end - 1L)[-1L]], collapse = "\n")),
                     error = function(e) NULL)
  if (!is.list(values) || is.null(names(values))) return(NULL)
  title <- values$title
  list(end = end, keys = names(values),
       title = if (is.character(title) && length(title) == 1L) title else NA_character_)
}

# Lines that are prose: not front matter, fenced code or HTML comment.
# Indented code blocks are not tracked: in vignettes they are rare and hold R
# output, which the checks below do not mistake for these constructs often.
scan_lines <- function(lines) {
  fm <- front_matter(lines)
  s <- scan_prose(lines, if (is.null(fm)) 0L else fm$end)
  list(prose = s$prose, fences = s$fences, front = fm)
}

# A knitr chunk fence: a brace group whose first token is a bare word.
chunk_engine <- function(info) {
  m <- regmatches(info, regexec("^\\{[ \t]*([A-Za-z][A-Za-z0-9_]*)(?=[ \t,}])", info, perl = TRUE))
  vapply(m, function(x) if (length(x)) tolower(x[[2L]]) else NA_character_, "")
}

heading_attr_pattern <- "\\{[ \t]*(-|\\.unnumbered|[#.][A-Za-z_][^{}]*|[A-Za-z_][\\w-]*=[^{}]*)\\}[ \t]*$"

scan_source <- function(path) {
  lines <- readLines(path, warn = FALSE, encoding = "UTF-8")
  if (length(lines)) lines[[1L]] <- sub("^\ufeff", "", lines[[1L]])
  s <- scan_lines(lines)
  prose_lines <- ifelse(s$prose, lines, "")
  prose_lines <- sub("<!--.*?-->", "", prose_lines, perl = TRUE)
  text <- paste(prose_lines, collapse = "\n")
  text <- blank_out(text, sprintf("(?<!`)(`+)(?!`)%s*?(?<!`)\\1(?!`)", inline_run))
  code_free <- strsplit(text, "\n", fixed = TRUE)[[1L]]
  length(code_free) <- length(lines)
  code_free[is.na(code_free)] <- ""

  display <- matches(sprintf("(?<!\\\\)\\$\\$%s*?\\$\\$", inline_run), text)
  display_body <- substring(display, 3L, nchar(display) - 2L)
  blanks <- grepl("^\\s|\\s$", display_body, perl = TRUE)
  text <- blank_out(text, sprintf("(?<!\\\\)\\$\\$%s*?\\$\\$", inline_run))
  inline_pattern <- "(?<![\\\\$\\w])\\$(?![\\s$])((?:[^$\\\\\\n]|\\\\.|\\n(?![ \\t]*\\n))*?)(?<![\\s\\\\])\\$(?![\\d$])"
  inline <- matches(inline_pattern, text)
  text <- blank_out(text, inline_pattern)

  refs <- matches("\\[\\^[^\\]\\s]+\\](?!:)", text)
  defs <- matches("(?m)^ {0,3}\\[\\^[^\\]\\s]+\\]:", text)
  ref_labels <- unique(tolower(sub("^\\[\\^(.*)\\]$", "\\1", refs)))
  def_labels <- unique(tolower(sub("^ *\\[\\^(.*)\\]:$", "\\1", defs)))
  inline_notes <- count("(?<![\\\\\\[])\\^\\[", text)
  spans <- count("(?<![!\\\\])\\[(?!\\^)[^\\[\\]\\n]*\\](?:\\(\\))?\\{[^{}\\n]*\\}", text)
  notes_free <- gsub("\\[\\^[^\\]\\s]+\\]:?|\\^\\[", " ", text, perl = TRUE)
  sup <- count("(?<![\\\\\\w^])\\^(?:[^\\s^\\\\]|\\\\.)+\\^", notes_free)
  sub <- count("(?<![~\\\\])~(?!~)(?:[^\\s~\\\\]|\\\\.)+(?<!~)~(?!~)", notes_free)

  links <- c(matches("\\]\\(#[^)\\s]+\\)", text),
             matches("(?m)^ {0,3}\\[[^\\]]+\\]:[ \t]*#\\S+", text),
             matches("href=[\"']#[^\"']+[\"']", text))
  targets <- utils::URLdecode(sub("^.*#", "", sub("[)\"']$", "", links)))
  targets <- targets[!grepl("^fn", targets)]

  heading_lines <- which(s$prose & grepl("^ {0,3}#{1,6}[ \t]", code_free))
  atx <- code_free[heading_lines]
  atx <- sub("[ \t]+#+[ \t]*$", "", atx)
  setext <- which(s$prose & grepl("^ {0,3}(=+|-+)[ \t]*$", code_free))
  setext <- setext[setext > 1L]
  setext <- setext[s$prose[setext - 1L] & nzchar(trimws(code_free[setext - 1L])) &
                     !grepl("^ {0,3}([-*+]|\\d+[.)])[ \t]|^ {0,3}#|^[ \t]*\\|", code_free[setext - 1L]) &
                     !grepl("^ {0,3}(=+|-+)[ \t]*$", code_free[setext - 1L])]
  setext <- setext[setext == 2L | !nzchar(trimws(code_free[pmax(setext - 2L, 1L)])) |
                     !s$prose[pmax(setext - 2L, 1L)]]
  headings <- c(atx, code_free[setext - 1L])
  attributed <- headings[grepl(heading_attr_pattern, headings, perl = TRUE)]
  ids <- matches("(?<=\\{|\\s)#[A-Za-z_][\\w:.-]*", sub(paste0("^.*?(", heading_attr_pattern, ")"), "\\1", attributed, perl = TRUE))
  ids <- substring(ids, 2L)

  table_cells <- 0L
  delimiter <- which(s$prose & grepl("^[ \t]*\\|?[ \t]*:?-+:?[ \t]*(\\|[ \t]*:?-+:?[ \t]*)+\\|?[ \t]*$", code_free) |
                       s$prose & grepl("^[ \t]*\\|[ \t]*:?-+:?[ \t]*\\|[ \t]*$", code_free))
  for (d in delimiter[delimiter > 1L]) {
    rows <- d - 1L
    j <- d + 1L
    while (j <= length(lines) && s$prose[[j]] && grepl("|", code_free[[j]], fixed = TRUE) &&
           nzchar(trimws(code_free[[j]]))) { rows <- c(rows, j); j <- j + 1L }
    table_cells <- table_cells + count("~~[^~\\n]+~~", code_free[rows])
  }

  engines <- chunk_engine(s$fences$info)
  list(front = s$front, chunks = s$fences$line[!is.na(engines)], engines = engines[!is.na(engines)],
       heading_attrs = length(attributed), heading_ids = ids, links = targets,
       inline_notes = inline_notes, note_refs = length(refs),
       bracket_notes = length(intersect(ref_labels, def_labels)),
       spans = spans, display = trimws(display_body), display_blank = blanks,
       inline_math = substring(inline, 2L, nchar(inline) - 1L),
       sup = sup, sub = sub, table_strike = table_cells)
}

# The pages.

escape_html <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  gsub(">", "&gt;", x, fixed = TRUE)
}
regex_quote <- function(x) gsub("([][{}()^$.|*+?\\\\])", "\\\\\\1", x, perl = TRUE)
squash <- function(x) gsub("\\s+", " ", x, perl = TRUE)
# Whether each formula reaches the output intact between math delimiters.
math_intact <- function(formulas, output, display, html) {
  if (!length(formulas)) return(logical())
  output <- squash(output)
  # Quotes may or may not be written as references; both read the same.
  if (html) output <- gsub("&#39;|&#x27;|&apos;", "'", gsub("&quot;|&#34;", "\"", output))
  body <- squash(formulas)
  if (html) body <- escape_html(body)
  # The page's MathJax reads $$ and \[ as display delimiters but only
  # \( as an inline one: a formula left between single dollars is text.
  open <- if (display) "(?:\\$\\$|\\\\\\[)" else "\\\\\\("
  close <- if (display) "(?:\\$\\$|\\\\\\])" else "\\\\\\)"
  vapply(body, function(b) grepl(paste0(open, " ?", regex_quote(b), " ?", close), output, perl = TRUE),
         TRUE, USE.NAMES = FALSE)
}

strip_math_text <- function(x) {
  x <- gsub("\\\\\\([\\s\\S]*?\\\\\\)", " ", x, perl = TRUE)
  x <- gsub("\\\\\\[[\\s\\S]*?\\\\\\]", " ", x, perl = TRUE)
  x <- gsub("\\$\\$[\\s\\S]*?\\$\\$", " ", x, perl = TRUE)
  # Raw LaTeX in prose, which MathJax typesets or the page shows as written:
  # its `]{` is no span.
  x <- gsub("\\\\begin\\{([A-Za-z*]+)\\}[\\s\\S]*?\\\\end\\{\\1\\}", " ", x, perl = TRUE)
  # So is that of a macro definition, \newcommand{\name}[2]{...}.
  gsub("\\\\[A-Za-z@]+\\*?(?:\\{\\\\[A-Za-z@]+\\})?\\[[^]\n]*\\]\\{", " ", x, perl = TRUE)
}

# `drop_front`: leave out the blocks that the front matter's lines became
# (known by their source positions), so that what the YAML holds is counted
# once, as front matter shown, and not again as the constructs in its values.
check_page <- function(html, src, drop_front = FALSE) {
  page <- read_html(html, options = c("RECOVER", "NOERROR", "NOWARNING", "HUGE"))
  if (drop_front && !is.null(src$front)) {
    for (n in xml_find_all(page, "//*[@data-sourcepos]")) {
      if (as.integer(sub(":.*", "", xml_attr(n, "data-sourcepos"))) <= src$front$end) xml_remove(n)
    }
  }
  ids <- c(xml_attr(xml_find_all(page, "//*[@id]"), "id"), xml_attr(xml_find_all(page, "//a[@name]"), "name"))
  headings <- xml_text(xml_find_all(page, "//h1|//h2|//h3|//h4|//h5|//h6"))
  notes <- xml_text(xml_find_all(page, "//*[contains(concat(' ', normalize-space(@class), ' '), ' footnotes ')]//li"))
  notes <- sum(nzchar(trimws(gsub("\u21a9\ufe0e?", "", notes))))
  sups <- xml_find_all(page, paste0("//sup[not(contains(@class, 'footnote-ref')) and not(ancestor::a[contains(@class, 'footnote-ref')])",
                                    " and not(.//a[contains(@class, 'footnote-ref')])]"))
  subs <- xml_find_all(page, "//sub")
  spread <- function(nodes) sum(grepl("\\s", xml_text(nodes), perl = TRUE))
  cells <- xml_find_all(page, "//td|//th")
  # Code in a cell is no strike mark, but it may be what the marks enclose.
  for (n in xml_find_all(cells, ".//code")) xml_text(n) <- "code"
  cell_text <- xml_text(cells)
  pres <- xml_find_all(page, "//pre")
  pre_class <- vapply(pres, function(p) {
    paste(c(xml_attr(p, "class"), xml_attr(xml_find_first(p, "./code"), "class")), collapse = " ")
  }, "")
  pre_lines <- as.integer(sub(":.*", "", xml_attr(pres, "data-sourcepos")))
  code_attrs <- vapply(xml_find_all(page, "//pre/code"), function(n)
    length(setdiff(names(xml_attrs(n)), c("class", "data-sourcepos"))) > 0L, TRUE)
  title <- xml_text(xml_find_first(page, "//title"))
  for (n in xml_find_all(page, "//pre|//code|//script|//style|//*[contains(@class, 'math')]|//title"))
    xml_remove(n)
  visible <- strip_math_text(xml_text(page))
  fm_shown <- !is.null(src$front) && grepl(paste0("(^|\\s)", regex_quote(src$front$keys[[1L]]), ":"),
                                           visible, perl = TRUE)
  list(ids = ids, title = title, fm_shown = fm_shown,
       heading_shown = sum(grepl(heading_attr_pattern, trimws(headings), perl = TRUE)),
       notes_listed = notes,
       inline_notes_shown = count("\\^\\[", visible),
       note_refs_shown = count("\\[\\^[^\\]\\s]+\\]", visible),
       spans_shown = count("\\]\\{", visible),
       sup_shown = count("(?<![\\w^])\\^[^\\s^]+\\^", visible),
       sub_shown = count("(?<!~)~(?!~)[^\\s~]+(?<!~)~(?!~)", visible),
       sup_spread = spread(sups), sub_spread = spread(subs), sups = length(sups), subs = length(subs),
       cell_strike_shown = count("~~[^~]+~~", cell_text),
       pre_class = pre_class, pre_lines = pre_lines, chunk_options_as_attributes = sum(code_attrs))
}

# One source through both renderers to HTML; the facts the table needs.
measure <- function(path, index) {
  src <- tryCatch(scan_source(path), error = function(e) NULL)
  if (is.null(src)) return(list(path = path, error = "scan failed"))
  dir <- file.path(opts$out, "html", sprintf("%03d", index))
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  ours <- file.path(dir, "scrivlet.html")
  theirs <- file.path(dir, "pandoc.html")
  error <- tryCatch({
    render_file(path, ours, extensions = TRUE, footnotes = TRUE, standalone = TRUE,
                evaluate = FALSE)
    NA_character_
  }, error = function(e) conditionMessage(e))
  mapped <- tryCatch(render_markdown(file = path, extensions = TRUE, footnotes = TRUE, sourcepos = TRUE),
                     error = function(e) "")
  system2("pandoc", c("-s", "-f", "markdown", "-t", "html", "--mathjax", "--metadata", "pagetitle=x",
                      shQuote(path), "-o", shQuote(theirs)), stdout = FALSE, stderr = FALSE)
  read <- function(f) if (file.exists(f)) paste(readLines(f, warn = FALSE, encoding = "UTF-8"), collapse = "\n") else ""
  our_html <- read(ours)
  their_html <- read(theirs)
  o <- check_page(if (nzchar(our_html)) our_html else "<p></p>", src)
  p <- check_page(if (nzchar(their_html)) their_html else "<p></p>", src)
  m <- check_page(if (nzchar(mapped)) mapped else "<p></p>", src, drop_front = TRUE)
  # The page's own checks, but what the text shows is read from the
  # positioned fragment: the same body without the front matter's blocks.
  shown <- grep("_shown$|_spread$|^sups$|^subs$", names(o), value = TRUE)
  shown <- setdiff(shown, "fm_shown")
  o[shown] <- m[shown]
  # Each chunk's own block, found by its first line, carries its language.
  chunk_classed <- vapply(seq_along(src$chunks), function(k) {
    at <- which(m$pre_lines == src$chunks[[k]])
    length(at) > 0L && grepl(paste0("(^|\\s)language-", regex_quote(src$engines[[k]]), "(\\s|$)"),
                             m$pre_class[[at[[1L]]]], ignore.case = TRUE)
  }, TRUE)
  # pandoc has no source positions in HTML: blocks whose class names a chunk
  # engine, at most as many as there are chunks.
  engine_class <- paste0("(^|\\s)(language-)?(", paste(regex_quote(unique(src$engines)), collapse = "|"), ")(\\s|$)")
  pandoc_classed <- if (length(src$chunks)) min(length(src$chunks), sum(grepl(engine_class, p$pre_class, ignore.case = TRUE))) else 0L
  expected_notes <- src$inline_notes + src$bracket_notes
  list(path = path, error = error, src = src,
       ours = o[setdiff(names(o), c("ids", "pre_class", "pre_lines"))],
       theirs = p[setdiff(names(p), c("ids", "pre_class", "pre_lines"))],
       chunk_classed = sum(chunk_classed), pandoc_chunk_classed = pandoc_classed,
       chunk_options_as_attributes = m$chunk_options_as_attributes,
       expected_notes = expected_notes,
       ids_present = sum(src$heading_ids %in% o$ids), ids_present_pandoc = sum(src$heading_ids %in% p$ids),
       links_ok = sum(src$links %in% o$ids), links_ok_pandoc = sum(src$links %in% p$ids),
       display_ok = sum(math_intact(src$display, our_html, TRUE, TRUE)),
       display_ok_pandoc = sum(math_intact(src$display, their_html, TRUE, TRUE)),
       display_blank_ok = sum(math_intact(src$display[src$display_blank], our_html, TRUE, TRUE)),
       display_blank_ok_pandoc = sum(math_intact(src$display[src$display_blank], their_html, TRUE, TRUE)),
       inline_ok = sum(math_intact(src$inline_math, our_html, FALSE, TRUE)),
       inline_ok_pandoc = sum(math_intact(src$inline_math, their_html, FALSE, TRUE)),
       title_from_front = !is.null(src$front) && !is.na(src$front$title) &&
         identical(squash(trimws(o$title)), squash(trimws(src$front$title))))
}

cores <- max(1L, opts$cores)
html_started <- Sys.time()
results <- mclapply(seq_along(sources), function(i) measure(sources[[i]], i),
                    mc.cores = cores, mc.preschedule = FALSE)
html_seconds <- as.numeric(difftime(Sys.time(), html_started, units = "secs"))
broken <- vapply(results, function(r) !is.list(r) || is.null(r$src), TRUE)
if (any(broken)) warning(sprintf("%d sources could not be measured", sum(broken)), call. = FALSE)
results <- results[!broken]

# LaTeX.

placeholder_dir <- file.path(opts$out, "placeholders")
make_placeholders <- function() {
  dir.create(placeholder_dir, showWarnings = FALSE)
  png_file <- file.path(placeholder_dir, "placeholder.png")
  file.copy(system.file("examples", "plot.png", package = "scrivlet"), png_file, overwrite = TRUE)
  system2("convert", c(shQuote(png_file), shQuote(file.path(placeholder_dir, "placeholder.jpg"))),
          stdout = FALSE, stderr = FALSE)
  tex <- file.path(placeholder_dir, "placeholder.tex")
  writeLines(c("\\documentclass{article}\\pagestyle{empty}\\begin{document}",
               "\\rule{4cm}{3cm}\\end{document}"), tex)
  system2("pdflatex", c("-interaction=nonstopmode", "-output-directory", shQuote(placeholder_dir), shQuote(tex)),
          stdout = FALSE, stderr = FALSE)
}

local_images <- function(path) {
  text <- paste(readLines(path, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
  refs <- c(sub("^!\\[[^\\]]*\\]\\(<?([^)\\s>]+).*$", "\\1", matches("!\\[[^\\]]*\\]\\(<?[^)\\s>]+", text), perl = TRUE),
            sub("^.*src=[\"']([^\"']+)[\"'].*$", "\\1", matches("<img[^>]*src=[\"'][^\"']+[\"']", text)),
            sub("^.*\\([\"']([^\"']+)[\"'].*$", "\\1", matches("include_graphics\\([\"'][^\"']+[\"']", text)))
  refs <- refs[!grepl("^[a-z]+:", refs, ignore.case = TRUE) & !startsWith(refs, "/")]
  unique(refs[grepl("\\.(png|jpe?g|pdf)$", refs, ignore.case = TRUE)])
}

first_error <- function(log) {
  if (!file.exists(log)) return("no log")
  lines <- readLines(log, warn = FALSE)
  bang <- grep("^! ", lines)
  if (length(bang)) {
    message <- sub("^! ", "", lines[[bang[[1L]]]])
    # The macro that TeX did not know ends the context line that follows.
    if (startsWith(message, "Undefined control sequence")) {
      context <- grep("^l\\.[0-9]+ ", lines[-seq_len(bang[[1L]])], value = TRUE)[1L]
      macro <- regmatches(context, regexpr("\\\\[A-Za-z@]+\\s*$", context))
      if (length(macro) && !is.na(context)) message <- paste(message, trimws(macro))
    }
    return(message)
  }
  "stopped without an error line"
}

compile_twice <- function(dir, name) {
  for (run in 1:2) {
    status <- suppressWarnings(system2("timeout", c("120", "pdflatex", "-interaction=nonstopmode",
                                                     "-halt-on-error", "-no-shell-escape", name),
                                       stdout = FALSE, stderr = FALSE,
                                       env = "max_print_line=1000"))
    log <- file.path(dir, sub("\\.tex$", ".log", name))
    if (status != 0L) {
      error <- if (status == 124L) "timed out after 120 s" else first_error(log)
      return(list(ok = FALSE, run = run, error = error))
    }
  }
  list(ok = file.exists(file.path(dir, sub("\\.tex$", ".pdf", name))), run = 2L, error = NA_character_)
}

compile_source <- function(path, index) {
  doc_dir <- dirname(path)
  base <- file.path(opts$out, "latex", sprintf("%03d", index))
  out <- list(path = path)
  missing <- character()
  for (who in c("scrivlet", "pandoc")) {
    dir <- file.path(base, who)
    unlink(dir, recursive = TRUE)
    dir.create(dir, recursive = TRUE)
    entries <- list.files(doc_dir, full.names = TRUE, all.files = FALSE)
    file.symlink(normalizePath(entries), file.path(dir, basename(entries)))
    for (img in local_images(path)) {
      target <- file.path(dir, img)
      if (!file.exists(target)) {
        missing <- union(missing, img)
        dir.create(dirname(target), showWarnings = FALSE, recursive = TRUE)
        ext <- tolower(sub("^.*\\.", "", img))
        file.copy(file.path(placeholder_dir, paste0("placeholder.", if (ext == "jpeg") "jpg" else ext)), target)
      }
    }
    tex <- file.path(dir, "doc.tex")
    made <- if (who == "scrivlet") {
      tryCatch({
        render_file(path, tex, extensions = TRUE, footnotes = TRUE, standalone = TRUE,
                    evaluate = FALSE)
        TRUE
      }, error = function(e) FALSE)
    } else {
      system2("pandoc", c("-s", "-f", "markdown", "-t", "latex", shQuote(path), "-o", shQuote(tex)),
              stdout = FALSE, stderr = FALSE) == 0L && file.exists(tex)
    }
    old <- setwd(dir)
    r <- if (made) compile_twice(dir, "doc.tex") else list(ok = FALSE, run = 0L, error = "no LaTeX written")
    setwd(old)
    out[[who]] <- r
    if (who == "scrivlet" && made) {
      tex_text <- paste(readLines(tex, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
      out$footnotes_tex <- count("\\\\footnote\\{", tex_text)
      out$escaped_dollars <- count("\\\\\\$\\\\\\$", tex_text)
    }
  }
  out$placeholders <- length(missing)
  out
}

latex <- NULL
latex_seconds <- NA_real_
if (opts$latex) {
  make_placeholders()
  latex_started <- Sys.time()
  latex <- mclapply(seq_along(results), function(i) compile_source(results[[i]]$path, i),
                    mc.cores = cores, mc.preschedule = FALSE)
  latex_seconds <- as.numeric(difftime(Sys.time(), latex_started, units = "secs"))
}

# The report.

total <- function(f) sum(vapply(results, function(r) as.numeric(f(r)), 0))
docs <- function(f) sum(vapply(results, function(r) as.numeric(f(r)) > 0, TRUE))
fmt <- function(n, d = NULL) if (is.null(d)) format(n, big.mark = ",") else sprintf("%s of %s", format(n, big.mark = ","), format(d, big.mark = ","))
found <- function(f) sprintf("%s (%s docs)", fmt(total(f)), fmt(docs(f)))

n_chunks <- total(function(r) length(r$src$chunks))
n_display <- total(function(r) length(r$src$display))
n_blank <- total(function(r) sum(r$src$display_blank))
n_inline <- total(function(r) length(r$src$inline_math))
n_notes <- total(function(r) r$expected_notes)
n_ids <- total(function(r) length(r$src$heading_ids))
n_links <- total(function(r) length(r$src$links))
n_front <- docs(function(r) !is.null(r$src$front))
n_titled <- docs(function(r) !is.null(r$src$front) && !is.na(r$src$front$title))

rows <- rbind(
  c("YAML front matter", fmt(n_front), sprintf("%s docs show it in the body", fmt(docs(function(r) r$ours$fm_shown))),
    sprintf("%s docs", fmt(docs(function(r) r$theirs$fm_shown))),
    sprintf("`<title>` is the front matter's title: %s", fmt(docs(function(r) r$title_from_front), n_titled))),
  c("chunk fences ```` ```{r ...} ````", found(function(r) length(r$src$chunks)),
    sprintf("%s blocks write chunk options as HTML attributes", fmt(total(function(r) r$chunk_options_as_attributes))), "",
    sprintf("block has `language-<engine>`: scrivlet %s; pandoc (blocks classed by an engine name) %s",
            fmt(total(function(r) r$chunk_classed), n_chunks), fmt(total(function(r) r$pandoc_chunk_classed), n_chunks))),
  c("heading attributes `{#id}` `{-}` `{.unnumbered}`", found(function(r) r$src$heading_attrs),
    sprintf("%s headings show the brace group", fmt(total(function(r) r$ours$heading_shown))),
    fmt(total(function(r) r$theirs$heading_shown)),
    sprintf("`{#id}` present as an id: scrivlet %s, pandoc %s", fmt(total(function(r) r$ids_present), n_ids),
            fmt(total(function(r) r$ids_present_pandoc), n_ids))),
  c("links to `#id`", found(function(r) length(r$src$links)), "", "",
    sprintf("target id exists in the page: scrivlet %s, pandoc %s; docs with a link to a missing id: scrivlet %s, pandoc %s",
            fmt(total(function(r) r$links_ok), n_links), fmt(total(function(r) r$links_ok_pandoc), n_links),
            fmt(docs(function(r) r$links_ok < length(r$src$links))),
            fmt(docs(function(r) r$links_ok_pandoc < length(r$src$links))))),
  c("inline notes `^[...]`", found(function(r) r$src$inline_notes),
    sprintf("%s `^[` left in the text", fmt(total(function(r) r$ours$inline_notes_shown))),
    fmt(total(function(r) r$theirs$inline_notes_shown)), ""),
  c("`[^n]` note references", sprintf("%s (%s docs; %s defined notes)", fmt(total(function(r) r$src$note_refs)),
                                     fmt(docs(function(r) r$src$note_refs)), fmt(total(function(r) r$src$bracket_notes))),
    sprintf("%s `[^n]` left in the text", fmt(total(function(r) r$ours$note_refs_shown))),
    fmt(total(function(r) r$theirs$note_refs_shown)), ""),
  c("all notes (inline + defined `[^n]`)", found(function(r) r$expected_notes), "", "",
    sprintf("in the footnote list, with text: scrivlet %s, pandoc %s; `\\footnote` in scrivlet's LaTeX: %s",
            fmt(total(function(r) min(r$ours$notes_listed, r$expected_notes)), n_notes),
            fmt(total(function(r) min(r$theirs$notes_listed, r$expected_notes)), n_notes),
            if (is.null(latex)) "not run" else fmt(sum(vapply(latex, function(l) as.numeric(l$footnotes_tex %||% 0), 0))))),
  c("spans `[text]{...}`", found(function(r) r$src$spans),
    sprintf("%s `]{` left in the text", fmt(total(function(r) r$ours$spans_shown))),
    fmt(total(function(r) r$theirs$spans_shown)), ""),
  c("display math `$$...$$` (all)", found(function(r) length(r$src$display)),
    sprintf("%s not intact between delimiters", fmt(n_display - total(function(r) r$display_ok))),
    fmt(n_display - total(function(r) r$display_ok_pandoc)), ""),
  c("display math with blanks `$$ x $$`", found(function(r) sum(r$src$display_blank)),
    sprintf("%s not intact", fmt(n_blank - total(function(r) r$display_blank_ok))),
    fmt(n_blank - total(function(r) r$display_blank_ok_pandoc)),
    if (is.null(latex)) "" else sprintf("`\\$\\$` (escaped, as text) in scrivlet's LaTeX: %s in %s docs",
                                        fmt(sum(vapply(latex, function(l) as.numeric(l$escaped_dollars %||% 0), 0))),
                                        fmt(sum(vapply(latex, function(l) (l$escaped_dollars %||% 0) > 0, TRUE))))),
  c("inline math `$...$`", found(function(r) length(r$src$inline_math)),
    sprintf("%s not intact as `\\(...\\)`", fmt(n_inline - total(function(r) r$inline_ok))),
    fmt(n_inline - total(function(r) r$inline_ok_pandoc)), ""),
  c("superscript `^x^`", found(function(r) r$src$sup),
    sprintf("%s `^x^` left in the text", fmt(total(function(r) r$ours$sup_shown))),
    fmt(total(function(r) r$theirs$sup_shown)),
    sprintf("`<sup>` spanning blanks (goal 0): scrivlet %s of %s, pandoc %s of %s",
            fmt(total(function(r) r$ours$sup_spread)), fmt(total(function(r) r$ours$sups)),
            fmt(total(function(r) r$theirs$sup_spread)), fmt(total(function(r) r$theirs$sups)))),
  c("subscript `~x~`", found(function(r) r$src$sub),
    sprintf("%s `~x~` left in the text", fmt(total(function(r) r$ours$sub_shown))),
    fmt(total(function(r) r$theirs$sub_shown)),
    sprintf("`<sub>` spanning blanks (goal 0): scrivlet %s of %s, pandoc %s of %s",
            fmt(total(function(r) r$ours$sub_spread)), fmt(total(function(r) r$ours$subs)),
            fmt(total(function(r) r$theirs$sub_spread)), fmt(total(function(r) r$theirs$subs)))),
  c("`~~` in table cells", found(function(r) r$src$table_strike),
    sprintf("%s `~~x~~` left in cells", fmt(total(function(r) r$ours$cell_strike_shown))),
    fmt(total(function(r) r$theirs$cell_strike_shown)), "")
)
table_md <- function(header, rows) {
  rows <- matrix(gsub("|", "\\|", rows, fixed = TRUE), ncol = length(header))
  c(paste("|", paste(header, collapse = " | "), "|"), paste("|", paste(rep("---", length(header)), collapse = " | "), "|"),
    apply(rows, 1L, function(r) paste("|", paste(r, collapse = " | "), "|")))
}

render_errors <- vapply(results, function(r) r$error, "")
report <- c(
  "# Real vignettes",
  "",
  sprintf("%s sources (%s .Rmd, %s .md) from %s packages; scrivlet %s, engine %s, pandoc %s; %s.",
          length(results), sum(grepl("\\.[Rr]md$", sources)), sum(grepl("\\.md$", sources)),
          length(unique(basename(dirname(dirname(sources))))), utils::packageVersion("scrivlet"),
          engine_version(), sub("^pandoc ", "", system2("pandoc", "--version", stdout = TRUE)[[1L]]),
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  sprintf("scrivlet render errors: %d.", sum(!is.na(render_errors))),
  "",
  "Shown as text: found in the visible text of the page (tags stripped; `pre`, `code`, math and the `title` left out). Goal 0.",
  "",
  table_md(c("construct", "found in the sources", "shown as text: scrivlet", "pandoc", "other goals"), rows)
)

if (!is.null(latex)) {
  ok <- function(who) sum(vapply(latex, function(l) isTRUE(l[[who]]$ok), TRUE))
  rerun <- function(who) sum(vapply(latex, function(l) !isTRUE(l[[who]]$ok) && identical(l[[who]]$run, 2L), TRUE))
  classify <- function(who) {
    e <- vapply(latex, function(l) if (isTRUE(l[[who]]$ok)) NA_character_ else l[[who]]$error, "")
    e <- gsub("`[^']*'", "`...'", e)
    e <- sub("Unicode character .* \\(U\\+[0-9A-F]+\\)", "Unicode character ... (U+...)", e)
    sub("^(Missing \\$ inserted|Missing \\\\endcsname inserted).*", "\\1", e)
  }
  failure_rows <- function(who) {
    e <- classify(who)
    t <- sort(table(e[!is.na(e)]), decreasing = TRUE)
    if (!length(t)) return(character())
    names_of <- function(k) {
      hit <- vapply(latex, function(l) l$path, "")[which(e == k)]
      shown <- paste(file.path(basename(dirname(dirname(hit))), basename(hit))[seq_len(min(3L, length(hit)))], collapse = ", ")
      if (length(hit) > 3L) paste0(shown, ", ...") else shown
    }
    table_md(c("count", "first error line", "for example"),
             cbind(as.integer(t), paste0("`", names(t), "`"), vapply(names(t), names_of, "")))
  }
  unicode <- function(who) {
    e <- vapply(latex, function(l) if (isTRUE(l[[who]]$ok)) "" else l[[who]]$error, "")
    u <- regmatches(e, regexpr("U\\+[0-9A-F]+", e))
    if (!length(u)) return("none")
    t <- sort(table(u), decreasing = TRUE)
    paste(sprintf("%s %s (%d)", names(t), intToUtf8(strtoi(substring(names(t), 3L), 16L), multiple = TRUE), as.integer(t)),
          collapse = ", ")
  }
  report <- c(report, "",
    "## pdflatex, twice",
    "",
    sprintf("Each .tex compiled twice (`pdflatex -interaction=nonstopmode -halt-on-error`, 120 s limit) in a scratch folder linked to the vignette's doc folder; %s local images that only the chunks would make got a placeholder (in %s sources).",
            fmt(sum(vapply(latex, function(l) l$placeholders, 0))), fmt(sum(vapply(latex, function(l) l$placeholders > 0, TRUE)))),
    "",
    table_md(c("renderer", "compile twice", "fail on run 1", "fail only on run 2", "no LaTeX written"),
             rbind(c("scrivlet `render_file(..., extensions = TRUE, footnotes = TRUE, standalone = TRUE)`",
                     fmt(ok("scrivlet"), length(latex)),
                     fmt(sum(vapply(latex, function(l) identical(l$scrivlet$run, 1L), TRUE))),
                     fmt(rerun("scrivlet")), fmt(sum(vapply(latex, function(l) identical(l$scrivlet$run, 0L), TRUE)))),
                   c("pandoc `-s -f markdown -t latex`", fmt(ok("pandoc"), length(latex)),
                     fmt(sum(vapply(latex, function(l) identical(l$pandoc$run, 1L), TRUE))),
                     fmt(rerun("pandoc")), fmt(sum(vapply(latex, function(l) identical(l$pandoc$run, 0L), TRUE)))))),
    "",
    sprintf("Both compile: %d; scrivlet only: %d; pandoc only: %d; neither: %d.",
            sum(vapply(latex, function(l) isTRUE(l$scrivlet$ok) && isTRUE(l$pandoc$ok), TRUE)),
            sum(vapply(latex, function(l) isTRUE(l$scrivlet$ok) && !isTRUE(l$pandoc$ok), TRUE)),
            sum(vapply(latex, function(l) !isTRUE(l$scrivlet$ok) && isTRUE(l$pandoc$ok), TRUE)),
            sum(vapply(latex, function(l) !isTRUE(l$scrivlet$ok) && !isTRUE(l$pandoc$ok), TRUE))),
    "", "### scrivlet's failures", "", failure_rows("scrivlet"),
    "", sprintf("Unicode characters that stopped it: %s.", unicode("scrivlet")),
    "", "### pandoc's failures", "", failure_rows("pandoc"),
    "", sprintf("Unicode characters that stopped it: %s.", unicode("pandoc")))
}

report <- c(report, "",
  sprintf("Run time: %.0f s in all (HTML and checks %.0f s, pdflatex %s) on %d cores.",
          as.numeric(difftime(Sys.time(), started, units = "secs")), html_seconds,
          if (is.na(latex_seconds)) "not run" else sprintf("%.0f s", latex_seconds), cores))

writeLines(report, file.path(opts$out, "report.md"))

flat <- do.call(rbind, lapply(seq_along(results), function(i) {
  r <- results[[i]]
  l <- if (is.null(latex)) NULL else latex[[i]]
  data.frame(index = i, path = r$path, render_error = r$error,
             front_matter = !is.null(r$src$front), front_matter_shown = r$ours$fm_shown,
             chunks = length(r$src$chunks), chunks_classed = r$chunk_classed,
             heading_attrs = r$src$heading_attrs, heading_attrs_shown = r$ours$heading_shown,
             links = length(r$src$links), links_ok = r$links_ok, links_ok_pandoc = r$links_ok_pandoc,
             notes = r$expected_notes, notes_listed = r$ours$notes_listed,
             inline_notes_shown = r$ours$inline_notes_shown, spans = r$src$spans, spans_shown = r$ours$spans_shown,
             display = length(r$src$display), display_ok = r$display_ok,
             display_blank = sum(r$src$display_blank), display_blank_ok = r$display_blank_ok,
             inline_math = length(r$src$inline_math), inline_ok = r$inline_ok,
             sup_spread = r$ours$sup_spread, sub_spread = r$ours$sub_spread,
             table_strike = r$src$table_strike, table_strike_shown = r$ours$cell_strike_shown,
             latex_ok = if (is.null(l)) NA else isTRUE(l$scrivlet$ok),
             latex_error = if (is.null(l)) NA else l$scrivlet$error,
             pandoc_latex_ok = if (is.null(l)) NA else isTRUE(l$pandoc$ok),
             pandoc_latex_error = if (is.null(l)) NA else l$pandoc$error)
}))
utils::write.csv(flat, file.path(opts$out, "vignettes.csv"), row.names = FALSE)
cat(report, sep = "\n")
cat(sprintf("\nWrote %s and %s\n", file.path(opts$out, "report.md"), file.path(opts$out, "vignettes.csv")))
