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
                         FALSE, 0L, NULL, 0L))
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

# bench/latex.R on 20 MB of real Markdown, in a process of its own, once for
# both LaTeX rows: it checks first that the fragment is the page's body with
# its characters mapped (and stops when not), then times the LaTeX fragment,
# the page and the HTML fragment in turns.
latex_figures <- NULL
latex_row <- function(other, goal) {
  function() {
    if (is.null(latex_figures)) {
      out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                      c("--vanilla", file.path(bench, "latex.R"),
                                        shQuote(if (is.null(lib)) "" else lib), "20", "corpus"),
                                      stdout = TRUE, stderr = TRUE))
      line <- grep("^corpus ", out, value = TRUE)
      seconds <- if (length(line) == 1L)
        as.numeric(regmatches(line, gregexpr("[0-9]+[.][0-9]+", line))[[1]])[2:4] else rep(NA, 3)
      latex_figures <<- list(same = length(line) == 1L, fragment = seconds[[1]],
                             page = seconds[[2]], html = seconds[[3]])
    }
    f <- latex_figures
    sides <- c("LaTeX fragment" = f$fragment, f[[other]])
    names(sides)[[2]] <- if (other == "page") "page" else "HTML fragment"
    row_result(sides, "s", f$fragment / f[[other]], "ratio", goal, f$same)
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
  list(name = "latex-page",
       label = "LaTeX fragment vs its standalone page, 20 MB of real Markdown (bench/latex.R)",
       run = latex_row("page", 1)),
  list(name = "latex-html",
       label = "LaTeX fragment vs the HTML fragment, 20 MB of real Markdown (bench/latex.R)",
       run = latex_row("html", 1.3))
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
}
if (!is.null(native)) {
  writeLines("quit", native$to)
  close(native$to)
  close(native$from)
}
