# The paths that a web app, a linter or a book build takes thousands of
# times, each row measured on both sides in one run and printed with the
# ratio and its goal, after checking that both sides gave the same output:
#
#   Rscript bench/paths.R [--lib DIR] [--rows NAME,NAME]
#
# Run from the package sources after the install. --lib DIR times the
# scrivlet installed in DIR; --rows runs only the rows named. Each row is an
# entry of `rows` below: its name, label, goal and a function that measures
# it and returns sides, figure and check (see row_result()); a new row is one
# more entry. The engine side is bench/native.cpp (bench/native.R builds and
# runs it); documents go to bench/work/ (bench/documents.R).
args <- commandArgs(trailingOnly = TRUE)
option_value <- function(name) {
  at <- match(name, args)
  if (!is.na(at) && at < length(args)) args[[at + 1L]] else NULL
}
lib <- option_value("--lib")
if (!is.null(lib)) lib <- normalizePath(lib, mustWork = TRUE)
suppressPackageStartupMessages(library(scrivlet, lib.loc = lib))
bench <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(),
                                                          value = TRUE)[[1]])))
source_root <- dirname(bench)
work <- file.path(bench, "work")
dir.create(work, showWarnings = FALSE, recursive = TRUE)
source(file.path(bench, "documents.R"))
source(file.path(bench, "calls.R"))
source(file.path(bench, "native.R"))
ns <- asNamespace("scrivlet")

# What a row gives back: each side's figure (named, in unit), the figure that
# the goal is about and the goal, and whether the two sides' outputs agreed.
row_result <- function(sides, unit, figure, figure_label, goal, same) {
  list(sides = sides, unit = unit, figure = figure, figure_label = figure_label, goal = goal,
       same = same)
}

# Medians of per-call seconds of each function, timed in alternating rounds
# (one untimed round first).
alternate <- function(functions, rounds) {
  times <- matrix(NA_real_, rounds + 1L, length(functions),
                  dimnames = list(NULL, names(functions)))
  for (r in seq_len(rounds + 1L))
    for (k in seq_along(functions)) times[r, k] <- functions[[k]]()
  apply(times[-1L, , drop = FALSE], 2L, stats::median)
}

# A function giving the per-call seconds of `calls` evaluations of `call`.
per_call <- function(call, calls) {
  f <- function() NULL
  body(f) <- bquote({
    start <- Sys.time()
    for (i in seq_len(.(calls))) .(call)
    as.numeric(Sys.time() - start, units = "secs") / .(calls)
  })
  environment(f) <- globalenv()
  compiler::cmpfun(f)
}

# A 100-byte paragraph.
small_document <- substr(strrep("A paragraph with *emphasis* and `code`. ", 3), 1, 100)

# render_markdown() against its own .Call with the arguments it passes.
wrapper_row <- function(format, extensions) {
  function() {
    given <- list(small_document)
    if (!is.null(format)) given$format <- format
    if (!is.null(extensions)) given$extensions <- extensions
    fun <- as.call(c(list(ns$render_markdown), given))
    code <- ns$output_formats[[format %||% "html"]]
    call <- bquote(.Call(.(ns$R_render_markdown), .(small_document), .(code), FALSE, FALSE,
                         FALSE, FALSE, FALSE, 0L, .(extensions %||% ns$default_extensions),
                         FALSE, 0L, NULL, 0L, FALSE))
    same <- identical(eval(fun), eval(call))
    us <- 1e6 * alternate(list(fun = per_call(fun, 20000L), call = per_call(call, 20000L)),
                          rounds = 15L)
    row_result(c("function" = us[["fun"]], ".Call" = us[["call"]]), "us",
               us[["fun"]] - us[["call"]], "added", 2, same)
  }
}
`%||%` <- function(x, y) if (is.null(x)) y else x

# The engine side, started once when a row needs it.
native <- NULL
documents <- character()
engine_side <- function() {
  if (is.null(native)) {
    program <- build_native(engine_location())
    native <<- native_start(program)
  }
  invisible(native)
}
engine_document <- function(name, path) {
  engine_side()
  if (!name %in% documents) {
    ask("load", name, path)
    documents <<- c(documents, name)
  }
  name
}

large_path <- function(mb = 6.7) {
  path <- file.path(work, sprintf("corpus-%gmb.md", mb))
  if (!file.exists(path)) build_corpus(path, mb)
  path
}

