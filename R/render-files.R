render_files <- function(input, output, ..., workers = getOption("scrivlet.workers", 2L),
                         cluster = NULL, book = FALSE) {
  if (!is.character(input) || !length(input) || anyNA(input) || !all(nzchar(input)))
    stop("'input' must be a character vector of file names.", call. = FALSE)
  if (!is.character(output) || length(output) != length(input) || anyNA(output) ||
      !all(nzchar(output)))
    stop("'output' must be a character vector of file names, one for each input.", call. = FALSE)
  missing <- !file.exists(input)
  if (any(missing))
    stop(sprintf("File%s %s do%s not exist.", if (sum(missing) > 1L) "s" else "",
                 paste0("'", input[missing], "'", collapse = ", "),
                 if (sum(missing) > 1L) "" else "es"), call. = FALSE)
  if (anyDuplicated(normalizePath(output, mustWork = FALSE)))
    stop("'output' names one file twice.", call. = FALSE)
  if (!is.null(cluster) && !inherits(cluster, "cluster"))
    stop("'cluster' must be a cluster made by parallel::makeCluster(), or NULL.", call. = FALSE)
  if (is.null(cluster) && (!is.numeric(workers) || length(workers) != 1L || is.na(workers) ||
                           workers < 1 || workers != trunc(workers)))
    stop("'workers' must be a whole number of at least 1.", call. = FALSE)
  arguments <- list(...)
  if (length(arguments) && (is.null(names(arguments)) || any(!nzchar(names(arguments)))))
    stop("The arguments in '...' must be named, as those of render_file().", call. = FALSE)
  unknown <- setdiff(names(arguments), names(formals(render_file)))
  if (length(unknown))
    stop(sprintf("Unknown argument%s %s of render_file().", if (length(unknown) > 1L) "s" else "",
                 paste0("'", unknown, "'", collapse = ", ")), call. = FALSE)
  if (!is.null(arguments$envir))
    stop("'envir' cannot be given: each document runs in a fresh R process.", call. = FALSE)
  if (!is.logical(book) || length(book) != 1L || is.na(book))
    stop("'book' must be TRUE or FALSE.", call. = FALSE)
  here <- dirname(find.package("scrivlet"))
  jobs <- lapply(seq_along(input), function(i)
    list(library = here, input = normalizePath(input[[i]]),
         output = file.path(normalizePath(dirname(output[[i]]), mustWork = FALSE),
                            basename(output[[i]])),
         arguments = arguments))
  if (book) {
    contexts <- book_contexts(vapply(jobs, `[[`, "", "input"),
                              vapply(jobs, `[[`, "", "output"), arguments)
    for (i in seq_along(jobs)) jobs[[i]]$book <- contexts[[i]]
  }
  if (is.null(cluster)) {
    cluster <- parallel::makeCluster(min(as.integer(workers), length(jobs)))
    on.exit(parallel::stopCluster(cluster), add = TRUE)
  }
  # The task goes to the workers without the package's namespace, which a
  # worker (on another machine, say) may not have loaded or installed.
  task <- render_in_fresh_process
  environment(task) <- globalenv()
  results <- parallel::clusterApplyLB(cluster, jobs, task)
  failed <- !vapply(results, function(r) isTRUE(r$ok), logical(1))
  # The documents' warnings, each under its document's name.
  for (i in which(!failed))
    for (said in results[[i]]$warnings)
      warning(sprintf("%s: %s", input[[i]], said), call. = FALSE)
  if (any(failed))
    stop(paste(c(sprintf("%d of %d documents were not rendered:", sum(failed), length(jobs)),
                 sprintf("  %s: %s", input[failed],
                         vapply(results[failed], function(r) r$message, ""))),
               collapse = "\n"), call. = FALSE)
  invisible(output)
}

# Runs on a worker: the document is rendered by a new R process, so that
# documents never see each other's objects, options or loaded packages.
render_in_fresh_process <- function(job) {
  # The library the package came from, when the worker has it; else the
  # worker's own.
  library_path <- if (dir.exists(file.path(job$library, "scrivlet"))) job$library else
    tryCatch(dirname(find.package("scrivlet")), error = function(e) "")
  job_file <- tempfile("scrivlet-job-", fileext = ".rds")
  result_file <- tempfile("scrivlet-result-", fileext = ".rds")
  on.exit(unlink(c(job_file, result_file)))
  job$library <- library_path
  saveRDS(job, job_file)
  code <- paste(
    "job <- readRDS(commandArgs(TRUE)[[1L]])",
    "result <- tryCatch({",
    "  library(scrivlet, lib.loc = if (nzchar(job$library)) job$library)",
    "  options(scrivlet.global_env = TRUE)",
    "  if (!is.null(job$book)) assign('book', job$book, envir = scrivlet:::book_context)",
    "  warned <- character()",
    "  withCallingHandlers(do.call(render_file, c(list(job$input, job$output), job$arguments)),",
    "    warning = function(w) {",
    "      warned <<- c(warned, conditionMessage(w))",
    "      invokeRestart('muffleWarning')",
    "    })",
    "  list(ok = TRUE, warnings = warned)",
    "}, error = function(e) list(ok = FALSE, message = conditionMessage(e)))",
    "saveRDS(result, commandArgs(TRUE)[[2L]])", sep = "\n")
  log <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--vanilla", "-e", shQuote(code), shQuote(job_file),
                                    shQuote(result_file)), stdout = TRUE, stderr = TRUE))
  if (!file.exists(result_file))
    return(list(ok = FALSE, message = paste(c("the R process ended without a result.",
                                              utils::tail(log, 5L)), collapse = "\n")))
  readRDS(result_file)
}

