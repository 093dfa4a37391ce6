# The package against the bare engine, measured side by side in one run and
# reported as ratios:
#
#   Rscript bench/speed.R [--quick]
#
# Run from the package sources after the package is installed. It builds the
# native baseline (bench/native.cpp) twice against the engine that configure
# found: the engine alone, and with the package's own extensions compiled in
# from src/ with R's compiler flags; it builds the documents (see
# bench/documents.R) into bench/work/; then it prints one table. Times are
# medians of several repetitions; native and R runs alternate, so that a
# change in the machine's load touches both. --quick takes fewer repetitions and leaves out 100 MB.
suppressPackageStartupMessages(library(scrivlet))

script <- normalizePath(sub("--file=", "", grep("--file=", commandArgs(), value = TRUE)[1]))
bench <- dirname(script)
source_root <- dirname(bench)
work <- file.path(bench, "work")
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
source(file.path(bench, "documents.R"))
ns <- asNamespace("scrivlet")

# Where configure found the engine: src/Makevars records it; otherwise the
# same places configure looks.
engine_paths <- function() {
  makevars <- file.path(source_root, "src", "Makevars")
  if (file.exists(makevars)) {
    lines <- readLines(makevars)
    lib <- sub("^ENGINE_LIBDIR = ", "", grep("^ENGINE_LIBDIR = ", lines, value = TRUE))
    inc <- sub("^[^-]*-I([^ ]+).*", "\\1", grep("^PKG_CPPFLAGS", lines, value = TRUE))
    if (length(lib) == 1L && length(inc) == 1L) return(c(include = inc, lib = lib))
  }
  prefixes <- c(Sys.getenv("SCRIVLET_ENGINE_PREFIX"),
                file.path(Sys.getenv("XDG_DATA_HOME", path.expand("~/.local/share")),
                          "scrivlet", "cmark-gfm-0.29.0.gfm.13"))
  for (p in prefixes[nzchar(prefixes)])
    if (file.exists(file.path(p, "lib", "libcmark-gfm.a")))
      return(c(include = file.path(p, "include"), lib = file.path(p, "lib")))
  inc <- suppressWarnings(system2("pkg-config", c("--variable=includedir", "libcmark-gfm"),
                                  stdout = TRUE, stderr = FALSE))
  lib <- suppressWarnings(system2("pkg-config", c("--variable=libdir", "libcmark-gfm"),
                                  stdout = TRUE, stderr = FALSE))
  if (length(inc) && length(lib)) return(c(include = inc, lib = lib))
  stop("cmark-gfm not found; install the package from these sources first")
}

r_config <- function(var) {
  system2(file.path(R.home("bin"), "R"), c("CMD", "config", var), stdout = TRUE)
}

run_or_stop <- function(command, args) {
  status <- system2(command, args)
  if (status != 0) stop(command, " failed: ", paste(args, collapse = " "))
}

build_native <- function() {
  engine <- engine_paths()
  archives <- file.path(engine[["lib"]], c("libcmark-gfm-extensions.a", "libcmark-gfm.a"))
  cxx <- strsplit(r_config("CXX17"), " ")[[1]]
  native <- file.path(work, "native")
  own <- file.path(work, "native-own")
  src <- file.path(source_root, "src")
  own_sources <- c(Sys.glob(file.path(src, "extensions", "*.cpp")),
                   file.path(src, "bridge", c("attach.cpp", "registry.cpp", "protect.cpp")))
  run_or_stop(cxx[1], c(cxx[-1], "-O2", "-std=c++17", paste0("-I", engine[["include"]]),
                        file.path(bench, "native.cpp"), archives, "-o", native))
  # The package's own code is compiled as R compiles it for the package.
  objects <- character()
  flags <- c(strsplit(r_config("CXX17FLAGS"), " ")[[1]], r_config("CXX17PICFLAGS"),
             "-fvisibility=hidden", "-std=c++17", "-DR_NO_REMAP", "-DSTRICT_R_HEADERS",
             paste0("-I", engine[["include"]]), paste0("-I", src),
             strsplit(r_config("--cppflags"), " ")[[1]])
  for (f in own_sources) {
    o <- file.path(work, "obj", paste0(basename(dirname(f)), "-", sub("[.]cpp$", ".o", basename(f))))
    dir.create(dirname(o), showWarnings = FALSE)
    run_or_stop(cxx[1], c(cxx[-1], flags, "-c", f, "-o", o))
    objects <- c(objects, o)
  }
  run_or_stop(cxx[1], c(cxx[-1], "-O2", "-std=c++17", "-DOWN_EXTENSIONS", "-DR_NO_REMAP",
                        "-DSTRICT_R_HEADERS", paste0("-I", engine[["include"]]),
                        paste0("-I", src), strsplit(r_config("--cppflags"), " ")[[1]],
                        file.path(bench, "native.cpp"), objects, archives,
                        strsplit(r_config("--ldflags"), " ")[[1]], "-o", own))
  c(native = native, own = own)
}

