# The engine side of the benchmarks, shared by bench/speed.R and
# bench/paths.R: bench/native.cpp built from the engine that configure would
# use, run as one child process that answers commands, and the bytes that
# both sides' outputs are compared by. The caller sets `source_root` (the
# package sources), `bench` and `work` (bench/work/) before sourcing this.

# The engine that configure would use: tools/engine.sh makes configure's
# search and its checks, and prints what it found.
engine_location <- function() {
  found <- suppressWarnings(system2("sh", c(shQuote(file.path(source_root, "tools", "engine.sh")),
                                            "locate"), stdout = TRUE))
  if (!is.null(attr(found, "status")))
    stop("cmark-gfm was not found where configure looks; run tools/setup")
  values <- stats::setNames(sub("^[^ ]* ", "", found), sub(" .*", "", found))
  version <- values[["version"]]
  if (!identical(version, engine_version()))
    stop("the engine found (", version, ", ", values[["lib"]], ") is not the one the installed ",
         "package links (", engine_version(), "); set SCRIVLET_ENGINE_PREFIX")
  list(include = values[["include"]],
       archives = file.path(values[["lib"]], c("libcmark-gfm-extensions.a", "libcmark-gfm.a")),
       version = version)
}

build_native <- function(engine) {
  cxx <- strsplit(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX17"),
                          stdout = TRUE), " ")[[1]]
  program <- file.path(work, "native")
  status <- system2(cxx[1], c(cxx[-1], "-O2", "-std=c++17", paste0("-I", engine$include),
                              file.path(bench, "native.cpp"), engine$archives, "-o", program))
  if (status != 0) stop("building bench/native.cpp failed")
  program
}

# The engine side: one child process for the whole run.

native_start <- function(program) {
  answers <- file.path(work, "native.fifo")
  unlink(answers)
  if (system2("mkfifo", answers) != 0) stop("mkfifo failed")
  to <- pipe(paste(shQuote(program), ">", shQuote(answers)), "w")
  from <- fifo(answers, "r", blocking = TRUE)
  list(to = to, from = from)
}

native <- NULL
ask <- function(...) {
  writeLines(paste(...), native$to)
  flush(native$to)
  answer <- readLines(native$from, n = 1L)
  if (!length(answer)) stop("the native program ended")
  words <- strsplit(answer, " ", fixed = TRUE)[[1]]
  if (words[[1]] != "ok") stop("native: ", answer)
  words[-1]
}

job_words <- function(routine, extensions, footnotes) {
  paste(routine, extension_word(extensions), as.integer(footnotes))
}

# What must match the engine's output, as bytes: the rendered text; every
# node's ten values in pre-order for the tree; every code element's seven.
# NA is -1:, a value LENGTH:BYTES (native.cpp writes the same).
value_bytes <- function(v) {
  v <- as.character(v)
  paste(ifelse(is.na(v), "-1:", paste0(nchar(v, "bytes"), ":", v)), collapse = "")
}
output_bytes <- function(routine, result) {
  text <- switch(routine,
    html = , latex = result,
    parse = value_bytes(unlist(result, use.names = FALSE)),
    code = value_bytes(rbind(result$type, result$start_line, result$start_col,
                             result$end_line, result$end_col, result$info, result$literal)))
  charToRaw(enc2utf8(text))
}
