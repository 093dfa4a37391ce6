# Runs the test suite against the installed package and ends with the line
# "N passed, N failed" (and the number skipped); exits 1 when anything failed.
suppressPackageStartupMessages(library(testthat))
results <- as.data.frame(test_dir("tests/testthat", package = "scrivlet",
                                  load_package = "installed", stop_on_failure = FALSE,
                                  reporter = ProgressReporter$new(show_praise = FALSE)))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, sum(results$skipped)))
quit(status = if (failed > 0) 1 else 0)
