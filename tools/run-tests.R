# Runs the test suite against the installed package and ends with the line
# "N passed, N failed, N skipped"; exits 1 when anything failed.
#
#   Rscript tools/run-tests.R [LIBRARY [FILTER]]
#
# LIBRARY, when given, is searched first for the package; FILTER is a regular
# expression on the test file names (as testthat's filter).
#
# The stress tests (huge documents, deep nesting, calls repeated by the
# hundred thousand; tests/testthat/helper-scale.R) run at a hundredth of
# their sizes by default, which keeps the whole run to seconds and well
# under a gigabyte. The environment variable SCRIVLET_TEST_SCALE chooses:
#
#   SCRIVLET_TEST_SCALE=small  a hundredth (the default)
#   SCRIVLET_TEST_SCALE=full   every stress test at its full size (.ci/run)
#   SCRIVLET_TEST_SCALE=0.1    any fraction in (0, 1]
#
# The few tests that need the full size (the engine's 1 GB buffer limit, an
# interrupted call of seconds) are skipped below full scale, saying so.
#
# The test files run in parallel, in up to 4 R processes (testthat's
# TESTTHAT_CPUS sets the number); TESTTHAT_PARALLEL=FALSE runs them one after
# another in this process, as .ci/run does, and so do runs under gctorture
# (tools/check-gctorture), whose option the other processes would not see.
#
# On a terminal the reporter shows its progress as it goes; otherwise (a log,
# a pipe) it writes one line per test file, with its time when the files run
# one after another, and every failure in full.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1 && nzchar(args[[1]])) .libPaths(c(args[[1]], .libPaths()))
filter <- if (length(args) >= 2) args[[2]] else NULL
if (!requireNamespace("testthat", quietly = TRUE))
  stop("the tests need the R package testthat: 'sh tools/setup' installs it ",
       "(Debian's r-cran-testthat) with everything else they use", call. = FALSE)
suppressPackageStartupMessages(library(testthat))

parallel <- !isTRUE(getOption("scrivlet.gctorture")) &&
  !identical(toupper(Sys.getenv("TESTTHAT_PARALLEL")), "FALSE")
Sys.setenv(TESTTHAT_PARALLEL = if (parallel) "TRUE" else "FALSE")
if (parallel && !nzchar(Sys.getenv("TESTTHAT_CPUS")))
  Sys.setenv(TESTTHAT_CPUS = min(4L, parallel::detectCores(), na.rm = TRUE))
cat(sprintf("scrivlet %s from %s; test scale %s; %s\n", packageVersion("scrivlet"),
            dirname(find.package("scrivlet")), Sys.getenv("SCRIVLET_TEST_SCALE", "small"),
            if (parallel) paste("files in up to", Sys.getenv("TESTTHAT_CPUS"), "processes")
            else "files one after another"))

# Without a terminal the spinner would write a line at each update; there the
# reporter writes a line when a file is done. Times per file are true only
# when the files run one after another.
reporter <- ProgressReporter$new(show_praise = FALSE, min_time = if (parallel) Inf else 0,
                                 update_interval = if (cli::is_dynamic_tty()) 0.1 else Inf)
results <- as.data.frame(test_dir("tests/testthat", package = "scrivlet", filter = filter,
                                  load_package = "installed", stop_on_failure = FALSE,
                                  reporter = reporter))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, sum(results$skipped)))
quit(status = if (failed > 0) 1 else 0)
