# What the renderers write is well-formed for its format, whatever the text holds.

test_that("U+FFFE and U+FFFF come out as their UTF-8 in every format", {
  text <- "a \ufffe b \uffff c\n\n    \ufffe\uffff"
  for (format in c("html", "xml", "man", "commonmark", "text", "latex")) {
    for (standalone in c(FALSE, TRUE)) {
      if (standalone && !format %in% c("html", "latex", "man")) next
      out <- render_markdown(text, format = format, standalone = standalone)
      label <- paste(format, standalone)
      expect_true(validUTF8(out), label = label)
      # XML 1.0 has no place for either: U+FFFD stands for them.
      kept <- if (format == "xml") "a \ufffd b \ufffd c" else "a \ufffe b \uffff c"
      expect_true(grepl(kept, out, fixed = TRUE), label = label)
      expect_false(grepl("[\\xFE\\xFF]", out, perl = TRUE, useBytes = TRUE), label = label)
    }
  }
  expect_identical(render_markdown("\ufffe\u00e9\uffff", format = "text"), "\ufffe\u00e9\uffff\n")
  expect_identical(render_markdown("x", format = "text"), "x\n")
})

test_that("XML output holds no character that XML 1.0 forbids, and keeps every other byte", {
  skip_if_not_installed("xml2")
  cases <- list(
    list("a\001b\037c", "a\ufffdb\ufffdc"),
    list("tab\tand\x7f del", "tab\tand\x7f del"),
    list("[x\bz](/u\013v \"t\014\")", NULL),
    list(paste0("`\002` ", "\ufffe \uffff"), "\ufffd"),
    list("\u00e9\u4e2d\U0001f389", "\u00e9\u4e2d\U0001f389")
  )
  for (case in cases) {
    out <- render_markdown(case[[1]], format = "xml")
    expect_false(grepl("[\\x01-\\x08\\x0B\\x0C\\x0E-\\x1F]|\\xEF\\xBF[\\xBE\\xBF]", out,
                       perl = TRUE, useBytes = TRUE), label = case[[1]])
    expect_s3_class(xml2::read_xml(out), "xml_document")
    if (!is.null(case[[2]])) expect_true(grepl(case[[2]], out, fixed = TRUE), label = case[[1]])
  }
  link <- xml2::xml_ns_strip(xml2::read_xml(render_markdown("[x\bz](/u\013v \"t\014\")", format = "xml")))
  expect_identical(xml2::xml_attr(xml2::xml_find_first(link, "//link"), "destination"), "/u\ufffdv")
  expect_identical(xml2::xml_attr(xml2::xml_find_first(link, "//link"), "title"), "t\ufffd")
  expect_identical(xml2::xml_text(xml2::xml_find_first(link, "//text")), "x\ufffdz")
  # HTML keeps what the document holds.
  expect_identical(render_markdown("a\001b"), "<p>a\001b</p>\n")
})
