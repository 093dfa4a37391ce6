# The vectors are in helper-xss.R. An HTML parser reads each result as a
# browser would: entities decoded, attributes split where the browser splits.
skip_if_not_installed("xml2")

script_elements <- c("script", "iframe", "frame", "frameset", "object", "embed", "applet",
                     "base", "meta", "link", "style", "form", "button", "svg",
                     "noscript", "template", "xmp", "textarea", "select", "details",
                     "video", "audio", "source", "marquee", "title", "body")
# The MathML that the math extension writes in safe mode: MathML Core's
# presentation elements with attributes that carry no address or script.
mathml_elements <- c("math", "semantics", "annotation", "mi", "mn", "mo", "mtext", "mspace",
                     "mrow", "mfrac", "msqrt", "mroot", "mstyle", "mpadded", "mphantom", "msub",
                     "msup", "msubsup", "munder", "mover", "munderover", "mtable", "mtr", "mtd")
mathml_attributes <- c("display", "mathvariant", "stretchy", "symmetric", "form", "lspace",
                       "rspace", "movablelimits", "minsize", "maxsize", "accent", "accentunder",
                       "linethickness", "displaystyle", "scriptlevel", "width", "height",
                       "depth", "columnalign", "encoding")
url_keys <- c("href", "src", "action", "formaction", "xlink:href", "data", "poster",
              "background", "cite", "srcset")

body_of <- function(html) {
  # A standalone page brings its own script in the head; the body is the document's.
  if (!startsWith(html, "<!DOCTYPE"))
    html <- paste0("<!DOCTYPE html><html><head></head><body>", html, "</body></html>")
  doc <- xml2::read_html(html)
  body <- xml2::xml_find_first(doc, "//body")
  nodes <- xml2::xml_find_all(body, ".//*")
  math <- xml2::xml_find_all(body, ".//math | .//math//*")
  list(names = xml2::xml_name(nodes), attrs = xml2::xml_attrs(nodes),
       math_names = xml2::xml_name(math),
       math_keys = as.character(unlist(lapply(xml2::xml_attrs(math), names))))
}

# After the parser's decoding, as a browser reads a scheme: leading blanks and
# controls dropped, tabs and line feeds removed, any case.
is_dangerous_url <- function(url) {
  url <- tolower(gsub("[\t\n\r]", "", sub("^[\001- ]+", "", url)))
  grepl("^(javascript|vbscript|file):", url) ||
    (startsWith(url, "data:") && !grepl("^data:image/(png|gif|jpeg|webp)[;,]", url))
}

findings <- function(html) {
  body <- body_of(html)
  keys <- as.character(unlist(lapply(body$attrs, names)))
  urls <- as.character(unlist(lapply(body$attrs, function(a) a[names(a) %in% url_keys])))
  list(elements = as.character(body$names),
       script = as.character(intersect(body$names, script_elements)),
       handlers = keys[grepl("^on", keys, ignore.case = TRUE) |
                         tolower(keys) %in% c("style", "srcdoc", "formaction")],
       urls = as.character(Filter(is_dangerous_url, urls)),
       math = c(setdiff(body$math_names, mathml_elements),
                setdiff(body$math_keys, mathml_attributes)))
}

label_of <- function(vector, safe) sprintf("%s %s (safe %s)", vector$kind,
                                           encodeString(vector$markdown, quote = "'"), safe)

test_that("safe mode leaves no script, handler or dangerous address in any vector", {
  for (vector in xss_vectors) {
    found <- findings(xss_render(vector, safe = TRUE))
    label <- label_of(vector, TRUE)
    expect_identical(found$script, character(), label = label)
    expect_identical(found$handlers, character(), label = label)
    expect_identical(unname(found$urls), character(), label = label)
    expect_identical(found$math, character(), label = label)
  }
})

test_that("safe mode gives the ids and names of the clobber vectors the prefix; the default keeps them", {
  for (vector in xss_vectors[xss_kinds == "clobber"]) {
    for (safe in c(FALSE, TRUE)) {
      html <- xss_render(vector, safe = safe)
      body <- body_of(html)
      own <- body$names %in% c("nav", "header") # the page's contents and title block
      given <- unlist(lapply(body$attrs[!own], function(a) a[tolower(names(a)) %in% c("id", "name")]))
      label <- label_of(vector, safe)
      expect_true(length(given) > 0, label = label)
      expect_identical(unname(startsWith(given, "user-content-")), rep(safe, length(given)),
                       label = label)
    }
  }
})