cat("Building the native baseline and the documents...\n")
programs <- build_native()
docs <- ensure_documents(work)
text <- lapply(docs, read_document)
all_ext <- .Call(ns$R_list_extensions)
five <- c("table", "strikethrough", "autolink", "tagfilter", "tasklist")

# Native runs: median seconds per run, and the peak resident memory in kB.
native <- function(program, options, format, reps, file) {
  out <- system2(programs[[program]], c(options, format, reps, file), stdout = TRUE)
  c(time = as.numeric(sub(".* ", "", out[1])),
    peak = as.numeric(sub("peak_rss_kb ", "", out[length(out)])))
}

ext_options <- function(ext, footnotes = FALSE, sourcepos = FALSE) {
  c(if (identical(ext, all_ext)) "--extensions=all"
    else if (length(ext)) paste0("--extensions=", paste(ext, collapse = ","))
    else "--extensions=none",
    if (footnotes) "--footnotes", if (sourcepos) "--sourcepos")
}

# Seconds of one call of f, after a garbage collection; Sys.time() counts
# microseconds, where proc.time() may count milliseconds.
elapsed <- function(f, times = 1L) {
  invisible(gc())
  start <- as.numeric(Sys.time())
  for (k in seq_len(times)) f()
  (as.numeric(Sys.time()) - start) / times
}

# Like a native run's repetitions, the timed calls follow a first, untimed
# one; a routine that builds much R data (the tree) gets a collection before
# each call, so that none pays for the garbage of the one before.
time_r <- function(f, reps, fresh_heap = FALSE) {
  invisible(gc())
  f()
  stats::median(vapply(seq_len(reps), function(i) {
    if (fresh_heap) invisible(gc())
    start <- as.numeric(Sys.time())
    f()
    as.numeric(Sys.time()) - start
  }, numeric(1)))
}

# One call of each routine, set up as a native run does the same work.
calls <- function(routine, doc, ext = all_ext, footnotes = TRUE) {
  x <- text[[doc]]
  switch(routine,
    html = list(r = function() .Call(ns$R_render_markdown, x, 1L, FALSE, FALSE, FALSE, FALSE,
                                      footnotes, 0L, ext, FALSE, 0L, NULL),
                options = ext_options(ext, footnotes), format = "html"),
    latex = list(r = function() .Call(ns$R_render_markdown, x, 6L, FALSE, FALSE, FALSE, FALSE,
                                       footnotes, 0L, ext, FALSE, 0L, NULL),
                 options = ext_options(ext, footnotes), format = "latex"),
    tree = list(r = function() .Call(ns$R_parse_markdown, x, FALSE, FALSE, FALSE, footnotes,
                                      NULL, ext),
                options = ext_options(ext, footnotes, TRUE), format = "none"),
    code = list(r = function() .Call(ns$R_code_tokens, x, FALSE, FALSE, FALSE, footnotes, ext),
                options = ext_options(ext, footnotes, TRUE), format = "none"),
    prose = {
      lines <- strsplit(x, "\n", fixed = TRUE)[[1]]
      list(r = function() .Call(ns$R_prose_lines, lines),
           options = ext_options(character(), FALSE, TRUE), format = "none")
    })
}

# R and native times of one routine, alternating for `rounds` rounds.
paired <- function(routine, doc, reps, rounds = if (quick) 2L else 5L, ...) {
  call <- calls(routine, doc, ...)
  r <- n <- numeric(rounds)
  for (k in seq_len(rounds)) {
    n[k] <- native("own", call$options, call$format, reps, docs[[doc]])[["time"]]
    r[k] <- time_r(call$r, reps, fresh_heap = routine == "tree")
  }
  c(r = stats::median(r), native = stats::median(n))
}

rows <- list()
row <- function(section, measure, package, engine, ratio, target, unit) {
  rows[[length(rows) + 1L]] <<- data.frame(section = section, measure = measure,
    package = package, engine = engine, ratio = ratio, target = target, unit = unit)
}
ms <- function(s) s * 1e3
reps <- 3L

