render_files <- function(input, output, ..., workers = getOption("scrivlet.workers", 2L),
                         cluster = NULL) {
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
  here <- dirname(find.package("scrivlet"))
  jobs <- lapply(seq_along(input), function(i)
    list(library = here, input = normalizePath(input[[i]]),
         output = file.path(normalizePath(dirname(output[[i]]), mustWork = FALSE),
                            basename(output[[i]])),
         arguments = arguments))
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
    "  do.call(render_file, c(list(job$input, job$output), job$arguments))",
    "  list(ok = TRUE)",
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