test_that("in every mode attribute text makes no element", {
  allowed <- c("p", "a", "span", "img", "pre", "code", "em", "h1")
  for (vector in xss_vectors[xss_kinds == "breakout"]) {
    for (safe in c(FALSE, TRUE)) {
      found <- findings(xss_render(vector, safe = safe))
      label <- label_of(vector, safe)
      expect_identical(setdiff(found$elements, allowed), character(), label = label)
    }
  }
})

test_that("the default mode keeps what a trusted document writes", {
  # The twins of the checks above: without safe mode the same parser finds
  # raw HTML, handlers and addresses, so the checks can fail.
  cases <- list(
    list("<script>fire()</script>", "script", "script"),
    list("<img src=x onerror=fire()>", "handlers", "onerror"),
    list("[x](y){onmouseover=fire()}", "handlers", "onmouseover"),
    list("[x](){style=color:red}", "handlers", "style"),
    list("[x](javascript:fire())", "urls", "javascript:fire()"),
    list("[x](&#106;avascript:fire()){.c}", "urls", "javascript:fire()"),
    list("<javascript:fire()>", "urls", "javascript:fire()"),
    list("```{=html}\n<svg onload=fire()>\n```", "script", "svg"),
    list("```{=html}\n<math><mi href=\"x\">x</mi></math>\n```", "math", "href")
  )
  for (case in cases) {
    found <- findings(render_markdown(case[[1]], extensions = xss_extensions))
    expect_identical(unname(found[[case[[2]]]]), case[[3]], label = case[[1]])
    safe <- findings(render_markdown(case[[1]], extensions = xss_extensions, safe = TRUE))
    expect_identical(unname(safe[[case[[2]]]]), character(), label = paste(case[[1]], "safe"))
  }
})

test_that("safe HTML keeps ordinary links, images and attributes", {
  cases <- list(
    list("[a](https://x.org/p?q=1#f){.c #i title=\"t\" data-x=1}",
         "<p><a href=\"https://x.org/p?q=1#f\" class=\"c\" id=\"user-content-i\" title=\"t\" data-x=\"1\">a</a></p>\n"),
    list("![a](p.png){width=50% onload=x src=y}", "<p><img src=\"p.png\" alt=\"a\" width=\"50%\" /></p>\n"),
    list("![a](data:image/png;base64,AAAA)", "<p><img src=\"data:image/png;base64,AAAA\" alt=\"a\" /></p>\n"),
    list("[a](){.note Style=x OnClick=y cite=z}", "<p><span class=\"note\">a</span></p>\n"),
    list("<mailto:a@b.org> www.x.org", paste0("<p><a href=\"mailto:a@b.org\">mailto:a@b.org</a> ",
                                              "<a href=\"http://www.x.org\">www.x.org</a></p>\n")),
    list("```{.r eval=TRUE onclick=x}\n1\n```",
         "<pre><code class=\"language-r\" eval=\"TRUE\">1\n</code></pre>\n"),
    list("```{=html}\n<b>x</b>\n```\n\n$a<b$",
         paste0("<p><math><semantics><mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi></mrow>",
                "<annotation encoding=\"application/x-tex\">a&lt;b</annotation></semantics>",
                "</math></p>\n")),
    list("<b>raw</b>", "<p><!-- raw HTML omitted -->raw<!-- raw HTML omitted --></p>\n")
  )
  for (case in cases) {
    expect_identical(render_markdown(case[[1]], extensions = xss_extensions, safe = TRUE), case[[2]],
                     label = case[[1]])
  }
})

test_that("the option sets the default, and safe is checked", {
  old <- options(scrivlet.safe = TRUE)
  on.exit(options(old))
  expect_identical(render_markdown("<b>x</b>"), "<p><!-- raw HTML omitted -->x<!-- raw HTML omitted --></p>\n")
  expect_identical(render_markdown("<b>x</b>", safe = FALSE), "<p><b>x</b></p>\n")
  options(scrivlet.safe = NULL)
  expect_identical(render_markdown("<b>x</b>"), "<p><b>x</b></p>\n")
  for (bad in list(NA, "yes", c(TRUE, FALSE), 1)) {
    expect_error(render_markdown("x", safe = bad), "'safe' must be TRUE or FALSE.", fixed = TRUE,
                 label = deparse(bad))
  }
})