cat("Extension cost on the corpus...\n")
for (format in c("html", "latex")) {
  for (fn in c(FALSE, TRUE)) {
    rounds <- if (quick) 3L else 9L
    base <- own <- numeric(rounds)
    for (k in seq_len(rounds)) {
      base[k] <- native("native", ext_options(five, fn), format, reps, docs[["corpus"]])[["time"]]
      own[k] <- native("own", ext_options(all_ext, fn), format, reps, docs[["corpus"]])[["time"]]
    }
    row("corpus", sprintf("all twelve vs the engine's five, %s%s, native", format,
                          if (fn) ", footnotes" else ""),
        ms(stats::median(own)), ms(stats::median(base)),
        stats::median(own) / stats::median(base), 1.15, "ms")
  }
}

cat("R against native on the corpus and at 1 MB...\n")
ext_sets <- list("no extension" = character(), "engine's five" = five, "all twelve" = all_ext)
for (doc in c("corpus", "syn1")) {
  for (format in c("html", "latex")) {
    for (set in names(ext_sets)) {
      fn <- set == "all twelve"
      t <- paired(format, doc, reps, ext = ext_sets[[set]], footnotes = fn)
      row(if (doc == "corpus") "corpus" else "1 MB",
          sprintf("R_render_markdown %s, %s%s", format, set, if (fn) ", footnotes" else ""),
          ms(t[["r"]]), ms(t[["native"]]), t[["r"]] / t[["native"]],
          if (doc == "syn1") 1.10 else NA, "ms")
    }
  }
  for (routine in c("tree", "code", "prose")) {
    t <- paired(routine, doc, reps)
    name <- c(tree = "R_parse_markdown vs parsing", code = "R_code_tokens vs parsing",
              prose = "R_prose_lines vs parsing")[[routine]]
    row(if (doc == "corpus") "corpus" else "1 MB",
        paste0(name, if (routine != "prose") ", all twelve, footnotes"),
        ms(t[["r"]]), ms(t[["native"]]), t[["r"]] / t[["native"]],
        c(tree = 3, code = 1.5, prose = 1.5)[[routine]], "ms")
  }
}

cat("Per call on a tiny document...\n")
n_calls <- if (quick) 2000L else 10000L
tiny <- text[["tiny"]]
per_call_r <- function(f) {
  stats::median(vapply(1:5, function(i) elapsed(f, n_calls), numeric(1)))
}
per_call_native <- function(options, format) {
  native("own", c(options, paste0("--batch=", n_calls)), format, 5L, docs[["tiny"]])[["time"]]
}
tiny_lines <- strsplit(tiny, "\n", fixed = TRUE)[[1]]
tiny_calls <- list(
  "R_render_markdown html, no extension" = list(
    function() .Call(ns$R_render_markdown, tiny, 1L, FALSE, FALSE, FALSE, FALSE, FALSE, 0L, NULL, FALSE, 0L, NULL),
    ext_options(character()), "html"),
  "R_render_markdown html, all twelve" = list(
    function() .Call(ns$R_render_markdown, tiny, 1L, FALSE, FALSE, FALSE, FALSE, TRUE, 0L, all_ext, FALSE, 0L, NULL),
    ext_options(all_ext, TRUE), "html"),
  "R_render_markdown latex, all twelve" = list(
    function() .Call(ns$R_render_markdown, tiny, 6L, FALSE, FALSE, FALSE, FALSE, TRUE, 0L, all_ext, FALSE, 0L, NULL),
    ext_options(all_ext, TRUE), "latex"),
  "R_parse_markdown, all twelve" = list(
    function() .Call(ns$R_parse_markdown, tiny, FALSE, FALSE, FALSE, TRUE, NULL, all_ext),
    ext_options(all_ext, TRUE, TRUE), "none"),
  "R_code_tokens, all twelve" = list(
    function() .Call(ns$R_code_tokens, tiny, FALSE, FALSE, FALSE, TRUE, all_ext),
    ext_options(all_ext, TRUE, TRUE), "none"),
  "R_prose_lines" = list(
    function() .Call(ns$R_prose_lines, tiny_lines),
    ext_options(character(), FALSE, TRUE), "none"))
for (name in names(tiny_calls)) {
  tc <- tiny_calls[[name]]
  n <- per_call_native(tc[[2]], tc[[3]])
  r <- per_call_r(tc[[1]])
  row("tiny", paste0(name, ": extra per call"), r * 1e6, n * 1e6, (r - n) * 1e6, 5, "us")
}
r_functions <- list(
  "render_markdown() over its .Call" = list(
    function() render_markdown(tiny),
    function() .Call(ns$R_render_markdown, tiny, 1L, FALSE, FALSE, FALSE, FALSE, FALSE, 0L,
                     scrivlet:::default_extensions, FALSE, 0L, NULL)),
  "parse_markdown() over its .Call" = list(
    function() parse_markdown(tiny),
    function() .Call(ns$R_parse_markdown, tiny, FALSE, FALSE, FALSE, FALSE, NULL,
                     scrivlet:::default_extensions)),
  "code_elements() over its .Call" = list(
    function() code_elements(tiny),
    function() .Call(ns$R_code_tokens, tiny, FALSE, FALSE, FALSE, FALSE,
                     scrivlet:::default_extensions)),
  "prose_lines() over its .Call" = list(
    function() prose_lines(tiny_lines),
    function() .Call(ns$R_prose_lines, tiny_lines)))
