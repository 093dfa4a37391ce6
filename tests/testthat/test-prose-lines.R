test_that("elements touching a code block are not prose", {
  cases <- list(
    list(name = "empty vector", text = character(), expected = integer()),
    list(name = "no code", text = c("# a", "", "b `c`", "<div>", "$x$", "| t |", "|---|"),
         expected = 1:7),
    list(name = "fenced block and its fences", text = c("a", "```r", "x", "```", "b"),
         expected = c(1L, 5L)),
    list(name = "one block throughout", text = c("```", "x", "", "```"), expected = integer()),
    list(name = "unclosed fence", text = c("a", "", "```", "x", "y"), expected = 1:2),
    list(name = "unclosed fence, final empty element", text = c("a", "~~~", "x", ""),
         expected = c(1L, 4L)),
    list(name = "one code line excludes an element", text = c("a\n```\nx", "```\nb", "c"),
         expected = 3L),
    list(name = "element of prose lines", text = c("a\nb", "```", "x", "```", "c\nd"),
         expected = c(1L, 5L)),
    list(name = "trailing line feed opens a line", text = c("a\n", "```", "x", "```", "b"),
         expected = c(1L, 5L)),
    list(name = "trailing line feed before a fence", text = c("```\n", "x", "```", "b"),
         expected = 4L),
    list(name = "empty elements", text = c("", "```", "", "```", ""), expected = c(1L, 5L)),
    list(name = "CR LF", text = c("a\r\n```\r\nx\r\n```\r\n", "b", "```\r", "y\r", "```\r", "c"),
         expected = c(2L, 6L)),
    list(name = "raw html fence is code", text = c("a", "", "```{=html}", "<b>", "```"),
         expected = 1:2),
    list(name = "indented code", text = c("a", "", "    x <- 1", "    y", "b"),
         expected = c(1L, 2L, 5L)),
    list(name = "NA is the text NA", text = c(NA, "```", NA, "```", NA), expected = c(1L, 5L))
  )
  for (case in cases) {
    expect_identical(prose_raw(case$text), case$expected, label = case$name)
  }
})

# Where the positions that the engine reports are not the lines one would
# name: an indented block ends on the last blank line after it, and a lone
# carriage return ends a line as a line feed does.
test_that("lines are counted as the engine counts them", {
  cases <- list(
    list(name = "blank lines after an indented block", text = c("    x", "", "", "a"),
         expected = 4L),
    list(name = "blank lines after a fence", text = c("```", "x", "```", "", "a"),
         expected = 4:5),
    list(name = "lone carriage returns", text = c("a\r```", "x\r```\rb", "c"),
         expected = 3L),
    list(name = "carriage return before the joining line feed",
         text = c("a\r", "```\r", "x\r", "```", "b\r"), expected = c(1L, 5L))
  )
  for (case in cases) {
    expect_identical(prose_raw(case$text), case$expected, label = case$name)
  }
})

test_that("prose_lines checks and reads its input", {
  expect_error(prose_raw(1:3), "Argument 'text' must be string.", fixed = TRUE)
  expect_error(prose_raw(NULL), "Argument 'text' must be string.", fixed = TRUE)
  md <- c("a `b`", "```", "c", "```", "d")
  expect_identical(prose_lines(md), c(1L, 5L))
  expect_identical(is_prose_line(md), c(TRUE, FALSE, FALSE, FALSE, TRUE))
  expect_identical(is_prose_line(character()), logical())
  path <- tempfile(fileext = ".md")
  on.exit(unlink(path))
  writeLines(md, path)
  expect_identical(prose_lines(file = path), c(1L, 5L))
  expect_error(prose_lines(c("a", NA)), "'text' must not contain NA.", fixed = TRUE)
  expect_error(prose_lines("a", file = path), "Give either 'text' or 'file', not both.",
               fixed = TRUE)
})
