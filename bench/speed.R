# The installed package against the bare engine, side by side in one run:
#
#   Rscript bench/speed.R [--quick] [--lib DIR]
#
# Run from the package sources after the set-up and the install (README,
# Performance). --lib DIR times the scrivlet installed in DIR (default: R's
# own library path). --quick: fewer rows and repetitions and no 100 MB
# (a few minutes); the full run takes about 20 minutes.
#
# The engine side is bench/native.cpp, built here from the engine archives
# that configure would use (SCRIVLET_ENGINE_PREFIX, then the private prefix
# of tools/get-engine, then pkg-config), after checking that their version is
# the installed package's. It runs the engine's own parser, extensions and
# renderers on the engine's default allocator, as one child process kept for
# the whole run, so that its heap has a history as the R process's has. Each
# row times three things in turns (engine, .Call, function; one round
# untimed, then medians of 7): the exported function as users call it, its
# .Call routine, and the engine's part of the same work with the same
# extensions, option bits and document. Where the outputs must be equal the
# row first compares them byte for byte and prints "output differs" instead
# of ratios when they are not. Instruction counts come from callgrind on
# smaller inputs; peak memory from fresh processes. Documents go to
# bench/work/ (git ignores it), built on the first run (bench/documents.R).
args <- commandArgs(trailingOnly = TRUE)
option_value <- function(name) {
  at <- match(name, args)
  if (!is.na(at) && at < length(args)) return(args[[at + 1L]])
  given <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(given)) sub("^[^=]*=", "", given[[1]]) else NULL
}
quick <- "--quick" %in% args
lib <- option_value("--lib")
if (!is.null(lib)) lib <- normalizePath(lib, mustWork = TRUE)
suppressPackageStartupMessages(library(scrivlet, lib.loc = lib))
`%||%` <- function(x, y) if (is.null(x)) y else x

bench <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(),
                                                          value = TRUE)[[1]])))
source_root <- dirname(bench)
work <- file.path(bench, "work")
dir.create(work, showWarnings = FALSE, recursive = TRUE)
if (grepl("[[:space:]]", work)) stop("the work folder's path must hold no spaces: ", work)
source(file.path(bench, "documents.R"))
source(file.path(bench, "calls.R"))
started <- Sys.time()
say <- function(...) cat(format(Sys.time(), "%H:%M:%S"), ..., "\n", file = stderr())

source(file.path(bench, "native.R"))

# The R side.

# A function that evaluates `call` n times (the loop is byte-compiled, so it
# adds tens of nanoseconds per call).
repeated <- function(call, n) {
  f <- function() NULL
  body(f) <- if (n == 1L) call else bquote(for (i in seq_len(.(n))) .(call))
  environment(f) <- globalenv()
  compiler::cmpfun(f)
}

# Seconds per call of a batch, after a collection, so that no call pays for
# the garbage of what ran before it.
time_r <- function(f, n) {
  invisible(gc())
  start <- Sys.time()
  f()
  as.numeric(Sys.time() - start, units = "secs") / n
}

# Rows.

five <- c("table", "strikethrough", "autolink", "tagfilter", "tasklist")
# Every registered extension (the engine's five and the package's own).
twelve <- list_extensions()
every <- sprintf("all %d", length(twelve))
defaults <- asNamespace("scrivlet")$default_extensions
if (is.null(defaults)) defaults <- eval(formals(render_markdown)$extensions)
# The bare engine has only its own of the defaults.
engine_defaults <- intersect(defaults, five)

cat("Building the documents and the native program...\n", file = stderr())
engine <- engine_location()
program <- build_native(engine)
docs <- ensure_documents(work)
native <- native_start(program)
for (name in names(docs)) ask("load", name, docs[[name]])

loads <- numeric()
sample_load <- function() {
  loads <<- c(loads, as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]))
}

# MemAvailable: the machine is shared, and a 100 MB tree takes several GB.
available_gb <- function() {
  info <- readLines("/proc/meminfo")
  as.numeric(sub("^[^0-9]*([0-9]+).*", "\\1", grep("^MemAvailable:", info, value = TRUE))) / 2^20
}

