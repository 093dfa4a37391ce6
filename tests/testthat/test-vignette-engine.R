# The sample package in fixtures/vignette-package builds its vignettes with
# VignetteBuilder: scrivlet, one as an HTML page and one as a PDF document.
build_sample_package <- function() {
  folder <- tempfile("vignette-package-")
  dir.create(folder)
  file.copy(test_path("fixtures", "vignette-package"), folder, recursive = TRUE)
  source <- file.path(folder, "knitsample")
  file.rename(file.path(folder, "vignette-package"), source)
  library <- dirname(find.package("scrivlet"))
  env <- c(paste0("R_LIBS=", paste(c(library, .libPaths()), collapse = ":")),
           "_R_CHECK_FORCE_SUGGESTS_=false")
  r <- file.path(R.home("bin"), "R")
  log <- withr_free_system(r, c("CMD", "build", "--no-manual", shQuote(source)), env, folder)
  list(folder = folder, env = env, r = r, log = log,
       tarball = file.path(folder, "knitsample_0.1.0.tar.gz"))
}

withr_free_system <- function(command, args, env, wd) {
  old <- setwd(wd)
  on.exit(setwd(old))
  suppressWarnings(system2(command, args, env = env, stdout = TRUE, stderr = TRUE))
}

test_that("the vignette engines are registered", {
  for (name in c("html", "pdf")) {
    engine <- tools::vignetteEngine(name, package = "scrivlet")
    expect_identical(engine$package, "scrivlet", label = name)
    expect_true(grepl(engine$pattern, "intro.Rmd"), label = name)
  }
})

test_that("R CMD build makes the vignettes and R CMD check passes", {
  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not on the path")
  built <- build_sample_package()
  on.exit(unlink(built$folder, recursive = TRUE))
  expect_true(file.exists(built$tarball), label = paste(built$log, collapse = "\n"))
  files <- utils::untar(built$tarball, list = TRUE)
  expect_true(all(paste0("knitsample/inst/doc/", c("intro.html", "intro.R", "paper.pdf",
                                                   "paper.R")) %in% files))
  utils::untar(built$tarball, files = c("knitsample/inst/doc/intro.html",
                                        "knitsample/inst/doc/intro.R"), exdir = built$folder)
  html <- paste(readLines(file.path(built$folder, "knitsample/inst/doc/intro.html"),
                          encoding = "UTF-8"), collapse = "\n")
  for (expected in c("#&gt; [1]  1  4  9 16", "The square of 12 is 144.",
                     "<img src=\"data:image/png;base64,", "<th align=\"right\">square</th>"))
    expect_true(grepl(expected, html, fixed = TRUE), label = expected)
  script <- readLines(file.path(built$folder, "knitsample/inst/doc/intro.R"))
  expect_true("# knitr::opts_chunk$set(collapse = TRUE, comment = \"#>\")" %in% script)
  expect_true("square(1:4)" %in% script)
  skip_below_full_scale("R CMD check of the sample package takes seconds")
  check <- withr_free_system(built$r, c("CMD", "check", "--no-manual",
                                        shQuote(built$tarball)), built$env, built$folder)
  expect_true(any(grepl("^Status: OK", check)), label = paste(check, collapse = "\n"))
})
