# Instructions per byte of the package's own syntax against the engine's own
# delimiter syntax of the same shape, and of parse_markdown() against the
# engine's parse, counted by valgrind's callgrind (instruction counts do not
# move from run to run, unlike times on a shared machine).
#
#   Rscript bench/syntax-cost.R [pattern-name-regex] [--bytes=1e6] [--corpus=DIR:DIR]
#                               [--corpus-bytes=5e6]
#
# Each row renders (or parses) a document of about --bytes bytes through the
# routine's .Call twice: with the own extensions of the row, and the engine's
# document of the same shape ("*" runs for "^" or "$" runs, and so on) with
# the engine alone, or, where the engine has no syntax of that shape, the
# same document with the own extensions left out. "all" rows attach every
# registered extension (the engine side: its five), "default" rows the
# default ones. A row whose engine document gives the same page (as many of
# the engine's own footnotes as the row's inline notes) is also compared by
# its whole count, below the table. Only the routine is counted
# (callgrind's --toggle-collect), one dump per call.
#
# The last rows count R_parse_markdown on the machine's Markdown files (the
# *.md files under 200 kB in the folders of --corpus, by default
# /usr/share/doc:/usr/lib/R, in path order up to --corpus-bytes), joined into
# one document: the whole
# call against the engine's part of the same call (parser, parse, freeing the
# tree), and times of the same call beside the parse alone, with what R's
# garbage collector took.
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub("^--[^=]+=", "", hit[[1]]) else default
}
only <- setdiff(args, grep("^--", args, value = TRUE))
only <- if (length(only)) only[[1]] else "."
bytes <- as.numeric(option("bytes", "1e6"))
corpus_dir <- option("corpus", "/usr/share/doc:/usr/lib/R")
corpus_bytes <- as.numeric(option("corpus-bytes", "5e6"))
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
work <- Sys.getenv("SCRIVLET_COST_WORK")

own <- c("math", "superscript", "subscript", "strikethrough", "rawblock", "attributes",
         "inlineattrs", "latexfootnotes")
engine <- c("table", "autolink", "tagfilter", "tasklist")
scripts <- c("superscript", "subscript", "strikethrough")
every <- c(engine, own)
runs <- function(chars, n) {
  paste(vapply(seq_len(n), function(i) strrep(chars[[(i - 1) %% length(chars) + 1]], (i - 1) %% 7 + 1),
               ""), "a", collapse = " ")
}
rep_unit <- function(unit) function(n) strrep(unit, n)

