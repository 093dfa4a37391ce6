test_that("specifications convert to HTML attribute text", {
  cases <- list(
    list("", "", ""),
    list(" \t ", "language-", ""),
    list(".a .b #c #d k=v", "language-", 'class="language-a b" id="d" k="v"'),
    list("k=v #c .a", "", 'class="a" id="c" k="v"'),
    list(". .a", "", 'class="a"'),
    list(".", "language-", ""),
    list("# #x", "", 'id="x"'),
    list("-", "language-", 'class="language-unnumbered"'),
    list("- .a", "language-", 'class="language-unnumbered a"'),
    list(".a -", "language-", 'class="language-a unnumbered"'),
    list(".a - .b", "language-", 'class="language-a unnumbered b"'),
    list("-x", "", ""),
    list(".a<b", "", 'class="a&lt;b"'),
    list("#x&y", "", 'id="x&amp;y"'),
    list(".a'b/c #i'd/e", "", "class=\"a'b/c\" id=\"i'd/e\""),
    list('key="a b"', "", 'key="a b"'),
    list('key="a b', "", 'key="a b"'),
    list('.c key="a b .d', "", 'class="c" key="a b .d"'),
    list('a"b c"d e', "", "e"),
    list('k="x"y"z w" v', "", 'k="xyz w" v'),
    list(".a\t.b", "", 'class="a b"'),
    list(".a\n.b", "", 'class="a\n.b"'),
    list("k=1\r\nj", "", "k=\"1\r\nj\""),
    list("..a", "", 'class=".a"'),
    list(".a.b", "", 'class="a.b"'),
    list('."a b"', "", 'class="&quot;a b&quot;"'),
    list('#"x y"', "", 'id="&quot;x y&quot;"'),
    list(".a .a", "", 'class="a a"'),
    list("k=1 k=2", "", 'k="1" k="2"'),
    list("{.a}", "", ""),
    list("x onclick=alert(1)", "", 'x onclick="alert(1)"'),
    list("k=", "", 'k=""'),
    list('k="" j', "", 'k="" j'),
    list("k=a&b<c>d", "", 'k="a&amp;b&lt;c&gt;d"'),
    list('k="a\'b"', "", "k=\"a'b\""),
    list("x><script>alert(1)</script>", "", ""),
    list("x=1><b", "", 'x="1&gt;&lt;b"'),
    list("a:b_c.d-e=1 _x :y", "", 'a:b_c.d-e="1" _x :y'),
    list("1a=2 -a=3 a/b=4 a;b a=b=c", "", 'a="b=c"'),
    list("=x == =", "", ""),
    list('"quoted" \'single\'', "", ""),
    list("caf\u00e9=1 na\u00efve", "", ""),
    list('r, eval = getRversion() >= "3.5.0"', "language-", "eval"),
    list("  .a   #b  c  ", "p-", 'class="p-a" id="b" c'),
    list(".caf\u00e9", "\u00fc-", "class=\"\u00fc-caf\u00e9\"")
  )
  for (case in cases) {
    got <- convert_attrs(case[[1]], case[[2]])
    expect_identical(got, case[[3]], label = sprintf("spec %s, prefix %s",
                                                     encodeString(case[[1]], quote = "'"),
                                                     encodeString(case[[2]], quote = "'")))
  }
})

test_that("the converter works element for element", {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  cases <- list(
    list(character(), "x", character()),
    list(c(".a", NA, "", "#b"), "", c('class="a"', NA, "", 'id="b"')),
    list(paste0(".", latin1), "", "class=\"caf\u00e9\""),
    list(".a", NA_character_, 'class="NAa"')
  )
  for (case in cases) {
    got <- convert_attrs(case[[1]], case[[2]])
    expect_identical(got, case[[3]], label = paste(encodeString(case[[1]]), collapse = ", "))
  }
  expect_identical(Encoding(convert_attrs(paste0(".", latin1), "")), "UTF-8")
  expect_null(attributes(convert_attrs(c(a = ".x"), "")))
  expect_identical(html_attributes(c(a = ".x", b = NA)), c(a = 'class="x"', b = NA))
  expect_identical(html_attributes(".r", prefix = "language-"), 'class="language-r"')
})

test_that("the converter checks its arguments", {
  cases <- list(
    list(1, "", "Argument 'specs' must be a character vector."),
    list(NULL, "", "Argument 'specs' must be a character vector."),
    list(list(".a"), "", "Argument 'specs' must be a character vector."),
    list(1, 1, "Argument 'specs' must be a character vector."),
    list(".a", 1, "Argument 'prefix' must be a single string."),
    list(".a", character(), "Argument 'prefix' must be a single string."),
    list(".a", c("a", "b"), "Argument 'prefix' must be a single string."),
    list(character(), NULL, "Argument 'prefix' must be a single string.")
  )
  for (case in cases) {
    expect_error(convert_attrs(case[[1]], case[[2]]), case[[3]], fixed = TRUE,
                 label = deparse(case[1:2]))
  }
  bytes <- "\xff"
  Encoding(bytes) <- "bytes"
  expect_error(convert_attrs(c(".a", bytes), ""), "bytes")
})