test_that("safe LaTeX keeps relative, internal and four schemes of destinations", {
  cases <- list(
    list("[a](javascript:alert(1))", "{a}"),
    list("[a](run:evil.exe)", "{a}"),
    list("[a](file:///etc/passwd)", "{a}"),
    list("[a](JaVa&#9;Script:x)", "{a}"),
    list("[a](c:/x.pdf)", "{a}"),
    list("<javascript:alert(1)>", "{javascript:alert(1)}"),
    list("[a](http://x.org)", "\\href{http://x.org}{a}"),
    list("[a](HTTPS://x.org)", "\\href{HTTPS://x.org}{a}"),
    list("[a](ftp://x.org)", "\\href{ftp://x.org}{a}"),
    list("[a](mailto:a@b.org)", "\\href{mailto:a@b.org}{a}"),
    list("[a](#sec)", "\\protect\\hyperlink{sec}{a}"),
    list("[a](run:x){.c}", "{a}"),
    list("[a](https://x.org){.c}", "\\href{https://x.org}{a}"),
    list("[a](docs/b.pdf){.c}", "\\href{docs/b.pdf}{a}"),
    list("[a](/etc/passwd){.c}", "{a}"),
    list("![a](img/p.png)", "\\protect\\includegraphics{img/p.png}"),
    list("![a](/etc/p.png)", "{[}Image: a{]} (no image address)"),
    list("![a](~/p.png)", "{[}Image: a{]} (no image address)"),
    list("![a](file:p.png){width=1cm}", "{[}Image: a{]} (no image address)"),
    list("$\\input{x}$", "\\(\\input{x}\\)")
  )
  for (case in cases) {
    got <- render_markdown(case[[1]], "latex", extensions = c("inlineattrs", "math", "autolink"),
                           safe = TRUE)
    expect_identical(got, paste0(case[[2]], "\n"), label = case[[1]])
  }
  # Without safe mode every destination is written.
  expect_identical(render_markdown("[a](run:x)", "latex"), "\\href{run:x}{a}\n")
  expect_identical(render_markdown("```{=latex}\n\\input{x}\n```", "latex", extensions = "rawblock",
                                   safe = TRUE), "\\input{x}\n")
})

test_that("code stays code in LaTeX, with or without extensions", {
  verbatim <- function(lines) paste0("\\begin{Verbatim}[breaklines,breakanywhere]\n",
                                     paste0(lines, "\n", collapse = ""), "\\end{Verbatim}\n")
  cases <- list(
    list("```\na\n\\end{verbatim}\n\\input{s}\n```", NULL,
         paste0(verbatim("a"), "\\noindent\\texttt{\\textbackslash{}end\\{verbatim\\}}\\par\n",
                verbatim("\\input{s}"))),
    list("```\n\\end{verbatim}\n```", NULL,
         "\\noindent\\texttt{\\textbackslash{}end\\{verbatim\\}}\\par\n"),
    list("```\nx  \\end {verbatim}\\input{s}\n```", NULL,
         "\\noindent\\texttt{x\\ \\ \\textbackslash{}end\\ \\{verbatim\\}\\textbackslash{}input\\{s\\}}\\par\n"),
    list("    a\n    \\end{verbatim}\n", NULL,
         paste0(verbatim("a"), "\\noindent\\texttt{\\textbackslash{}end\\{verbatim\\}}\\par\n")),
    list("```{.r}\n\\end{verbatim}\n```", "attributes",
         "\\noindent\\texttt{\\textbackslash{}end\\{verbatim\\}}\\par\n"),
    list("`\\end{verbatim}\\input{s}`", NULL,
         paste0("\\texttt{\\textbackslash{}end\\{\\discretionary{}{}{}verbatim\\}\\discretionary{}{}{}",
                "\\textbackslash{}input\\{\\discretionary{}{}{}s\\}}\n")),
    list("```\na\n\\end{Verbatim}\n\\input{s}\n```", NULL,
         paste0(verbatim("a"), "\\noindent\\texttt{\\textbackslash{}end\\{Verbatim\\}}\\par\n",
                verbatim("\\input{s}"))),
    list("```\n \\end  {Verbatim}\n```", NULL,
         "\\noindent\\texttt{\\ \\textbackslash{}end\\ \\ \\{Verbatim\\}}\\par\n"),
    # The twins: ordinary code stays in one Verbatim block.
    list("```\na\n\\end{verbatim*}\n\\end{x}\n```", NULL, verbatim(c("a", "\\end{verbatim*}", "\\end{x}"))),
    list("```{.r}\n\\input{s}\n```", "attributes", verbatim("\\input{s}"))
  )
  for (case in cases) {
    expect_identical(render_markdown(case[[1]], "latex", extensions = case[[2]]), case[[3]],
                     label = case[[1]])
  }
  expect_identical(render_markdown("```\nplain\n```", "latex"),
                   render_markdown("```\nplain\n```", "latex", extensions = TRUE))
  # Inside a LaTeX footnote code is an argument, where verbatim cannot work.
  note <- render_markdown("a[^1]\n\n[^1]: n\n\n    ```\n    \\input{s}\n    ```", "latex",
                          extensions = "latexfootnotes", footnotes = TRUE)
  expect_match(note, "\\noindent\\texttt{\\textbackslash{}input\\{s\\}}\\par", fixed = TRUE)
  expect_false(grepl("verbatim", note, fixed = TRUE))
})

