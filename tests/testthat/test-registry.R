test_that("the registry lists the engine's extensions and the package's own, in order", {
  expected <- c("table", "strikethrough", "autolink", "tagfilter", "tasklist",
                "math", "superscript", "subscript", "rawblock", "attributes",
                "inlineattrs", "inlinenotes", "latexfootnotes", "frontmatter", "headingattrs",
                "fenceddivs", "figures", "tablecaptions", "rawtex", "crossrefs", "citations")
  listed <- list_raw()
  expect_identical(listed, expected)
  expect_identical(list_raw(), listed)
  expect_identical(list_extensions(), expected)
})

test_that("unknown extension names fail with the exact name, case included", {
  for (name in c("Table", "", "nope", "MATH", NA_character_)) {
    shown <- if (is.na(name)) "NA" else name
    expect_error(html("x", extensions = name),
                 sprintf("Failed to load extension '%s'", shown), fixed = TRUE)
  }
  expect_error(html("x", extensions = c("table", "bogus", "math")),
               "Failed to load extension 'bogus'", fixed = TRUE)
})

test_that("the engine's strikethrough extension is never attached by name", {
  # The engine's extension would turn single tildes into <del> too; the name
  # attaches the package's own "subscript" extension instead, with only its
  # double tildes on: ~~y~~ is struck through, ~x~ stays text.
  out <- html("~x~ and ~~y~~", extensions = "strikethrough")
  expect_false(grepl("<del>x</del>", out, fixed = TRUE))
  expect_false(grepl("<sub>", out, fixed = TRUE))
  expect_identical(out, "<p>~x~ and <del>y</del></p>\n")
  expect_identical(html("~x~ and ~~y~~"), "<p>~x~ and ~~y~~</p>\n")
  expect_identical(latex("~x~ and ~~y~~", extensions = "strikethrough"),
                   "\\textasciitilde{}x\\textasciitilde{} and \\sout{y}\n")
  struck <- tree_raw("~x~ and ~~y~~", extensions = "strikethrough")$children[[1]]$children
  expect_identical(vapply(struck, `[[`, "", "type"), c("text", "strikethrough"))
  expect_identical(struck[[2]]$children[[1]]$literal, "y")
})

test_that("a name given twice is attached twice without harm", {
  expect_identical(html("| a |\n|---|\n| b |", extensions = c("table", "table")),
                   html("| a |\n|---|\n| b |", extensions = "table"))
})

test_that("the shared object exports only the load entry and the routines", {
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  so <- system.file("libs", paste0("scrivlet", .Platform$dynlib.ext), package = "scrivlet")
  skip_if(!nzchar(so), "the installed shared object was not found")
  out <- system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
  symbols <- sort(sub("^.* ", "", out))
  expect_identical(symbols, sort(c("R_init_scrivlet", "R_list_extensions",
                                   "R_render_markdown", "R_parse_markdown",
                                   "R_code_tokens", "R_prose_lines", "R_convert_attrs")))
})

test_that("the engine version is the one the package was built with", {
  expect_match(engine_version(), "^0\\.29\\.0\\.gfm\\.[0-9]+$")
  # configure records the version of the headers it builds with in the
  # installed file engine-version.
  record <- system.file("engine-version", package = "scrivlet")
  expect_true(nzchar(record))
  expect_identical(readLines(record), engine_version())
  # The engine linked and the code built behave as that version: nested
  # strong runs are the engine's own parse, and math in a table cell also
  # shows the branch that the headers' CMARK_GFM_VERSION chose at build
  # time (src/extensions/math.cpp).
  behaviour <- list(
    "0.29.0.gfm.13" = c("<p><strong>a b c</strong></p>\n", "<td>\\(x\\)</td>"),
    "0.29.0.gfm.6" = c("<p><strong>a <strong>b</strong> c</strong></p>\n", "<td>$x$</td>"))
  expected <- behaviour[[engine_version()]]
  expect_false(is.null(expected), label = paste("a known version, not", engine_version()))
  cell <- html("| a |\n|---|\n| $x$ |", extensions = c("table", "math"))
  expect_identical(c(html("**a **b** c**"), regmatches(cell, regexpr("<td>[^\n]*", cell))),
                   expected)
})