five <- c("table", "strikethrough", "autolink", "tagfilter", "tasklist")

# parse_markdown() against the engine's parse of the same document with the
# same extensions and footnotes, whose trees are compared node by node.
# fresh: each R figure comes from a new R process, whose heap is the one R
# starts with; it renders the document once untimed (so that the package's
# code and memory pool are as warm as the engine's), then times one parse.
# warm: parses in this process, which has built the tree before.
parse_row <- function(fresh) {
  function() {
    path <- large_path()
    text <- read_text(path)
    doc <- engine_document("large", path)
    job <- job_words("parse", five, TRUE)
    engine_out <- file.path(work, "engine-output")
    ask("check", doc, job, engine_out)
    tree <- parse_markdown(text, extensions = five, footnotes = TRUE)
    same <- identical(output_bytes("parse", tree),
                      readBin(engine_out, "raw", file.size(engine_out)))
    rm(tree)
    engine <- function() as.numeric(ask("time", doc, job, 1L, 1L))
    if (fresh) {
      script <- tempfile(fileext = ".R")
      on.exit(unlink(script))
      writeLines(c(sprintf("suppressPackageStartupMessages(library(scrivlet, lib.loc = %s))",
                           deparse(lib)),
                   sprintf("text <- readChar(%s, file.size(%s), useBytes = TRUE)",
                           deparse(path), deparse(path)),
                   "Encoding(text) <- 'UTF-8'",
                   sprintf("invisible(render_markdown(text, extensions = %s, footnotes = TRUE))",
                           paste(deparse(five), collapse = "")),
                   "start <- Sys.time()",
                   sprintf("tree <- parse_markdown(text, extensions = %s, footnotes = TRUE)",
                           paste(deparse(five), collapse = "")),
                   "cat(as.numeric(Sys.time() - start, units = 'secs'), '\\n')"), script)
      r <- function() as.numeric(system2(file.path(R.home("bin"), "Rscript"),
                                         c("--vanilla", script), stdout = TRUE))
    } else {
      r <- function() {
        start <- Sys.time()
        tree <- parse_markdown(text, extensions = five, footnotes = TRUE)
        as.numeric(Sys.time() - start, units = "secs")
      }
      invisible(r())
    }
    s <- alternate(list(fun = r, engine = engine), rounds = if (fresh) 5L else 7L)
    row_result(c("parse_markdown()" = 1e3 * s[["fun"]], engine = 1e3 * s[["engine"]]), "ms",
               s[["fun"]] / s[["engine"]], "ratio", 1.5, same)
  }
}

# Top-level assignments of the named objects in another bench script, made
# without running the rest of it: what two benchmarks share is written once.
definitions_of <- function(file, names) {
  env <- new.env(parent = globalenv())
  for (e in parse(file.path(bench, file), keep.source = FALSE))
    if (is.call(e) && identical(e[[1]], as.name("<-")) && as.character(e[[2]]) %in% names)
      eval(e, env)
  env
}

# A .Call of R_render_markdown with the document left as `text`, and the
# rest of its arguments as given.
render_call <- function(format, extensions, footnotes = FALSE) {
  bquote(.Call(.(ns$R_render_markdown), text, .(format), FALSE, FALSE, FALSE, FALSE,
               .(footnotes), 0L, .(extensions), FALSE, 0L, NULL, 0L, FALSE))
}
# A function of `texts` giving the per-call seconds of call over them, one
# each, in order.
over_texts <- function(call, texts) {
  f <- function() NULL
  body(f) <- bquote({
    start <- Sys.time()
    for (text in .(texts)) .(call)
    as.numeric(Sys.time() - start, units = "secs") / .(length(texts))
  })
  environment(f) <- globalenv()
  compiler::cmpfun(f)
}

# bench/frontmatter.R's 1 KB document, with a new block every call (more
# texts than the package keeps read) against its body alone, through .Call.
frontmatter_row <- function() {
  function() {
    doc <- definitions_of("frontmatter.R", c("front", "body"))
    with <- vapply(seq_len(5000L), function(i) paste0(doc$front(i), doc$body), "")
    without <- rep(doc$body, 5000L)
    call <- render_call(1L, ns$default_extensions)
    one <- function(text) eval(call)
    same <- identical(as.vector(one(with[[1]])), one(doc$body)) &&
      identical(attr(one(with[[2]]), "frontmatter")$values$title, "Reading rectangular data")
    us <- 1e6 * alternate(list(with = over_texts(call, with), without = over_texts(call, without)),
                          rounds = 9L)
    row_result(c("with" = us[["with"]], "without" = us[["without"]]), "us",
               us[["with"]] / us[["without"]], "ratio", 1.2, same)
  }
}

