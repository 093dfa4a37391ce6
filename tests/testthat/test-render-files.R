test_that("render_files() renders each document in its own process", {
  folder <- tempfile("render-files-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  first <- file.path(folder, "first.Rmd")
  second <- file.path(folder, "second.Rmd")
  writeLines(c("```{r}", "shared <- 1", "options(knit.shared = 2)", "```"), first)
  # Each process is the document's own: its code runs in the global environment.
  writeLines(c(paste("Seen: `r exists('shared')` `r is.null(getOption('knit.shared'))`",
                     "`r identical(environment(), globalenv())`")), second)
  outputs <- file.path(folder, c("first.html", "second.html"))
  expect_identical(render_files(c(first, second), outputs, workers = 2), outputs)
  expect_true(grepl("shared <span class=\"op\">&lt;-</span> <span class=\"dv\">1</span>",
                    paste(readLines(outputs[[1]]), collapse = "\n"), fixed = TRUE))
  expect_identical(readLines(outputs[[2]]), "<p>Seen: FALSE TRUE TRUE</p>")
  cluster <- parallel::makeCluster(1L)
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  unlink(outputs)
  render_files(c(first, second), outputs, cluster = cluster, standalone = TRUE)
  expect_true(all(file.exists(outputs)))
  expect_true(grepl("<!DOCTYPE html>", readLines(outputs[[2]])[[1]], fixed = TRUE))
  bad <- file.path(folder, "bad.Rmd")
  writeLines(c("```{r}", "stop('broken')", "```"), bad)
  unlink(outputs)
  expect_error(render_files(c(bad, first), c(file.path(folder, "bad.html"), outputs[[1]]),
                            workers = 1),
               "1 of 2 documents were not rendered:", fixed = TRUE)
  expect_true(file.exists(outputs[[1]]))
  expect_false(file.exists(file.path(folder, "bad.html")))
  cases <- list(
    list(list(first, outputs), "'output' must be a character vector of file names, one for each input."),
    list(list(file.path(folder, "none.Rmd"), outputs[[1]]), "does not exist"),
    list(list(first, outputs[[1]], workers = 0), "'workers' must be a whole number of at least 1."),
    list(list(first, outputs[[1]], cluster = 1), "'cluster' must be a cluster made by parallel::makeCluster()"),
    list(list(first, outputs[[1]], colour = TRUE), "Unknown argument 'colour' of render_file()."),
    list(list(first, outputs[[1]], envir = globalenv()), "'envir' cannot be given"))
  for (case in cases)
    expect_error(do.call(render_files, case[[1]]), case[[2]], fixed = TRUE, label = case[[2]])
})