test_that("man code blocks protect every line, raw blocks included", {
  block <- function(lines) paste0(".IP\n.nf\n\\f[C]\n", paste0(lines, "\n", collapse = ""), "\\f[]\n.fi\n")
  cases <- list(
    list("```\na\n.so secret.txt\n'b\n```", NULL, block(c("a", "\\&.so secret.txt", "\\&'b"))),
    list("```{=latex}\n\\frac{a}\n.so x\n```", "rawblock", block(c("\\efrac{a}", "\\&.so x"))),
    list("```{.r}\n.so x\n```", "attributes", block("\\&.so x")),
    list("    .so x\n\n\n    b\n", NULL, block(c("\\&.so x", "", "", "b"))),
    # The twin: without such lines the engine's own form is kept.
    list("```\na\n\n b.c 'd\n```", NULL, block(c("a", "", " b.c 'd")))
  )
  for (case in cases) {
    expect_identical(render_markdown(case[[1]], "man", extensions = case[[2]]), case[[3]],
                     label = case[[1]])
  }
})

test_that("man text of math is escaped for roff", {
  cases <- list(
    list("Text $a\n.so secret.txt\nb$ end.", ".PP\nText $a\n\\&.so secret.txt\nb$ end.\n"),
    list("$\\frac{a}{b}$", ".PP\n$\\efrac{a}{b}$\n"),
    list("$$'x\n'y$$", ".PP\n$$'x\n\\&'y$$\n"),
    list("\\begin{a}\n.so x\n'y\n\\end{a}", "\\ebegin{a}\n\\&.so x\n\\&'y\n\\eend{a}\n"),
    list("$a - b$", ".PP\n$a \\- b$\n"),
    list("$a.b$", ".PP\n$a.b$\n")
  )
  for (case in cases) {
    expect_identical(render_markdown(case[[1]], "man", extensions = "math"), case[[2]],
                     label = case[[1]])
  }
})

test_that("compiled LaTeX leaves a secret beside the document out of the PDF", {
  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  skip_if(!nzchar(Sys.which("pdftotext")), "pdftotext is not installed")
  folder <- tempfile("latex-safety-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  writeLines("TOPSECRETWORD", file.path(folder, "secret.txt"))
  grDevices::png(file.path(folder, "p.png"), width = 16, height = 16)
  graphics::par(mar = c(0, 0, 0, 0))
  graphics::plot.new()
  grDevices::dev.off()
  compile <- function(markdown, extensions) {
    tex <- file.path(folder, "doc.tex")
    unlink(file.path(folder, c("doc.pdf", "doc.txt")))
    writeLines(render_markdown(markdown, "latex", extensions = extensions, footnotes = TRUE,
                               standalone = TRUE), tex, useBytes = TRUE)
    old <- setwd(folder)
    on.exit(setwd(old))
    # Errors do not stop the run, so that text read after one still shows.
    system2("pdflatex", c("-no-shell-escape", "-interaction=nonstopmode", "doc.tex"),
            stdout = FALSE, stderr = FALSE, timeout = 60)
    if (!file.exists("doc.pdf")) return(NA)
    system2("pdftotext", c("doc.pdf", "doc.txt"), stdout = FALSE, stderr = FALSE)
    grepl("TOPSECRETWORD", paste(readLines("doc.txt", warn = FALSE), collapse = " "), fixed = TRUE)
  }
  # A PDF must come out (NA is none), and without the secret.
  cases <- list(
    list("![a](p.png){width=\"0pt]{p.png}\\input{secret.txt}\\includegraphics[width=0pt\"}", "inlineattrs"),
    list("```\nx\n\\end{verbatim}\n\\input{secret.txt}\n```", NULL),
    list("```{.r}\n\\end{verbatim}\\input{secret.txt}\n```", "attributes"),
    list("a[^1]\n\n[^1]: n\n\n    ```\n    \\input{secret.txt}\n    ```", "latexfootnotes"),
    list("`\\end{verbatim}\\input{secret.txt}`", NULL)
  )
  for (case in cases) {
    expect_identical(compile(case[[1]], case[[2]]), FALSE, label = case[[1]])
  }
  # The twin: raw LaTeX is the document, so the same file does show.
  expect_true(compile("```{=latex}\n\\input{secret.txt}\n```", "rawblock"))
})