rows <- list()
# One row: the function, its .Call and the engine, checked where `check`,
# then timed in turns. r_ext are the extensions of the R side, e_ext the
# engine's.
time_row <- function(section, label, routine, doc, r_ext, e_ext, footnotes, check,
                     rounds, batch = 1L, warm = TRUE, target = list(), ir_doc = NULL,
                     needs_gb = 0) {
  say(section, label)
  sample_load()
  free_gb <- available_gb()
  if (free_gb < 2 * needs_gb) {
    say(sprintf("  skipped: needs about %.0f GB, %.1f GB available", needs_gb, free_gb))
    rows[[length(rows) + 1L]] <<- list(section = section, label = label, routine = routine,
      doc = doc, r_ext = r_ext, e_ext = e_ext, footnotes = footnotes, unit = "ms",
      target = target, ir_doc = ir_doc,
      status = sprintf("skipped: needs %.0f GB, %.0f GB free", needs_gb, free_gb))
    return(invisible(NULL))
  }
  text <- read_text(docs[[doc]])
  calls <- routine_calls(routine, text, r_ext, footnotes,
                         if (routine == "prose") document_lines(text))
  job <- job_words(routine, e_ext, footnotes)
  row <- list(section = section, label = label, routine = routine, doc = doc,
              r_ext = r_ext, e_ext = e_ext, footnotes = footnotes, unit = if (batch > 1) "us" else "ms",
              target = target, ir_doc = ir_doc, status = if (check) "same" else "unchecked")
  if (check) {
    engine_out <- file.path(work, "engine-output")
    ask("check", doc, job, engine_out)
    expected <- readBin(engine_out, "raw", file.size(engine_out))
    from_call <- output_bytes(routine, eval(calls$call))
    from_fun <- output_bytes(routine, eval(calls$fun))
    if (!identical(from_call, from_fun)) {
      row$status <- "function and .Call differ"
    } else if (!identical(from_call, expected)) {
      n <- min(length(from_call), length(expected))
      at <- which(from_call[seq_len(n)] != expected[seq_len(n)])[1]
      say(sprintf("  output differs: %d bytes from R, %d from the engine, first difference at %s",
                  length(from_call), length(expected), if (is.na(at)) n + 1 else at))
      row$status <- "output differs"
    }
    rm(from_call, from_fun, expected)
  }
  if (row$status %in% c("same", "unchecked")) {
    fun <- repeated(calls$fun, batch)
    call <- repeated(calls$call, batch)
    times <- matrix(NA_real_, rounds, 3, dimnames = list(NULL, c("engine", "call", "fun")))
    for (k in (if (warm) 0L else 1L):rounds) {
      e <- as.numeric(ask("time", doc, job, 1L, batch))
      c1 <- time_r(call, batch)
      f1 <- time_r(fun, batch)
      if (k > 0L) times[k, ] <- c(e, c1, f1)
    }
    row$times <- apply(times, 2, stats::median)
    row$rounds <- rounds
  }
  rows[[length(rows) + 1L]] <<- row
  invisible(row)
}

rounds <- if (quick) 5L else 7L

# Corpus: rendering like for like, then the package's twelve against the
# engine's five, then the routines that only parse.
for (format in c("html", "latex")) {
  time_row("corpus", sprintf("render_markdown() %s, no extension", format), format, "corpus",
           character(), character(), FALSE, TRUE, rounds,
           target = list(call = 1.05, wrapper = 0.02), ir_doc = "corpus_small")
  time_row("corpus", sprintf("render_markdown() %s, engine's five + footnotes", format), format,
           "corpus", five, five, TRUE, TRUE, rounds,
           target = list(call = 1.05, wrapper = 0.02), ir_doc = "corpus_small")
  time_row("corpus", sprintf(sub("@", every, "render_markdown() %s, @ + footnotes (engine: its five + footnotes)", fixed = TRUE),
                             format), format, "corpus", twelve, five, TRUE, FALSE, rounds,
           target = list(call = 1.15, wrapper = 0.02), ir_doc = "corpus_small")
  if (quick) break
}
time_row("corpus", "parse_markdown(), engine's five + footnotes (engine: parse)", "parse", "corpus",
         five, five, TRUE, TRUE, rounds, target = list(fun = 3), ir_doc = "corpus_small")