# What the native render of a book's document is given (the attribute "book"
# of its extensions): list(chapter, collect, label, kind, number, href); and
# the labels a render kept when asked (list(label, kind, number)).
book_context <- new.env(parent = emptyenv())

# Each document's book context: its chapter number, and the labels of the
# other documents with the file each is in, relative to the document's
# output. The labels are found by a first parse of each document, its code
# not run; the first document in the book's order that defines a label
# holds it.
book_contexts <- function(input, output, arguments) {
  order <- book_order(input)
  chapter <- integer(length(input))
  numbered <- !vapply(input, unnumbered_chapter, TRUE)
  chapter[order] <- cumsum(numbered[order]) * numbered[order]
  labels <- lapply(seq_along(input), function(i) document_labels(input[[i]], chapter[[i]], arguments))
  lapply(seq_along(input), function(i) {
    others <- order[order != i]
    found <- lapply(others, function(j) {
      l <- labels[[j]]
      if (!length(l$label)) return(NULL)
      data.frame(label = l$label, kind = l$kind, number = l$number,
                 href = relative_path(output[[j]], dirname(output[[i]])), stringsAsFactors = FALSE)
    })
    found <- do.call(rbind, found)
    if (is.null(found))
      found <- data.frame(label = character(), kind = integer(), number = character(),
                          href = character())
    found <- found[!duplicated(found$label), , drop = FALSE]
    found <- found[order(found$label, method = "radix"), , drop = FALSE]
    list(as.integer(chapter[[i]]), FALSE, found$label, as.integer(found$kind), found$number,
         found$href)
  })
}

# The labels of a document, numbered as chapter chapter of a book: a render
# with its code not run, whose output is thrown away.
document_labels <- function(input, chapter, arguments) {
  book_context$book <- list(as.integer(chapter), TRUE, character(), integer(), character(),
                            character())
  book_context$labels <- NULL
  on.exit(book_context$book <- book_context$labels <- NULL)
  scratch <- tempfile(fileext = ".txt")
  on.exit(unlink(scratch), add = TRUE)
  arguments[c("format", "standalone", "evaluate")] <- list("text", FALSE, FALSE)
  tryCatch(suppressWarnings(do.call(render_file, c(list(input, scratch), arguments))),
           error = function(e) NULL)
  book_context$labels %||% list(label = character(), kind = integer(), number = character())
}

# The inputs' places in the book's order: the chapters that _bookdown.yml's
# rmd_files or _quarto.yml's book chapters (and appendices) list, in that
# order, then the others as given. The file is looked for in the inputs'
# common folder and the folders above it.
book_order <- function(input) {
  folders <- unique(dirname(input))
  common <- folders[[1L]]
  while (!all(startsWith(paste0(folders, "/"), paste0(sub("/$", "", common), "/"))) &&
         dirname(common) != common)
    common <- dirname(common)
  listed <- character()
  folder <- common
  repeat {
    listed <- book_chapters(folder)
    if (length(listed) || dirname(folder) == folder) break
    folder <- dirname(folder)
  }
  at <- match(input, normalizePath(file.path(folder, listed), mustWork = FALSE))
  order(ifelse(is.na(at), length(listed) + seq_along(input), at))
}

book_chapters <- function(folder) {
  files <- character()
  if (file.exists(config <- file.path(folder, "_bookdown.yml"))) {
    values <- tryCatch(yaml::read_yaml(config, eval.expr = FALSE), error = function(e) NULL)
    files <- values$rmd_files
    # rmd_files may name the files for each output format.
    if (is.list(files)) files <- files$html %||% files[[1L]]
  } else if (file.exists(config <- file.path(folder, "_quarto.yml"))) {
    values <- tryCatch(yaml::read_yaml(config, eval.expr = FALSE), error = function(e) NULL)
    files <- unlist(list(values$book$chapters, values$book$appendices), use.names = FALSE)
  }
  files <- as.character(files)
  files[grepl("\\.(Rmd|qmd|md|Rmarkdown)$", files, ignore.case = TRUE)]
}

# Whether a chapter's first level-one heading (after bookdown's "(PART)"
# and "(APPENDIX)" headings) is marked unnumbered ("{-}", ".unnumbered"):
# such a chapter takes no chapter number.
unnumbered_chapter <- function(input) {
  lines <- tryCatch(readLines(input, warn = FALSE, encoding = "UTF-8"), error = function(e) "")
  fence <- cumsum(grepl("^[ \t]*(```|~~~)", lines)) %% 2L == 1L
  first <- grep("^# ", lines[!fence], value = TRUE)
  # bookdown's part headings stand before a chapter's own.
  first <- first[!grepl("^# \\((PART|APPENDIX)\\*?\\)", first)]
  length(first) > 0L &&
    grepl("\\{([^}]*\\s)?(-|\\.unnumbered)(\\s[^}]*)?\\}\\s*$", first[[1L]], perl = TRUE)
}

# The path of file as seen from folder (both absolute).
relative_path <- function(file, folder) {
  to <- strsplit(normalizePath(file, mustWork = FALSE), "/", fixed = TRUE)[[1L]]
  from <- strsplit(normalizePath(folder, mustWork = FALSE), "/", fixed = TRUE)[[1L]]
  n <- 0L
  while (n < min(length(to) - 1L, length(from)) && to[[n + 1L]] == from[[n + 1L]]) n <- n + 1L
  path <- paste(c(rep("..", length(from) - n), to[-seq_len(n)]), collapse = "/")
  # A name like "a:b.html" would read as a scheme.
  if (grepl("^[^/]*:", path)) paste0("./", path) else path
}