for (name in names(r_functions)) {
  f <- per_call_r(r_functions[[name]][[1]])
  r <- per_call_r(r_functions[[name]][[2]])
  row("tiny", name, f * 1e6, r * 1e6, (f - r) * 1e6, NA, "us")
}

cat("Growth from 1 to 100 MB...\n")
sizes <- if (quick) c("syn1", "syn10") else c("syn1", "syn10", "syn100")
growth_reps <- c(syn1 = reps, syn10 = 3L, syn100 = 3L)
for (routine in c("html", "latex", "tree", "code", "prose")) {
  t <- lapply(sizes, function(doc) paired(routine, doc, growth_reps[[doc]], rounds = 1L))
  name <- c(html = "R_render_markdown html", latex = "R_render_markdown latex",
            tree = "R_parse_markdown", code = "R_code_tokens", prose = "R_prose_lines")[[routine]]
  for (k in seq_along(sizes)[-1]) {
    step <- c("1 to 10 MB", "10 to 100 MB")[k - 1]
    r_step <- t[[k]][["r"]] / t[[k - 1]][["r"]]
    n_step <- t[[k]][["native"]] / t[[k - 1]][["native"]]
    row("growth", sprintf("%s, %s (time ratio; engine's own beside it)", name, step),
        r_step, n_step, r_step, 12, "x")
  }
}

cat("Peak memory for 10 MB...\n")
rscript <- file.path(R.home("bin"), "Rscript")
memory_r <- function(routine) {
  out <- system2(rscript, c(file.path(bench, "memory.R"), routine, docs[["syn10"]]), stdout = TRUE)
  as.numeric(out[length(out)])
}
native_peak <- function(routine, reps) {
  call <- calls(routine, "syn10")
  native("own", call$options, call$format, reps, docs[["syn10"]])[["peak"]]
}
r_base <- memory_r("baseline")
r_prose_base <- memory_r("prose-baseline")
n_base <- native_peak("html", 0L)
for (routine in c("html", "latex", "tree", "code", "prose")) {
  r <- memory_r(routine) - if (routine == "prose") r_prose_base else r_base
  n <- native_peak(routine, 1L) - n_base
  name <- c(html = "R_render_markdown html", latex = "R_render_markdown latex",
            tree = "R_parse_markdown", code = "R_code_tokens", prose = "R_prose_lines")[[routine]]
  row("memory", paste0(name, ", peak above the baseline"), r / 1024, n / 1024, r / n, 3, "MB")
}

table <- do.call(rbind, rows)
saveRDS(table, file.path(work, "last-run.rds"))
fmt <- function(x, unit) {
  ifelse(is.na(x), "", ifelse(unit == "x", sprintf("%.1f", x),
                              ifelse(abs(x) >= 100, sprintf("%.0f", x), sprintf("%.2f", x))))
}
out <- data.frame(
  measure = paste0("[", table$section, "] ", table$measure),
  package = paste(fmt(table$package, table$unit), table$unit),
  engine = paste(fmt(table$engine, table$unit), table$unit),
  ratio = ifelse(table$unit == "us", sprintf("%+.2f us", table$ratio),
                 sprintf("%.2f", table$ratio)),
  target = ifelse(is.na(table$target), "",
                  ifelse(table$unit == "us", sprintf("<= %g us", table$target),
                         sprintf("<= %g", table$target))),
  met = ifelse(is.na(table$target), "", ifelse(table$ratio <= table$target, "yes", "NO")))
cat(sprintf("\nscrivlet %s, cmark-gfm %s, R %s; corpus %.1f MB; %s\n\n",
            utils::packageVersion("scrivlet"), engine_version(), getRversion(),
            file.size(docs[["corpus"]]) / 1e6, format(Sys.time())))
widths <- pmax(nchar(names(out)), vapply(out, function(col) max(nchar(col)), numeric(1)))
line <- function(values) cat("|", paste(sprintf("%-*s", widths, values), collapse = " | "), "|\n")
line(names(out))
cat("|", paste(strrep("-", widths), collapse = " | "), "|\n")
for (i in seq_len(nrow(out))) line(unlist(out[i, ]))
