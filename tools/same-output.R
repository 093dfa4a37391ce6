# Whether two builds of scrivlet give the same results: records every call of
# the package's .Call routines that the test suite makes with one build (its
# arguments and its value, or its error message), then makes the same calls
# with another build and compares the results byte for byte.
#
#   Rscript tools/same-output.R record LIBRARY FILE [FILTER]
#   Rscript --max-ppsize=500000 tools/same-output.R replay LIBRARY FILE
#
# record runs the tests (FILTER as in tools/run-tests.R) against the build in
# LIBRARY, which must be installed without byte compilation
# (R CMD INSTALL --no-byte-compile -l LIBRARY .), so that the package's calls
# of .Call reach the recorder. The test files run one after another in this
# process, at full scale unless SCRIVLET_TEST_SCALE is set; calls whose
# arguments exceed 8 MB, or whose result is nested too deep to serialize, are
# counted but not kept. replay ends with "N calls, N same, N different" and
# exits 1 when any differs. Every difference is listed: a call whose result
# depends on the session or on files the tests have since removed (a page's
# CSS file, say) differs for that reason alone, so read the list.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 3 || !args[[1]] %in% c("record", "replay"))
  stop("usage: same-output.R record|replay LIBRARY FILE [FILTER]")
mode <- args[[1]]
.libPaths(c(args[[2]], .libPaths()))
file <- args[[3]]
limit <- 8 * 1024^2

routine_name <- function(symbol) {
  if (inherits(symbol, "NativeSymbolInfo")) {
    if (!identical(symbol$dll[["name"]], "scrivlet"))
      return(NULL)
    return(symbol$name)
  }
  if (is.character(symbol)) symbol else NULL
}

if (mode == "record") {
  filter <- if (length(args) >= 4) args[[4]] else NULL
  compiler::enableJIT(0)
  # The recorder sees only this process; the stress tests at the size CI runs
  # them, unless SCRIVLET_TEST_SCALE says otherwise.
  Sys.setenv(TESTTHAT_PARALLEL = "FALSE")
  if (!nzchar(Sys.getenv("SCRIVLET_TEST_SCALE")))
    Sys.setenv(SCRIVLET_TEST_SCALE = "full")
  suppressPackageStartupMessages(library(testthat))
  calls <- new.env()
  store <- new.env(hash = TRUE) # one binding per call: appending to a list would copy it
  calls$n <- 0L
  calls$too_big <- 0L
  calls$too_deep <- 0L
  primitive <- .Primitive(".Call")
  keep <- function(name, arguments, outcome) {
    if (as.numeric(utils::object.size(arguments)) > limit) {
      calls$too_big <- calls$too_big + 1L
      return(invisible())
    }
    # Serialized at once: a result may be nested deeper than R's C stack
    # lets serialize() walk (run with a larger stack, ulimit -s, to keep it).
    bytes <- tryCatch(serialize(list(name = name, args = arguments, outcome = outcome), NULL),
                      error = function(e) NULL)
    if (is.null(bytes)) {
      calls$too_deep <- calls$too_deep + 1L
      return(invisible())
    }
    calls$n <- calls$n + 1L
    assign(as.character(calls$n), bytes, envir = store)
  }
  recorder <- function(.NAME, ...) {
    name <- routine_name(.NAME)
    if (is.null(name))
      return(primitive(.NAME, ...))
    arguments <- list(...)
    value <- withCallingHandlers(primitive(.NAME, ...), error = function(e)
      keep(name, arguments, list(error = conditionMessage(e))))
    keep(name, arguments, list(value = value))
    value
  }
  unlockBinding(".Call", baseenv())
  assign(".Call", recorder, envir = baseenv())
  test_dir("tests/testthat", package = "scrivlet", filter = filter, load_package = "installed",
           stop_on_failure = FALSE, reporter = SummaryReporter$new(show_praise = FALSE))
  assign(".Call", primitive, envir = baseenv())
  kept <- mget(as.character(seq_len(calls$n)), envir = store)
  saveRDS(kept, file)
  cat(sprintf("%d calls kept, %d with arguments over 8 MB and %d too deep to serialize left out\n",
              calls$n, calls$too_big, calls$too_deep))
} else {
  kept <- readRDS(file)
  ns <- asNamespace("scrivlet")
  outcome_of <- function(call) {
    symbol <- get(call$name, envir = ns)
    tryCatch(list(value = do.call(.Call, c(list(symbol), call$args), quote = TRUE)),
             error = function(e) list(error = conditionMessage(e)))
  }
  different <- 0L
  for (i in seq_along(kept)) {
    call <- unserialize(kept[[i]])
    now <- outcome_of(call)
    if (!identical(now, call$outcome)) {
      different <- different + 1L
      if (different <= 20L) {
        cat(sprintf("call %d, %s: differs\n", i, call$name))
        utils::str(list(args = call$args, before = call$outcome, now = now),
                    nchar.max = 300, vec.len = 3)
      }
    }
  }
  cat(sprintf("%d calls, %d same, %d different\n", length(kept), length(kept) - different,
              different))
  quit(status = if (different > 0) 1 else 0)
}