# own: the document with the package's syntax; engine: the same shape in the
# engine's own syntax (NULL: the same document without the own extensions).
rows <- list(
  list("math: $ repeated", "math", function(n) paste0("a ", strrep("$", n)),
       function(n) paste0("a ", strrep("*", n))),
  list("math: '$a ' repeated (no closer)", "math", rep_unit("$a "), rep_unit("*a ")),
  list("math: '$5 ' repeated", "math", rep_unit("$5 "), rep_unit("*5 ")),
  list("math: '$$a ' repeated", "math", rep_unit("$$a "), rep_unit("**a ")),
  list("math: text then one $ per line", "math", function(n) paste0("$", strrep("a\n", n)),
       function(n) paste0("*", strrep("a\n", n))),
  list("math: '$a$ ' pairs", "math", rep_unit("$a$ "), rep_unit("*a* ")),
  list("math: '$$a$$ ' pairs to LaTeX", "math", rep_unit("$$a$$ "), rep_unit("**a** "), 6L),
  list("math: '$$ a $$ ' pairs with blanks", "math", rep_unit("$$ a $$ "), rep_unit("** a ** ")),
  list("math: runs of 1 to 7 dollars", "math", function(n) runs("$", n),
       function(n) runs("*", n)),
  list("math: '$$a$$ $a$ ' pairs", "math", rep_unit("$$a$$ $a$ "), rep_unit("**a** *a* ")),
  list("math: dollars that cannot open ('a$b ')", "math", rep_unit("a$b "), rep_unit("a*b ")),
  list("math: environment lines", "math", rep_unit("\\begin{a}\\end{a}\n"), NULL),
  list("math: unclosed environment", "math",
       function(n) paste0("\\begin{a}\n", strrep("\\begin{b}\n", n)), NULL),
  list("math: nested environments, one paragraph", "math",
       function(n) paste0(strrep("\\begin{a}\n", n), "x\n", strrep("\\end{a}\n", n)), NULL),
  list("rawblock: nested environments in {=latex}", "rawblock",
       function(n) paste0("```{=latex}\n", strrep("\\begin{a}\n", n), strrep("\\end{a}\n", n),
                          "```\n"), NULL),
  list("scripts: ^ repeated", scripts, function(n) paste0("a ", strrep("^", n)),
       function(n) paste0("a ", strrep("*", n))),
  list("scripts: ~ repeated", scripts, function(n) paste0("a ", strrep("~", n)),
       function(n) paste0("a ", strrep("_", n))),
  list("scripts: '^a ' openers", scripts, rep_unit("^a "), rep_unit("*a ")),
  list("scripts: 'a^ ' closers", scripts, rep_unit("a^ "), rep_unit("a* ")),
  list("scripts: '~a ~~b ' openers", scripts, rep_unit("~a ~~b "), rep_unit("_a __b ")),
  list("scripts: openers then closers of the other kind", scripts,
       function(n) paste0(strrep("^a ", n / 2), strrep("b~ ", n / 2)),
       function(n) paste0(strrep("*a ", n / 2), strrep("b_ ", n / 2))),
  list("scripts: '^a ~b^ ' crossing pairs", scripts, rep_unit("^a ~b^ "), rep_unit("*a _b* ")),
  list("scripts: '^a^ ' pairs", scripts, rep_unit("^a^ "), rep_unit("*a* ")),
  list("scripts: nested '~^' openers, then closers", scripts,
       function(n) paste0(strrep("~a^", n / 2), strrep("b^c~", n / 2)),
       function(n) paste0(strrep("_a*", n / 2), strrep("b*c_", n / 2))),
  list("scripts: '[^' repeated", scripts, rep_unit("[^"), rep_unit("[*")),
  list("scripts: runs of 1 to 7 carets and tildes", scripts, function(n) runs(c("^", "~"), n),
       function(n) runs(c("*", "_"), n)),
  list("scripts: '~a~ ~~b~~ ' pairs", scripts, rep_unit("~a~ ~~b~~ "), rep_unit("_a_ __b__ ")),
  list("scripts: '~~a ' strikethrough openers", scripts, rep_unit("~~a "), rep_unit("__a ")),
  list("scripts: '*a_' on one line, every extension", every, rep_unit("*a_"), NULL),
  list("scripts: '*a^b~' on one line", scripts, rep_unit("*a^b~"), rep_unit("*a*b_")),
  list("scripts: 'R^2 and R^2 ' (pairs refused at blanks)", scripts, rep_unit("R^2 and R^2 "),
       rep_unit("R*2 and R*2 ")),
  list("scripts: '^a\\ b^ ' escaped blanks", scripts, rep_unit("^a\\ b^ "), rep_unit("*a\\ b* ")),
  list("scripts: openers, one blank, closers of one stretch", scripts,
       function(n) paste0(strrep(".^a", n / 2), " x", strrep("b^.", n / 2)),
       function(n) paste0(strrep(".*a", n / 2), " x", strrep("b*.", n / 2))),
  list("scripts: emphasis openers, then carets in links", scripts,
       function(n) paste0(strrep("*x ", n / 2), strrep("[b^](u) ", n / 2)),
       function(n) paste0(strrep("*x ", n / 2), strrep("[b*](u) ", n / 2))),
  list("inlineattrs: many links, then one unclosed {", "inlineattrs",
       function(n) paste0(strrep("[a](b)", n / 2), "{", strrep("x \"y ", n / 2)), NULL),
  list("inlineattrs: many images, then one {", "inlineattrs",
       function(n) paste0(strrep("![a](b) ", n), "{.c}"), NULL),
  list("inlineattrs: spans with unclosed quotes", "inlineattrs", rep_unit("[a](){k=\"v "), NULL),
  list("inlineattrs: link text of nested links and brackets", "inlineattrs",
       function(n) paste0(strrep("[", n), "a", strrep("](b){.c}", n)), NULL),
  list("attributes: many blocks with unclosed quotes", "attributes",
       rep_unit("```{.r k=\"a b\nx\n```\n"), NULL),
  list("table: many columns, math in the cells", c("table", "math"),
       function(n) paste0(strrep("| a ", n), "|\n", strrep("|---", n), "|\n", strrep("| $x$ ", n),
                          "|\n"),
       function(n) paste0(strrep("| a ", n), "|\n", strrep("|---", n), "|\n", strrep("| *x* ", n),
                          "|\n")),
  list("table: scripts in the cells", c("table", scripts),
       function(n) paste0("| a |\n|---|\n", strrep("| ^x^ ~y~ ~~z~~ |\n", n)),
       function(n) paste0("| a |\n|---|\n", strrep("| *x* _y_ __z__ |\n", n))),
  list("dense: '$a$ ' pairs, every extension + footnotes", "all", rep_unit("$a$ "), NULL, 1L,
       TRUE),
  list("dense: '^a ' openers, every extension + footnotes", "all", rep_unit("^a "), NULL, 1L,
       TRUE),
  list("dense: '{' runs, every extension + footnotes", "all", rep_unit("{"), NULL, 1L, TRUE),
  list("inline notes 'a^[n] ' (engine: a[^k] + definitions)", "default",
       rep_unit("a^[n] "), function(n) paste0(paste0("a[^", seq_len(n), "]", collapse = " "),
                                               "\n\n", paste0("[^", seq_len(n), "]: n",
                                                               collapse = "\n"), "\n"),
       1L, TRUE, TRUE),
  list("every extension: mixed document, LaTeX", every, rep_unit(paste0(
    "# H $x$\n\nA ^s^ ~b~ ~~c~~ [l](u){.k} ![i](p){width=50%} note[^", "n]\n\n",
    "```{.r}\nx\n```\n\n```{=latex}\n\\relax\n```\n\n| a | b |\n|---|---|\n| $y$ | z |\n\n",
    "\\begin{eq}x\\end{eq}\n\n[^n]: The note.\n\n")), NULL, 6L, TRUE)
)
rows <- lapply(rows, function(r) {
  list(name = r[[1]], extensions = r[[2]], own = r[[3]], engine = r[[4]],
       format = if (length(r) >= 5) r[[5]] else 1L, footnotes = length(r) >= 6 && r[[6]],
       same_page = length(r) >= 7 && r[[7]])
})
rows <- Filter(function(r) grepl(only, r$name), rows)

