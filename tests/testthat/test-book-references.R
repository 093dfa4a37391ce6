# The fixture book: an unnumbered preface (index.Rmd) and two chapters, in
# the order of its _bookdown.yml; each refers to labels of another chapter.
book_fixture <- function() {
  from <- test_path("fixtures", "book")
  folder <- tempfile("book-")
  dir.create(folder)
  file.copy(list.files(from, full.names = TRUE, all.files = TRUE, no.. = TRUE), folder)
  folder
}

# Renders the chapters (given out of the book's order) and gives their
# outputs' text, by chapter, with the warnings said.
render_book <- function(folder, extension, ...) {
  chapters <- c("methods", "index", "intro")
  outputs <- file.path(folder, paste0(chapters, ".", extension))
  warned <- character()
  withCallingHandlers(
    render_files(file.path(folder, paste0(chapters, ".Rmd")), outputs, evaluate = FALSE,
                 workers = 1, ...),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(text = setNames(lapply(outputs, function(f) paste(readLines(f), collapse = "\n")), chapters),
       warned = warned)
}

test_that("a book's chapters link to the labels of the others, numbered by chapter", {
  folder <- book_fixture()
  on.exit(unlink(folder, recursive = TRUE))
  html <- render_book(folder, "html", book = TRUE)
  cases <- list(
    c("index", "<p>The methods are in Chapter <a href=\"methods.html#methods\">2</a>.</p>"),
    c("intro", "<figcaption>Figure 1.1: A plot</figcaption>"),
    c("intro", paste("<p>The fit is in <a href=\"methods.html#tbl-fit\">Table 2.1</a>, the plot in",
                     "<a href=\"#fig-plot\">Figure 1.1</a>.</p>")),
    c("methods", "<caption>Table 2.1: The fit</caption>"),
    c("methods", paste("<p>As Figure <a href=\"intro.html#fig-plot\">1.1</a> of",
                       "<a href=\"intro.html#sec-intro\">Section 1</a> shows, and ?? does not.</p>")))
  for (case in cases)
    expect_true(grepl(case[[2]], html$text[[case[[1]]]], fixed = TRUE), label = case[[2]])
  # Only the label that no chapter defines is warned about.
  expect_identical(html$warned, paste0(file.path(folder, "methods.Rmd"),
                                       ": Unresolved cross-reference(s): fig-gone"))
  # LaTeX numbers a chapter's own labels; another file's are written as text.
  latex <- render_book(folder, "tex", book = TRUE)
  cases <- list(
    c("index", "The methods are in Chapter 2."),
    c("intro", "The fit is in Table~2.1, the plot in Figure~\\ref{fig-plot}."),
    c("methods", "As Figure 1.1 of Section~1 shows, and ?? does not."))
  for (case in cases)
    expect_true(grepl(case[[2]], latex$text[[case[[1]]]], fixed = TRUE), label = case[[2]])
  expect_identical(latex$warned, html$warned)
  # Safe mode: the id takes the prefix of user content, as a link within the page does.
  safe <- render_book(folder, "html", book = TRUE, safe = TRUE)
  expect_true(grepl("<a href=\"methods.html#user-content-methods\">2</a>", safe$text[["index"]],
                    fixed = TRUE))
})

test_that("documents rendered apart keep their own numbers and warn of the others' labels", {
  folder <- book_fixture()
  on.exit(unlink(folder, recursive = TRUE))
  apart <- render_book(folder, "html")
  cases <- list(
    c("index", "<p>The methods are in Chapter ??.</p>"),
    c("intro", "<figcaption>Figure 1: A plot</figcaption>"),
    c("intro", "<p>The fit is in ??, the plot in <a href=\"#fig-plot\">Figure 1</a>.</p>"),
    c("methods", "<caption>Table 1: The fit</caption>"))
  for (case in cases)
    expect_true(grepl(case[[2]], apart$text[[case[[1]]]], fixed = TRUE), label = case[[2]])
  expect_setequal(apart$warned, paste0(file.path(folder, c("methods.Rmd", "index.Rmd", "intro.Rmd")),
                                       ": Unresolved cross-reference(s): ",
                                       c("fig-plot, sec-intro, fig-gone", "methods", "tbl-fit")))
  expect_error(render_files(file.path(folder, "intro.Rmd"), file.path(folder, "intro.html"),
                            book = NA),
               "'book' must be TRUE or FALSE.", fixed = TRUE)
})

test_that("a Quarto book numbers its chapters in the order of _quarto.yml", {
  folder <- tempfile("quarto-book-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  writeLines(c("book:", "  chapters:", "    - index.qmd", "    - part: Two", "      chapters:",
               "        - b.qmd", "        - a.qmd"), file.path(folder, "_quarto.yml"))
  writeLines(c("# Welcome {.unnumbered}", "", "See @sec-a and @sec-b."), file.path(folder, "index.qmd"))
  writeLines(c("# A {#sec-a}", "", "See @sec-b."), file.path(folder, "a.qmd"))
  writeLines(c("# B {#sec-b}", "", "See @sec-a."), file.path(folder, "b.qmd"))
  inputs <- file.path(folder, c("a.qmd", "b.qmd", "index.qmd"))
  # A link reaches another folder's output by its path from the document's.
  dir.create(file.path(folder, "sub"))
  outputs <- file.path(folder, c("sub/a.md.html", "b.md.html", "index.md.html"))
  expect_silent(render_files(inputs, outputs, evaluate = FALSE, workers = 1, book = TRUE))
  expect_identical(readLines(outputs[[3]])[[2]],
                   paste("<p>See <a href=\"sub/a.md.html#sec-a\">Section 2</a> and",
                         "<a href=\"b.md.html#sec-b\">Section 1</a>.</p>"))
  expect_identical(readLines(outputs[[1]])[[2]],
                   "<p>See <a href=\"../b.md.html#sec-b\">Section 1</a>.</p>")
  expect_identical(readLines(outputs[[2]])[[2]],
                   "<p>See <a href=\"sub/a.md.html#sec-a\">Section 2</a>.</p>")
})

test_that("the native render takes a book's labels only in their form", {
  context <- getFromNamespace("book_context", "scrivlet")
  on.exit(context$book <- NULL)
  context$book <- list(3L, FALSE, c("fig-a", "sec-b"), c(0L, 2L), c("1.2", "2"),
                       c("one.html", "two.html"))
  expect_identical(render_markdown("@fig-a, @sec-b and @eq-c.", extensions = TRUE),
                   paste("<p><a href=\"one.html#fig-a\">Figure 1.2</a>, <a href=\"two.html#sec-b\">Section 2</a>",
                         "and ??.</p>\n")) |>
    expect_warning("Unresolved cross-reference(s): eq-c", fixed = TRUE)
  bad <- list(
    list(list(3L, FALSE, "fig-a", 0L, "1.2"),
         "Attribute 'book' of 'extensions' must be list(chapter, collect, label, kind, number, href)."),
    list(list(3L, FALSE, "fig-a", 7L, "1.2", "one.html"),
         "Attribute 'book' of 'extensions' holds a missing label, number or file, or an unknown kind."),
    list(list(3L, FALSE, "fig-a", 0L, NA_character_, "one.html"),
         "Attribute 'book' of 'extensions' holds a missing label, number or file, or an unknown kind."))
  for (case in bad) {
    context$book <- case[[1]]
    expect_error(render_markdown("@fig-a", extensions = TRUE), case[[2]], fixed = TRUE)
  }
})