# The LaTeX fragment of the 20 MB corpus against its standalone page or
# against the HTML fragment, with every extension and footnotes, as
# bench/latex.R renders them; the fragment is checked against the page's
# body with the declared characters mapped (bench/latex.R's mapped_body()).
# Code is not in colour on either side, as in a fragment by default.
latex_extensions <- function() setdiff(list_extensions(), c("tagfilter", "latexfootnotes"))
latex_row <- function(against) {
  function() {
    text <- read_text(large_path(20))
    ext <- latex_extensions()
    fragment <- render_markdown(text, "latex", extensions = ext, footnotes = TRUE)
    page <- render_markdown(text, "latex", extensions = ext, footnotes = TRUE, standalone = TRUE,
                            highlight = FALSE)
    mapped <- definitions_of("latex.R", "mapped_body")$mapped_body
    same <- identical(as.vector(fragment), mapped(page))
    rm(fragment, page)
    time <- function(format, standalone) {
      call <- bquote(render_markdown(.(text), .(format), extensions = .(ext), footnotes = TRUE,
                                     standalone = .(standalone), highlight = FALSE))
      per_call(call, 1L)
    }
    other <- if (against == "page") time("latex", TRUE) else time("html", FALSE)
    s <- alternate(list(fragment = time("latex", FALSE), other = other), rounds = 5L)
    sides <- c("LaTeX fragment" = s[["fragment"]], other = s[["other"]])
    names(sides)[[2]] <- if (against == "page") "LaTeX page" else "HTML fragment"
    row_result(sides, "s", s[["fragment"]] / s[["other"]], "ratio",
               if (against == "page") 1 else 1.3, same)
  }
}