time_row("corpus", sub("@", every, "parse_markdown(), @ + footnotes (engine: parse, its five + footnotes)", fixed = TRUE),
         "parse", "corpus", twelve, five, TRUE, FALSE, rounds, target = list(fun = 3),
         ir_doc = "corpus_small")
time_row("corpus", "code_elements(), engine's five + footnotes (engine: parse)", "code", "corpus",
         five, five, TRUE, TRUE, rounds, ir_doc = "corpus_small")
time_row("corpus", "prose_lines() (engine: parse; not compared)", "prose", "corpus",
         character(), character(), FALSE, FALSE, rounds, ir_doc = "corpus_small")

# Tiny: the cost per call, with the functions' default extensions.
batch <- if (quick) 5000L else 20000L
def <- paste(defaults, collapse = ", ")
edef <- paste(engine_defaults, collapse = ", ")
time_row("tiny", sprintf("render_markdown() html, default extensions (%s; engine: %s)", def, edef),
         "html", "tiny", defaults, engine_defaults, FALSE, TRUE, rounds, batch, target = list(wrapper_us = 5), ir_doc = "tiny")
time_row("tiny", "render_markdown() html, no extension", "html", "tiny", character(), character(),
         FALSE, TRUE, rounds, batch, target = list(wrapper_us = 5), ir_doc = "tiny")
time_row("tiny", "parse_markdown(), default extensions (engine: parse, its own of them)", "parse",
         "tiny", defaults, engine_defaults, FALSE, TRUE, rounds, batch, ir_doc = "tiny")
time_row("tiny", "code_elements(), default extensions (engine: parse, its own of them)", "code",
         "tiny", defaults, engine_defaults, FALSE, TRUE, rounds, batch, ir_doc = "tiny")
time_row("tiny", "prose_lines() (engine: parse; not compared)", "prose", "tiny", character(),
         character(), FALSE, FALSE, rounds, batch, ir_doc = "tiny")

# Synthetic documents of the package's own syntax, for growth: the twelve
# against the engine's five (prose lines take none).
sizes <- if (quick) c("syn1", "syn10") else c("syn1", "syn10", "syn100")
mb <- c(syn1 = "1 MB", syn10 = "10 MB", syn100 = "100 MB")
growth_routines <- list(
  html = sub("@", every, "render_markdown() html, @ + footnotes (engine: its five + footnotes)", fixed = TRUE),
  parse = sub("@", every, "parse_markdown(), @ + footnotes (engine: parse, its five + footnotes)", fixed = TRUE),
  code = sub("@", every, "code_elements(), @ + footnotes (engine: parse, its five + footnotes)", fixed = TRUE),
  prose = "prose_lines() (engine: parse)")
for (size in sizes) {
  big <- size == "syn100"
  for (routine in names(growth_routines)) {
    prose <- routine == "prose"
    time_row(paste("synthetic", mb[[size]]), growth_routines[[routine]], routine, size,
             if (prose) character() else twelve, if (prose) character() else five, !prose, FALSE,
             if (big) 3L else rounds, warm = !big, ir_doc = "syn0.1",
             needs_gb = if (big) c(html = 3, parse = 6, code = 3, prose = 2)[[routine]] else 0)
  }
}
close(native$to)
close(native$from)

# Peak memory, each in a fresh process.

rscript <- file.path(R.home("bin"), "Rscript")
memory_rows <- list()
peak_r <- function(side, ext, fn, doc) {
  out <- system2(rscript, c(shQuote(file.path(bench, "memory.R")), shQuote(lib %||% ""), side,
                            "html", extension_word(ext), as.integer(fn), shQuote(docs[[doc]])),
                 stdout = TRUE)
  v <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
  (v[2] - v[1]) / 1024
}
peak_native <- function(ext, fn, doc) {
  out <- system2(program, stdout = TRUE,
                 input = c(paste("load d", docs[[doc]]), "rss", "reset-hwm",
                           paste("call d", job_words("html", ext, fn)), "hwm", "quit"))
  before <- as.numeric(sub("ok ", "", out[2]))
  (as.numeric(sub("ok ", "", out[5])) - before) / 1024
}
for (size in intersect(c("syn10", "syn100"), sizes)) {
  for (set in c("five", "twelve")) {
    label <- sprintf("render_markdown() html, %s + footnotes, peak above the start",
                     if (set == "five") "engine's five" else sub("@", every, "@ (engine: its five)", fixed = TRUE))
    say("memory", mb[[size]], label)
    sample_load()
    memory_rows[[length(memory_rows) + 1L]] <- list(
      section = paste("memory", mb[[size]]), label = label,
      fun = peak_r("function", get(set), TRUE, size), call = peak_r("call", get(set), TRUE, size),
      engine = peak_native(five, TRUE, size))
  }
}

