columns <- function(type = character(), start_line = integer(), start_col = integer(),
                    end_line = integer(), end_col = integer(), info = character(),
                    literal = character()) {
  list(type = type, start_line = as.integer(start_line), start_col = as.integer(start_col),
       end_line = as.integer(end_line), end_col = as.integer(end_col), info = info,
       literal = literal)
}

test_that("code spans and code blocks are listed with their fields", {
  cases <- list(
    list(name = "no code", text = "# Plain\n\n*text* and <b>html</b>", expected = columns()),
    list(name = "empty text", text = "", expected = columns()),
    list(name = "fence with info", text = "```r\nx <- 1\n```",
         expected = columns("code_block", 1, 1, 3, 3, "r", "x <- 1\n")),
    list(name = "fence without info", text = "~~~\nx\n~~~",
         expected = columns("code_block", 1, 1, 3, 3, NA_character_, "x\n")),
    list(name = "empty fence", text = "```\n```",
         expected = columns("code_block", 1, 1, 2, 3, NA_character_, "")),
    list(name = "indented", text = "    a\n    b",
         expected = columns("code_block", 1, 5, 2, 5, NA_character_, "a\nb\n")),
    list(name = "span after block keeps NA info", text = "```r\nx\n```\n\n`y`",
         expected = columns(c("code_block", "code"), c(1, 5), c(1, 2), c(3, 5),
                            c(3, 2), c("r", NA), c("x\n", "y"))),
    list(name = "brace info as written", text = "``` {.r #id}\nx\n```",
         extensions = "attributes",
         expected = columns("code_block", 1, 1, 3, 3, "{.r #id}", "x\n")),
    list(name = "raw info as written", text = "```{=html}\n<b>\n```",
         extensions = "rawblock",
         expected = columns("code_block", 1, 1, 3, 3, "{=html}", "<b>\n")),
    list(name = "only the first element", text = c("`a`", "`b`"),
         expected = columns("code", 1, 2, 1, 2, NA_character_, "a")),
    list(name = "UTF-8", text = enc2utf8("```\u00e9\n\u00fc\n```"),
         expected = columns("code_block", 1, 1, 3, 3, "\u00e9", "\u00fc\n"))
  )
  for (case in cases) {
    actual <- code_raw(case$text, extensions = case$extensions)
    expect_identical(actual, case$expected, label = case$name)
    strings <- c(actual$info, actual$literal)
    strings <- strings[!is.na(strings) & grepl("[^\001-\177]", strings, useBytes = TRUE)]
    expect_true(all(Encoding(strings) == "UTF-8"), label = case$name)
  }
})

test_that("code comes in document order through every container", {
  text <- paste(
    "# Head `h`",
    "",
    "> quote",
    "> ```q",
    "> in quote",
    "> ```",
    "",
    "- item `i`",
    "",
    "      item block",
    "- [link `l`](u)",
    "",
    "| `t` |",
    "|-----|",
    "",
    "Note[^1] `after`",
    "",
    "[^1]: `fn`",
    sep = "\n")
  actual <- code_raw(text, footnotes = TRUE, extensions = "table")
  expect_identical(actual$type, c("code", "code_block", "code", "code_block", "code", "code",
                                  "code", "code"))
  expect_identical(actual$literal, c("h", "in quote\n", "i", "item block\n", "l", "t",
                                     "after", "fn"))
  expect_identical(actual$start_line, c(1L, 4L, 8L, 10L, 11L, 13L, 16L, 18L))
  expect_identical(actual$info, c(NA, "q", NA, NA, NA, NA, NA, NA))
})

test_that("math is never listed", {
  tree <- tree_raw("$x$", extensions = "math")
  skip_if_not(identical(tree$children[[1]]$children[[1]]$type, "math_inline"),
              "the math extension makes no nodes")
  expect_identical(code_raw("$x$ `y` $$`z`$$", extensions = "math"),
                   columns("code", 1, 6, 1, 6, NA_character_, "y"))
})

test_that("errors come in argument order", {
  flags <- "Arguments 'hardbreaks', 'smart', 'normalize', 'footnotes' must be logical."
  cases <- list(
    list(args = list(1L), message = "Argument 'text' must be string."),
    list(args = list(NULL, smart = 1), message = "Argument 'text' must be string."),
    list(args = list("a", hardbreaks = NULL), message = flags),
    list(args = list("a", footnotes = "yes", extensions = "nope"), message = flags),
    list(args = list("a", extensions = c("table", "nope")),
         message = "Failed to load extension 'nope'"),
    list(args = list("a", extensions = NA_character_),
         message = "Failed to load extension 'NA'")
  )
  for (case in cases) {
    expect_error(do.call(code_raw, case$args), case$message, fixed = TRUE)
  }
})

test_that("code_elements gives a data frame", {
  md <- c("`a`", "", "```r", "b", "```")
  expected <- as.data.frame(code_raw(paste(md, collapse = "\n"), extensions = routine("default_extensions")),
                            stringsAsFactors = FALSE)
  expect_identical(code_elements(md), expected)
  expect_identical(names(code_elements(md)), c("type", "start_line", "start_col", "end_line",
                                               "end_col", "info", "literal"))
  none <- code_elements("plain")
  expect_identical(dim(none), c(0L, 7L))
  expect_identical(vapply(none, class, ""), vapply(expected, class, ""))
})