# A document of about `bytes` bytes: n grown from a small probe.
sized_n <- function(make) {
  probe <- nchar(make(100), type = "bytes")
  max(2, round(100 * bytes / probe / 2) * 2)
}
sized <- function(make) make(sized_n(make))

# The machine's Markdown files under 200 kB (larger ones are a few generated
# change logs), in path order.
corpus_files <- function() {
  files <- list.files(strsplit(corpus_dir, ":")[[1]], pattern = "[.]md$", recursive = TRUE,
                      full.names = TRUE)
  files <- sort(files[file.size(files) > 0 & file.size(files) < 2e5])
  files[cumsum(file.size(files)) - file.size(files) < corpus_bytes]
}

corpus_text <- function(files) {
  text <- vapply(files, function(f) {
    paste(readLines(f, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
  }, "")
  paste(text[validUTF8(text)], collapse = "\n\n")
}

# The total of a callgrind dump, and the inclusive cost of the calls to the
# functions whose names match (uncompressed names: --compress-strings=no).
total_cost <- function(f) {
  line <- grep("^(summary|totals):", readLines(f), value = TRUE)[[1]]
  as.numeric(strsplit(sub("^[a-z]+: *", "", line), " +")[[1]][[1]])
}
called_cost <- function(f, pattern) {
  lines <- readLines(f)
  at <- grep("^cfn=", lines)
  hit <- at[grepl(pattern, sub("^cfn=(\\([0-9]+\\) )?", "", lines[at]))]
  cost <- 0
  for (i in hit) {
    j <- i + 1L
    if (!startsWith(lines[[j]], "calls=")) next
    cost <- cost + as.numeric(strsplit(lines[[j + 1L]], " +")[[1]][[2]])
  }
  cost
}

if (!nzchar(work)) {
  # Outer run: the same script under callgrind, then the table from its dumps.
  work <- tempfile("syntax-cost-")
  dir.create(work)
  cg <- paste("valgrind --tool=callgrind --collect-atstart=no --compress-strings=no",
              "--compress-pos=no",
              "--toggle-collect=R_*_markdown",
              "--dump-after=R_render_markdown --dump-after=R_parse_markdown",
              paste0("--callgrind-out-file=", file.path(work, "cg.out")))
  status <- system2(file.path(R.home("bin"), "R"),
                    c("-d", shQuote(cg), "--vanilla", "--no-echo", "-f", shQuote(script),
                      "--args", shQuote(args)),
                    env = c(paste0("SCRIVLET_COST_WORK=", work),
                            paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))),
                    stdout = file.path(work, "inner.out"), stderr = file.path(work, "inner.err"))
  if (status != 0) {
    cat(readLines(file.path(work, "inner.err")), sep = "\n")
    stop("the run under callgrind failed")
  }
  calls <- read.table(file.path(work, "calls.tsv"), sep = "\t", header = TRUE,
                      stringsAsFactors = FALSE, quote = "")
  dumps <- list.files(work, pattern = "^cg[.]out[.][0-9]+$", full.names = TRUE)
  dumps <- dumps[order(as.integer(sub(".*[.]", "", dumps)))]
  dumps <- dumps[-1] # the warm-up call
  stopifnot(length(dumps) == nrow(calls))
  calls$instructions <- vapply(dumps, total_cost, numeric(1))
  calls$per_byte <- calls$instructions / calls$bytes
  cat(sprintf("Instructions per byte (callgrind, the .Call alone), documents of about %.1f MB\n\n",
              bytes / 1e6))
  cat(sprintf("%-54s %9s %9s %7s\n", "pattern", "own", "engine", "ratio"))
  for (name in unique(calls$name[calls$kind != "corpus"])) {
    o <- calls[calls$name == name & calls$kind == "own", ]
    e <- calls[calls$name == name & calls$kind == "engine", ]
    cat(sprintf("%-54s %9.1f %9.1f %6.2fx\n", name, o$per_byte, e$per_byte,
                o$per_byte / e$per_byte))
  }
  for (r in Filter(function(r) r$same_page, rows)) {
    o <- calls[calls$name == r$name & calls$kind == "own", ]
    e <- calls[calls$name == r$name & calls$kind == "engine", ]
    cat(sprintf("%s, the same page: %.0f against %.0f instructions, %.2fx\n", r$name,
                o$instructions, e$instructions, o$instructions / e$instructions))
  }
  at <- which(calls$kind == "corpus")
  if (length(at)) {
    f <- dumps[[at]]
    total <- calls$instructions[[at]]
    part <- function(pattern) called_cost(f, pattern)
    engine_part <- part("^cmark_parser_(new|new_with_mem|feed|finish|free)$|^cmark_node_free$")
    cat(sprintf("\nparse_markdown on %d Markdown files of the machine, %.1f MB, no extensions:\n",
                calls$files[[at]], calls$bytes[[at]] / 1e6))
    cat(sprintf("  whole call        %14.0f instructions %7.1f per byte\n", total,
                total / calls$bytes[[at]]))
    cat(sprintf("  engine's part     %14.0f instructions %7.1f per byte  (parser, parse, free)\n",
                engine_part, engine_part / calls$bytes[[at]]))
    cat(sprintf("  ratio whole / engine: %.2fx (instructions)\n", total / engine_part))
    # Times, outside valgrind: the collector's cost is memory traffic, which
    # instruction counts understate. code_elements' routine parses the same
    # document and walks the tree without building it in R, so it stands for
    # the engine's parse; the two take turns, medians of 7.
    suppressPackageStartupMessages(library(scrivlet))
    ns <- asNamespace("scrivlet")
    text <- corpus_text(corpus_files())
    tree <- function() .Call(ns$R_parse_markdown, text, FALSE, FALSE, FALSE, FALSE,
                             character())
    parse_only <- function() .Call(ns$R_code_tokens, text, FALSE, FALSE, FALSE, FALSE,
                                   character())
    first_gc <- gc.time()[[1]]
    first <- system.time(result <- tree())[["elapsed"]]
    first_gc <- gc.time()[[1]] - first_gc
    rm(result)
    t_tree <- t_parse <- t_gc <- numeric()
    for (i in 1:7) {
      invisible(gc())
      t_parse[i] <- system.time(parse_only())[["elapsed"]]
      invisible(gc())
      g <- gc.time()[[1]]
      t_tree[i] <- system.time(result <- tree())[["elapsed"]]
      t_gc[i] <- gc.time()[[1]] - g
      rm(result)
    }
    cat(sprintf(paste0("  times: parse_markdown %.3f s (R's collector %.3f s), the parse alone ",
                       "(code_elements' routine) %.3f s: %.2fx\n"),
                median(t_tree), median(t_gc), median(t_parse), median(t_tree) / median(t_parse)))
    cat(sprintf("  first call of the process: %.3f s (R's collector %.3f s): %.2fx\n", first,
                first_gc, first / median(t_parse)))
  }
  quit(status = 0)
}