# Instructions of one .Call render of text (callgrind, the routine alone),
# or NA without valgrind.
r_instructions <- function(text, format, extensions, footnotes) {
  if (!nzchar(Sys.which("valgrind"))) return(NA_real_)
  doc <- tempfile(fileext = ".md", tmpdir = work)
  out <- tempfile("cg-", tmpdir = work)
  script <- tempfile(fileext = ".R", tmpdir = work)
  on.exit(unlink(c(doc, script, Sys.glob(paste0(out, "*")))))
  writeBin(charToRaw(text), doc)
  writeLines(c(sprintf("suppressPackageStartupMessages(library(scrivlet, lib.loc = %s))",
                       deparse(lib)),
               sprintf("text <- readChar(%s, file.size(%s), useBytes = TRUE)", deparse(doc),
                       deparse(doc)),
               "Encoding(text) <- 'UTF-8'",
               paste("r <- function(text) .Call(scrivlet:::R_render_markdown, text,",
                     sprintf("%dL, FALSE, FALSE, FALSE, FALSE, %s, 0L, %s, FALSE, 0L, NULL, 0L, FALSE)",
                             format, footnotes, deparse1(extensions))),
               "invisible(r('warm *up* $x$ ^y^ {.a}'))", "invisible(r(text))"), script)
  cg <- paste("valgrind --tool=callgrind --collect-atstart=no --toggle-collect=R_render_markdown",
              paste0("--callgrind-out-file=", out))
  system2(file.path(R.home("bin"), "R"), c("-d", shQuote(cg), "--vanilla", "--no-echo", "-f",
                                           shQuote(script)), stdout = FALSE, stderr = FALSE)
  callgrind_total(out)
}
# The same for the engine's part in bench/native.cpp (its function bench_call).
engine_instructions <- function(path, job) {
  if (!nzchar(Sys.which("valgrind"))) return(NA_real_)
  out <- tempfile("cg-", tmpdir = work)
  on.exit(unlink(Sys.glob(paste0(out, "*"))))
  system2("valgrind", c("--tool=callgrind", "--collect-atstart=no",
                        shQuote("--toggle-collect=*bench_call*"),
                        paste0("--callgrind-out-file=", out), file.path(work, "native")),
          input = c(paste("load d", path), paste("call d", job), "quit"),
          stdout = FALSE, stderr = FALSE)
  callgrind_total(out)
}
callgrind_total <- function(out) {
  if (!file.exists(out)) return(NA_real_)
  line <- grep("^(summary|totals):", readLines(out), value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(strsplit(sub("^[a-z]+: *", "", line[[1]]), " +")[[1]][[1]])
}

# 1 MB of one unit of the package's syntax that opens nothing, rendered to
# HTML with every extension through .Call, against the bare engine on the
# same text; both sides are first checked to read the bytes alike (the
# package without extensions gives the engine's output). The figure is the
# time ratio; the instructions per byte (callgrind) are printed beside it.
# With a reference unit, the note also gives the bare engine's instructions
# per byte on 1 MB of that unit, a construct of the engine's own as dense.
dense_text <- function(unit) {
  text <- substr(strrep(unit, ceiling(1e6 / nchar(unit, "bytes"))), 1, 1e6)
  path <- file.path(work, sprintf("dense-%s.md", gsub("[^a-z]", "", tolower(names(unit)))))
  writeBin(charToRaw(text), path)
  list(text = text, path = path)
}
dense_row <- function(unit, reference = NULL) {
  function() {
    dense <- dense_text(unit)
    text <- dense$text
    path <- dense$path
    name <- engine_document(basename(path), path)
    job <- job_words("html", character(), FALSE)
    engine_out <- file.path(work, "engine-output")
    ask("check", name, job, engine_out)
    text_call <- render_call(1L, character())
    same <- identical(charToRaw(eval(text_call)),
                      readBin(engine_out, "raw", file.size(engine_out)))
    ext <- ns$document_extensions
    call <- do.call(substitute, list(render_call(1L, ext), list(text = text)))
    s <- alternate(list(fun = per_call(call, 1L),
                        engine = function() as.numeric(ask("time", name, job, 1L, 1L))),
                   rounds = 7L)
    per_byte <- c(package = r_instructions(text, 1L, ext, FALSE),
                  engine = engine_instructions(path, job)) / nchar(text, "bytes")
    result <- row_result(c(".Call" = 1e3 * s[["fun"]], engine = 1e3 * s[["engine"]]), "ms",
                         s[["fun"]] / s[["engine"]], "ratio", 8, same)
    result$note <- sprintf("instructions per byte: package %.0f, engine %.0f (goal <= 150)",
                           per_byte[["package"]], per_byte[["engine"]])
    if (!is.null(reference)) {
      own <- dense_text(reference)
      result$note <- paste0(result$note, sprintf(
        "; the bare engine on 1 MB of '%s' (one %s node every %d bytes): %.0f", reference,
        names(reference), nchar(reference, "bytes"),
        engine_instructions(own$path, job) / nchar(own$text, "bytes")))
    }
    result
  }
}

# 1 MB of inline notes "a^[n] " through .Call against the engine's own
# footnotes "a[^k] " with their definitions, which give the same HTML.
notes_row <- function() {
  function() {
    n <- 1e6 %/% 6
    text <- strrep("a^[n] ", n)
    engine_text <- paste0(paste0("a[^", seq_len(n), "] ", collapse = ""), "\n\n",
                          paste0("[^", seq_len(n), "]: n", collapse = "\n\n"))
    path <- file.path(work, "engine-footnotes.md")
    writeBin(charToRaw(engine_text), path)
    name <- engine_document(basename(path), path)
    job <- job_words("html", character(), TRUE)
    engine_out <- file.path(work, "engine-output")
    ask("check", name, job, engine_out)
    call <- do.call(substitute, list(render_call(1L, "inlinenotes", TRUE), list(text = text)))
    same <- identical(charToRaw(eval(call)), readBin(engine_out, "raw", file.size(engine_out)))
    s <- alternate(list(fun = per_call(call, 1L),
                        engine = function() as.numeric(ask("time", name, job, 1L, 1L))),
                   rounds = 7L)
    row_result(c("inline notes" = 1e3 * s[["fun"]], "engine's footnotes" = 1e3 * s[["engine"]]),
               "ms", s[["fun"]] / s[["engine"]], "ratio", 1.5, same)
  }
}

# The 6.7 MB corpus to HTML with every extension and footnotes through .Call,
# against the bare engine with its five and footnotes; the like-for-like
# render (the engine's five and footnotes on both sides) is checked first.
corpus_row <- function() {
  function() {
    path <- large_path()
    text <- read_text(path)
    name <- engine_document("large", path)
    job <- job_words("html", five, TRUE)
    engine_out <- file.path(work, "engine-output")
    ask("check", name, job, engine_out)
    like <- do.call(substitute, list(render_call(1L, five, TRUE), list(text = text)))
    same <- identical(charToRaw(eval(like)), readBin(engine_out, "raw", file.size(engine_out)))
    call <- do.call(substitute, list(render_call(1L, list_extensions(), TRUE), list(text = text)))
    s <- alternate(list(fun = per_call(call, 1L),
                        engine = function() as.numeric(ask("time", name, job, 1L, 1L))),
                   rounds = 7L)
    row_result(c(".Call" = 1e3 * s[["fun"]], engine = 1e3 * s[["engine"]]), "ms",
               s[["fun"]] / s[["engine"]], "ratio", 0.85, same)
  }
}

rows <- list(
  list(name = "wrapper", label = "render_markdown(x) minus .Call, 100-byte document",
       run = wrapper_row(NULL, NULL)),
  list(name = "wrapper-args",
       label = "render_markdown(x, format = \"man\", extensions = c(\"math\", \"table\")) minus .Call",
       run = wrapper_row("man", c("math", "table"))),
  list(name = "parse-fresh",
       label = "parse_markdown() vs the engine's parse, 6.7 MB, engine's five + footnotes, fresh R session",
       run = parse_row(fresh = TRUE)),
  list(name = "parse-warm",
       label = "parse_markdown() vs the engine's parse, 6.7 MB, engine's five + footnotes, warm R session",
       run = parse_row(fresh = FALSE)),
  list(name = "frontmatter",
       label = "1 KB document with front matter (a new block every call) vs without, through .Call",
       run = frontmatter_row()),
  list(name = "latex-page",
       label = "LaTeX fragment vs its standalone page, 20 MB corpus, every extension + footnotes",
       run = latex_row("page")),
  list(name = "latex-html",
       label = "LaTeX fragment vs the HTML fragment, 20 MB corpus, every extension + footnotes",
       run = latex_row("html")),
  list(name = "dense-math", label = "'$a$ ' pairs, 1 MB, every extension vs the bare engine",
       run = dense_row(c(math = "$a$ "), reference = c(emphasis = "*a* "))),
  list(name = "dense-scripts", label = "'^a ' openers, 1 MB, every extension vs the bare engine",
       run = dense_row(c(scripts = "^a "))),
  list(name = "dense-braces", label = "'{' runs ('{{{ a '), 1 MB, every extension vs the bare engine",
       run = dense_row(c(braces = "{{{ a "))),
  list(name = "inline-notes", label = "inline notes 'a^[n] ', 1 MB, vs the engine's own footnotes",
       run = notes_row()),
  list(name = "corpus",
       label = "6.7 MB corpus, every extension + footnotes through .Call vs the bare engine's five + footnotes",
       run = corpus_row())
)

chosen <- option_value("--rows")
if (!is.null(chosen)) {
  chosen <- strsplit(chosen, ",", fixed = TRUE)[[1]]
  unknown <- setdiff(chosen, vapply(rows, `[[`, "", "name"))
  if (length(unknown)) stop("no row named ", paste(unknown, collapse = ", "))
  rows <- Filter(function(row) row$name %in% chosen, rows)
}

cat(sprintf("scrivlet %s (engine %s), %s\n", utils::packageVersion("scrivlet"), engine_version(),
            format(Sys.time(), "%Y-%m-%d %H:%M")))
for (row in rows) {
  result <- row$run()
  sides <- paste(sprintf("%s %.2f %s", names(result$sides), result$sides, result$unit),
                 collapse = ", ")
  verdict <- if (!result$same) "OUTPUT DIFFERS" else
    if (result$figure <= result$goal) "meets" else "misses"
  unit <- if (result$figure_label == "ratio") "x" else paste0(" ", result$unit)
  cat(sprintf("%s\n  %s; %s %.2f%s (goal <= %g%s): %s\n", row$label, sides,
              result$figure_label, result$figure, unit, result$goal, unit,
              if (result$same) paste("same output,", verdict) else verdict))
  if (!is.null(result$note)) cat(sprintf("  %s\n", result$note))
}
if (!is.null(native)) {
  writeLines("quit", native$to)
  close(native$to)
  close(native$from)
}