# Instruction counts (callgrind).

# Every row's .Call and engine call on its smaller input, and for growth
# the 0.1 MB and 1 MB synthetic documents.
ir_plan <- unique(do.call(rbind, lapply(rows, function(r) {
  docs_of <- c(r$ir_doc, if (startsWith(r$section, "synthetic")) "syn1")
  data.frame(routine = r$routine, r_ext = extension_word(r$r_ext),
             e_ext = extension_word(r$e_ext), footnotes = as.integer(r$footnotes),
             doc = docs_of)
})))
has_valgrind <- nzchar(Sys.which("valgrind"))
if (!has_valgrind) {
  say("no valgrind: no instruction counts (apt-get install --no-install-recommends valgrind)")
  ir_plan$r <- ir_plan$engine <- NA_real_
} else {
  ir_dir <- file.path(work, "callgrind")
  unlink(ir_dir, recursive = TRUE)
  dir.create(ir_dir)
  totals <- function(prefix, n) {
    vapply(seq_len(n), function(k) {
      lines <- readLines(paste0(prefix, ".", k))
      as.numeric(sub("^totals: ", "", grep("^totals: ", lines, value = TRUE)[[1]]))
    }, numeric(1))
  }
  say("instruction counts:", nrow(ir_plan), "calls on each side under callgrind")
  sample_load()
  # callgrind toggles on one function name only (the last option given
  # wins), so each routine's calls run in an R process of their own, all at
  # once; the shell leaves each R's exit status in a file when it is done.
  symbol <- c(html = "R_render_markdown", latex = "R_render_markdown",
              parse = "R_parse_markdown", code = "R_code_tokens",
              prose = "R_prose_lines")[ir_plan$routine]
  for (routine in unique(symbol)) {
    part <- ir_plan[symbol == routine, ]
    plan_file <- file.path(ir_dir, paste0(routine, ".tsv"))
    utils::write.table(data.frame(routine = part$routine, extensions = part$r_ext,
                                  footnotes = part$footnotes, file = docs[part$doc]),
                       plan_file, sep = "\t", quote = FALSE, row.names = FALSE)
    valgrind <- c("valgrind", "--tool=callgrind", "--collect-atstart=no",
                  paste0("--toggle-collect=", routine), paste0("--dump-after=", routine),
                  paste0("--callgrind-out-file=", file.path(ir_dir, paste0(routine, ".out"))))
    r_command <- paste(shQuote(file.path(R.home("bin"), "R")), "-d",
                       shQuote(paste(valgrind, collapse = " ")), "--vanilla", "--slave",
                       "-f", shQuote(file.path(bench, "instructions.R")), "--args",
                       shQuote(lib %||% ""), shQuote(plan_file), ">/dev/null 2>",
                       shQuote(file.path(ir_dir, paste0(routine, ".log"))), "; echo $? >",
                       shQuote(file.path(ir_dir, paste0(routine, ".status"))))
    system2("sh", c("-c", shQuote(r_command)), wait = FALSE)
  }
  used <- unique(ir_plan$doc)
  commands <- c(paste("load", used, docs[used]),
                rep(paste("call", ir_plan$doc, ir_plan$routine, ir_plan$e_ext, ir_plan$footnotes),
                    each = 2L), "quit")
  status <- system2("valgrind", c("--tool=callgrind", "--collect-atstart=no",
                                  "--toggle-collect=bench_call", "--dump-after=bench_call",
                                  paste0("--callgrind-out-file=", file.path(ir_dir, "native.out")),
                                  program),
                    input = commands, stdout = FALSE, stderr = file.path(ir_dir, "native.log"))
  if (status != 0) stop("callgrind on the native program failed; see ", ir_dir)
  ir_plan$r <- NA_real_
  for (routine in unique(symbol)) {
    done <- file.path(ir_dir, paste0(routine, ".status"))
    while (!file.exists(done) || !length(readLines(done, warn = FALSE))) Sys.sleep(1)
    n <- sum(symbol == routine)
    prefix <- file.path(ir_dir, paste0(routine, ".out"))
    if (readLines(done) != "0" || length(Sys.glob(paste0(prefix, ".*"))) != 2L * n)
      stop("callgrind on R did not count every call; see ",
           file.path(ir_dir, paste0(routine, ".log")))
    ir_plan$r[symbol == routine] <- totals(prefix, 2L * n)[seq(2L, 2L * n, 2L)]
  }
  ir_plan$engine <- totals(file.path(ir_dir, "native.out"), 2L * nrow(ir_plan))[seq(2L, 2L * nrow(ir_plan), 2L)]
}
ir_of <- function(r, doc) {
  hit <- ir_plan$routine == r$routine & ir_plan$r_ext == extension_word(r$r_ext) &
    ir_plan$e_ext == extension_word(r$e_ext) & ir_plan$footnotes == as.integer(r$footnotes) &
    ir_plan$doc == doc
  unlist(ir_plan[which(hit)[1], c("r", "engine")])
}
sample_load()