# Inner run, under callgrind.
suppressPackageStartupMessages(library(scrivlet))
ns <- asNamespace("scrivlet")
render <- function(text, ext, format = 1L, footnotes = FALSE)
  .Call(ns$R_render_markdown, text, format, FALSE, FALSE, FALSE, FALSE, footnotes, 0L, ext, FALSE, 0L, NULL, 0L, FALSE)
log <- data.frame(name = character(), kind = character(), bytes = numeric(), files = integer(),
                  stringsAsFactors = FALSE)
record <- function(name, kind, text, files = NA_integer_) {
  log[nrow(log) + 1L, ] <<- list(name, kind, nchar(text, type = "bytes"), files)
}
invisible(render("warm *up* $x$ ^y^", own))
five <- c("table", "strikethrough", "autolink", "tagfilter", "tasklist")
for (r in rows) {
  n <- sized_n(r$own)
  own_doc <- r$own(n)
  own_ext <- switch(r$extensions[[1]], all = list_extensions(), default = ns$default_extensions,
                    r$extensions)
  engine_ext <- if (r$extensions[[1]] %in% c("all", "default")) five else
    intersect(r$extensions, engine)
  record(r$name, "own", own_doc)
  invisible(render(own_doc, own_ext, r$format, r$footnotes))
  if (is.null(r$engine)) {
    record(r$name, "engine", own_doc)
    invisible(render(own_doc, engine_ext, r$format, r$footnotes))
  } else {
    engine_doc <- if (r$same_page) r$engine(n) else sized(r$engine)
    record(r$name, "engine", engine_doc)
    invisible(render(engine_doc, engine_ext, r$format, r$footnotes))
  }
  rm(own_doc)
  invisible(gc())
}
if (grepl(only, "corpus")) {
  files <- corpus_files()
  text <- corpus_text(files)
  record("parse_markdown", "corpus", text, length(files))
  invisible(.Call(ns$R_parse_markdown, text, FALSE, FALSE, FALSE, FALSE, character()))
}
write.table(log, file.path(work, "calls.tsv"), sep = "\t", row.names = FALSE, quote = FALSE)
