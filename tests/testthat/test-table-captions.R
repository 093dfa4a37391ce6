table_lines <- c("| a | b |", "|---|--:|", "| 1 | 2 |")
table_html <- paste0("<thead>\n<tr>\n<th>a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n",
                     "<tbody>\n<tr>\n<td>1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n")

test_that("a Table: or : paragraph beside a pipe table is its caption", {
  cases <- list(
    list(c(table_lines, "", "Table: The *caption* {#tbl-x}"),
         paste0("<table id=\"tbl-x\">\n<caption>Table 1: The <em>caption</em></caption>\n", table_html)),
    list(c(": Before", "", table_lines), paste0("<table>\n<caption>Table 1: Before</caption>\n", table_html)),
    list(c(table_lines, "", "table: lower case"),
         paste0("<table>\n<caption>Table 1: lower case</caption>\n", table_html)),
    # Right below the rows, with no blank line (the engine makes it a row).
    list(c(table_lines, ": Below `x` {#tbl-b}"),
         paste0("<table id=\"tbl-b\">\n<caption>Table 1: Below <code>x</code></caption>\n", table_html)),
    list(c(table_lines, "Table: Below"), paste0("<table>\n<caption>Table 1: Below</caption>\n", table_html)),
    # Markup right after the marker.
    list(c(table_lines, "", ": `a` b"), paste0("<table>\n<caption>Table 1: <code>a</code> b</caption>\n", table_html)),
    list(c(table_lines, ": *a*"), paste0("<table>\n<caption>Table 1: <em>a</em></caption>\n", table_html)),
    # A last row with a second cell, or a first that is not a caption, stays a row.
    list(c(table_lines, ": a | b"),
         paste0("<table>\n", sub("</tbody>", "<tr>\n<td>: a</td>\n<td align=\"right\">b</td>\n</tr>\n</tbody>",
                                 table_html, fixed = TRUE))),
    list(c(table_lines, "x"),
         paste0("<table>\n", sub("</tbody>", "<tr>\n<td>x</td>\n<td align=\"right\"></td>\n</tr>\n</tbody>",
                                 table_html, fixed = TRUE))),
    # Not captions: other text, a marker without a blank or without text.
    list(c(table_lines, "", "Tables: no"), paste0("<table>\n", table_html, "<p>Tables: no</p>\n")),
    list(c(table_lines, "", ":no"), paste0("<table>\n", table_html, "<p>:no</p>\n")),
    list(c(table_lines, "", "Table:"), paste0("<table>\n", table_html, "<p>Table:</p>\n"))
  )
  for (case in cases)
    expect_identical(render_markdown(case[[1]], extensions = TRUE), case[[2]],
                     label = paste(case[[1]], collapse = " | "))
  # Without the extension the paragraph stays.
  expect_identical(render_markdown(c(table_lines, "", "Table: x")),
                   paste0("<table>\n", table_html, "<p>Table: x</p>\n"))
})

test_that("LaTeX writes the caption and label in the longtable, other formats as text", {
  x <- c(table_lines, "", "Table: The *caption* {#tbl-x}")
  latex <- render_markdown(x, format = "latex", extensions = TRUE)
  expect_match(latex, "\\begin{longtable}[]{@{}lr@{}}\n\\caption{The \\emph{caption}}\\label{tbl-x}\\tabularnewline\n\\toprule",
               fixed = TRUE)
  expect_identical(lengths(regmatches(latex, gregexpr("\\caption{", latex, fixed = TRUE))), 1L)
  cm <- render_markdown(x, format = "commonmark", extensions = TRUE)
  expect_true(endsWith(cm, "\n\nTable: The *caption* {#tbl-x}\n"))
  expect_identical(render_markdown(strsplit(cm, "\n")[[1]], extensions = TRUE),
                   render_markdown(x, extensions = TRUE))
  expect_match(render_markdown(x, format = "text", extensions = TRUE), "\nThe caption\n$")
  tree <- parse_markdown(x, extensions = TRUE)
  expect_identical(vapply(tree$children, `[[`, "", "type"), c("table", "table_caption"))
  expect_silent(xml2::read_xml(render_markdown(x, format = "xml", extensions = TRUE)))
  # A table in a list is a tabular box: its caption stays a paragraph after it.
  listed <- render_markdown(c("- item", "", paste0("  ", table_lines), "", "  Table: Listed"),
                            format = "latex", extensions = TRUE)
  expect_match(listed, "\\end{tabular}\n\nListed\n", fixed = TRUE)
})

test_that("captions are safe and a captioned table compiles", {
  out <- render_markdown(c(table_lines, "", "Table: <script>fire()</script> x {#i}"),
                         extensions = TRUE, safe = TRUE)
  expect_false(grepl("<script", out, fixed = TRUE))
  tex <- render_markdown(c(table_lines, "", "Table: A $x$ caption {#tbl-a}"), format = "latex",
                         extensions = TRUE, standalone = TRUE)
  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  expect_null(pdflatex_twice(tex)$errors)
})