saveRDS(list(rows = rows, memory = memory_rows, instructions = ir_plan, loads = loads,
             started = started), file.path(work, "last-run.rds"))

# The table.

fmt_time <- function(s, unit) {
  if (is.null(s) || is.na(s)) return("")
  if (unit == "us") sprintf("%.2f us", s * 1e6)
  else if (s >= 1) sprintf("%.2f s", s) else sprintf("%.1f ms", s * 1e3)
}
fmt_ratio <- function(x, digits = 2) if (is.na(x)) "" else sprintf(paste0("%.", digits, "f"), x)
yes_no <- function(ok) if (all(ok)) "yes" else "NO"

table <- list()
add <- function(...) table[[length(table) + 1L]] <<- c(...)
for (r in rows) {
  measure <- sprintf("[%s] %s", r$section, r$label)
  if (!is.null(r$ir_doc)) {
    ir <- ir_of(r, r$ir_doc)
    ir_text <- if (has_valgrind) sprintf("%.3f", ir[["r"]] / ir[["engine"]]) else "no valgrind"
  } else {
    ir_text <- ""
  }
  if (!r$status %in% c("same", "unchecked")) {
    add(measure, "", "", "", r$status, r$status, "", ir_text, "", "")
    next
  }
  t <- r$times
  call_ratio <- t[["call"]] / t[["engine"]]
  fun_ratio <- t[["fun"]] / t[["engine"]]
  wrapper <- if (r$unit == "us") sprintf("%+.2f us", (t[["fun"]] - t[["call"]]) * 1e6)
             else sprintf("%+.1f%%", 100 * (t[["fun"]] / t[["call"]] - 1))
  goals <- character()
  met <- logical()
  if (!is.null(r$target[["call"]])) {
    goals <- c(goals, sprintf(".Call <= %.2fx", r$target[["call"]]))
    met <- c(met, call_ratio <= r$target[["call"]])
  }
  if (!is.null(r$target[["fun"]])) {
    goals <- c(goals, sprintf("function <= %gx", r$target[["fun"]]))
    met <- c(met, fun_ratio <= r$target[["fun"]])
  }
  if (!is.null(r$target[["wrapper"]])) {
    goals <- c(goals, sprintf("wrapper <= %g%%", 100 * r$target[["wrapper"]]))
    met <- c(met, t[["fun"]] / t[["call"]] - 1 <= r$target[["wrapper"]])
  }
  if (!is.null(r$target[["wrapper_us"]])) {
    goals <- c(goals, sprintf("wrapper <= %g us", r$target[["wrapper_us"]]))
    met <- c(met, (t[["fun"]] - t[["call"]]) * 1e6 <= r$target[["wrapper_us"]])
  }
  add(measure, fmt_time(t[["fun"]], r$unit), fmt_time(t[["call"]], r$unit),
      fmt_time(t[["engine"]], r$unit),
      if (r$unit == "us") sprintf("%.2f (%+.2f us)", call_ratio, (t[["call"]] - t[["engine"]]) * 1e6)
      else fmt_ratio(call_ratio),
      fmt_ratio(fun_ratio), wrapper,
      ir_text, paste(goals, collapse = "; "), if (length(met)) yes_no(met) else "")
}
# Growth: the time at ten times the size over the time before it.
for (routine in names(growth_routines)) {
  for (k in seq_along(sizes)[-1]) {
    from <- Filter(function(r) r$doc == sizes[k - 1] && r$routine == routine, rows)[[1]]
    to <- Filter(function(r) r$doc == sizes[k] && r$routine == routine, rows)[[1]]
    label <- sprintf("[growth %s to %s] %s", mb[[sizes[k - 1]]], mb[[sizes[k]]],
                     growth_routines[[routine]])
    if (is.null(to$times) || is.null(from$times)) {
      add(label, "", "", "", "", "", "", "", "", "skipped")
      next
    }
    step <- to$times / from$times
    ir_text <- ""
    if (k == 2L && has_valgrind) {
      small <- ir_of(from, "syn0.1")
      large <- ir_of(from, "syn1")
      ir_text <- sprintf(".Call %.2fx, engine %.2fx (0.1 to 1 MB)", large[["r"]] / small[["r"]],
                         large[["engine"]] / small[["engine"]])
    }
    add(label, sprintf("%.1fx", step[["fun"]]), sprintf("%.1fx", step[["call"]]),
        sprintf("%.1fx", step[["engine"]]), "", "", "", ir_text,
        "function, .Call <= 11x", yes_no(c(step[["fun"]], step[["call"]]) <= 11))
  }
}
for (m in memory_rows) {
  add(sprintf("[%s] %s", m$section, m$label), sprintf("%.0f MB", m$fun),
      sprintf("%.0f MB", m$call), sprintf("%.0f MB", m$engine),
      fmt_ratio(m$call / m$engine), fmt_ratio(m$fun / m$engine), "", "",
      "function <= 1.1x", yes_no(m$fun / m$engine <= 1.1))
}
out <- do.call(rbind, table)
colnames(out) <- c("row", "function", ".Call", "engine", ".Call / engine", "function / engine",
                   "function over .Call", "instructions .Call / engine", "target", "met")

cores <- as.integer(system2("nproc", stdout = TRUE))
compiler <- system2(strsplit(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX17"),
                                     stdout = TRUE), " ")[[1]][1], "--version", stdout = TRUE)[1]
cat(sprintf(paste0("scrivlet %s (%s), cmark-gfm %s (%s), %s, %s; %s run, %.0f minutes, ended %s\n",
                   "documents: corpus %.1f MB (%d files), small corpus %.2f MB, synthetic %s MB, tiny %d bytes\n",
                   "cores: %d; load average (1 min) during the run: min %.1f, median %.1f, max %.1f ",
                   "(the benchmark itself keeps about one busy), so about %.0f of %d cores were free\n\n"),
            utils::packageVersion("scrivlet", lib.loc = lib), find.package("scrivlet", lib.loc = lib),
            engine$version, dirname(engine$archives[[1]]), R.version.string, compiler,
            if (quick) "quick" else "full", as.numeric(Sys.time() - started, units = "mins"),
            format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
            file.size(docs[["corpus"]]) / 1e6, length(readLines(paste0(docs[["corpus"]], ".files"))),
            file.size(docs[["corpus_small"]]) / 1e6,
            paste(sprintf("%.1f", file.size(docs[c("syn0.1", sizes)]) / 1e6), collapse = "/"),
            as.integer(file.size(docs[["tiny"]])),
            cores, min(loads), stats::median(loads), max(loads),
            max(0, cores - max(0, stats::median(loads) - 1)), cores))
widths <- pmax(nchar(colnames(out)), apply(out, 2, function(col) max(nchar(col))))
line <- function(values) cat("|", paste(sprintf("%-*s", widths, values), collapse = " | "), "|\n")
line(colnames(out))
cat("|", paste(strrep("-", widths), collapse = " | "), "|\n")
for (i in seq_len(nrow(out))) line(out[i, ])
