para <- function(html) paste0("<p>", html, "</p>\n")

test_that("an image's width and height in a unit other than pixels are its style", {
  cases <- list(
    list("{width=50%}", 'style="width:50%"', 'width="50%"'),
    list("{width=300}", 'width="300"', 'width="300"'),
    list("{width=300px height=2in}", 'width="300px" style="height:2in"', 'width="300px" height="2in"'),
    list('{height="4.5em" width=80%}', 'style="height:4.5em;width:80%"', 'height="4.5em" width="80%"'),
    list('{.c width=50% style="border:0"}', 'class="c" style="width:50%;border:0"', 'class="c" width="50%"'),
    list('{style="border:0" width=1cm}', 'style="width:1cm;border:0"', 'width="1cm"'),
    list("{width=wide}", 'width="wide"', NULL),
    list('{width="50%;background:red"}', 'width="50%;background:red"', NULL),
    list("{width=50%%}", 'width="50%%"', NULL),
    list("{Width=50%}", 'style="width:50%"', 'Width="50%"')
  )
  for (case in cases) {
    doc <- paste0("![a](p.png)", case[[1]])
    for (safe in c(FALSE, TRUE)) {
      attrs <- if (safe) case[[3]] else case[[2]]
      want <- para(paste0('<img src="p.png" alt="a"', if (length(attrs)) " ", attrs, " />"))
      expect_identical(html(doc, "inlineattrs", safe = safe), want, label = paste(doc, safe))
    }
  }
  # Links and spans keep the attribute as written.
  expect_identical(html("[a](u){width=50%}", "inlineattrs"), para('<a href="u" width="50%">a</a>'))
})

test_that("links and images carry their brace group in HTML", {
  cases <- list(
    list('[text](doc.html "T"){.c #i data-x=1}', FALSE,
         '<a href="doc.html" title="T" class="c" id="i" data-x="1">text</a>'),
    list("[text](){.note}", FALSE, '<span class="note">text</span>'),
    list("[*em* text](){}", FALSE, "<span><em>em</em> text</span>"),
    list("[text]{.note}", FALSE, '<span class="note">text</span>'),
    list("[text]{.note}\n\n[text]: /u", FALSE, '<a href="/u" class="note">text</a>'),
    list("![a *b*](p.png){width=50%}", FALSE, '<img src="p.png" alt="a b" style="width:50%" />'),
    list('![a "q" & <b>](p.png "t&t"){.c}', FALSE,
         '<img src="p.png" alt="a &quot;q&quot; &amp; &lt;b&gt;" title="t&amp;t" class="c" />'),
    list("![a `c`\nb [l](u) ![i](j)](p.png){}", FALSE, '<img src="p.png" alt="a c b l i" />'),
    list("![a](){.c}", FALSE, '<img src="" alt="a" class="c" />'),
    # An alt attribute wins over the description, and is written once.
    list('![a *b*](p.png){alt="The alt & more" .c}', FALSE,
         '<img src="p.png" alt="The alt &amp; more" class="c" />'),
    list("![a](p.png){alt=x width=5}", FALSE, '<img src="p.png" alt="x" width="5" />'),
    list("![a](p.png){alt}", FALSE, '<img src="p.png" alt="a" />'),
    list("[a](<x y>){.c}", FALSE, '<a href="x%20y" class="c">a</a>'),
    list("[a](b){}", FALSE, '<a href="b">a</a>'),
    list("[a](b){}x", FALSE, '<a href="b">a</a>x'),
    list("[a](b){.c} rest", FALSE, '<a href="b" class="c">a</a> rest'),
    list("[a](b){.c}{.d}", FALSE, '<a href="b" class="c">a</a>{.d}'),
    list("*[a](b){.c}*", FALSE, '<em><a href="b" class="c">a</a></em>'),
    list('[a](b){title="x}y"}', FALSE, '<a href="b" title="x}y">a</a>'),
    list('[a](b){title="x}y"}', TRUE, '<a href="b" title="x">a</a>y\u201d}'),
    list('[a](b){title="x y"}', TRUE, '<a href="b" title="x y">a</a>'),
    list("[a](b){title=\u201cx y\u201d}", FALSE, '<a href="b" title="x y">a</a>'),
    list("[a](b){k=\\{ t=&amp;}", FALSE, '<a href="b" k="{" t="&amp;">a</a>'),
    list("[![i](p.png){width=50%}](u){.big}", FALSE,
         '<a href="u" class="big"><img src="p.png" alt="i" style="width:50%" /></a>'),
    list("![[l](u){.c}](p.png)", FALSE, '<img src="p.png" alt="l" />'),
    list("<http://x.org>{.c}", FALSE, '<a href="http://x.org" class="c">http://x.org</a>'),
    list("[a](javascript:alert(1)){.c}", FALSE, '<a href="javascript:alert(1)" class="c">a</a>'),
    list("[a](b) {.c}", FALSE, '<a href="b">a</a> {.c}'),
    list("[a](b){.c", FALSE, '<a href="b">a</a>{.c'),
    list("[a](b){", FALSE, '<a href="b">a</a>{'),
    list('[a](b){k="x}', FALSE, '<a href="b">a</a>{k=&quot;x}'),
    list("[a](b){.c *d*}", FALSE, '<a href="b">a</a>{.c <em>d</em>}'),
    list("[a](b){.c `x`}", FALSE, '<a href="b">a</a>{.c <code>x</code>}'),
    list("[a](b){.c\nd}", FALSE, '<a href="b">a</a>{.c\nd}')
  )
  for (case in cases) {
    got <- html(case[[1]], "inlineattrs", smart = case[[2]])
    expect_identical(got, para(case[[3]]), label = sprintf("%s (smart %s)", encodeString(case[[1]]), case[[2]]))
  }
})

test_that("links and images are written with their LaTeX forms", {
  cases <- list(
    list('[text](doc.html "T"){.c #i data-x=1}', "\\href{doc.html}{text}"),
    list("[text](){.note}", "{text}"),
    list("[text](#intro){.c}", "\\protect\\hyperlink{intro}{text}"),
    list("<http://x.org>{.c}", "\\href{http://x.org}{http://x.org}"),
    list("![a *b*](p.png){width=50%}", "\\protect\\includegraphics[width=0.5\\linewidth]{p.png}"),
    list('![a](p.png){width="3in" .c}', "\\protect\\includegraphics[width=3in]{p.png}"),
    list('![a](p.png){width="50%"}', "\\protect\\includegraphics[width=0.5\\linewidth]{p.png}"),
    list("![a](p.png){width=33.3%}", "\\protect\\includegraphics[width=0.333\\linewidth]{p.png}"),
    list("![a](p.png){width=abc%}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=%}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=.5in}", "\\protect\\includegraphics[width=.5in]{p.png}"),
    list("![a](p.png){width=12}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=1.2.3cm}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=-2cm}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=2 cm}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=2CM}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=2cmx}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=\\linewidth}", "\\protect\\includegraphics{p.png}"),
    list('![a](p.png){width="0pt]{p.png}\\input{secret.txt}\\includegraphics[width=0pt"}',
         "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){width=1pt\\write18}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){.c width=2cm width=3cm}", "\\protect\\includegraphics[width=2cm]{p.png}"),
    list('![a](p.png){k="a width=1" width=4cm}', "\\protect\\includegraphics[width=4cm]{p.png}"),
    list("![a](p.png){k=\u201ca width=1cm}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){.c}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){Width=5cm}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){xwidth=5cm}", "\\protect\\includegraphics{p.png}")
  )
  for (case in cases) {
    expect_identical(latex(case[[1]], "inlineattrs"), paste0(case[[2]], "\n"),
                     label = encodeString(case[[1]]))
  }
  # Destinations go through the renderer's own URL escaping.
  for (text in c("![a](p_%1.png)", "[a](http://x.org/a_b%20{c}#d)")) {
    expect_identical(latex(paste0(text, "{.c}"), "inlineattrs"), latex(text),
                     label = encodeString(text))
  }
})

test_that("other formats show claimed links and images as ordinary ones", {
  cases <- list(
    list("![a](p.png){.c}", 4L, "![a](p.png)\n"),
    list("[a](b){.c} rest", 4L, "[a](b) rest\n"),
    list("[a](b){.c} rest", 5L, "a rest\n"),
    list("[a](b){.c} rest", 3L, ".PP\na (b) rest\n"),
    list("![a](p.png){.c}", 2L, render_raw("![a](p.png)", 2L))
  )
  for (case in cases) {
    expect_identical(render_raw(case[[1]], case[[2]], extensions = "inlineattrs"), case[[3]],
                     label = sprintf("%s in format %d", case[[1]], case[[2]]))
  }
})

test_that("brackets that are no link, followed by a brace group, are spans", {
  cases <- list(
    list("[a]{.b #c k=v}", '<span class="b" id="c" k="v">a</span>'),
    list("[*a* b]{.x} tail", '<span class="x"><em>a</em> b</span> tail'),
    list("[a]{}", "<span>a</span>"),
    list('[a]{k="}"}', '<span k="}">a</span>'),
    list('[a]{k="{" .c}', '<span class="c" k="{">a</span>'),
    list("[a [b](u) c]{.x}", '<span class="x">a <a href="u">b</a> c</span>'),
    list("[[a]{.i}]{.o}", '<span class="o"><span class="i">a</span></span>'),
    list("[`]`]{.x}", '<span class="x"><code>]</code></span>'),
    list("[&#91;]{.x}", '<span class="x">[</span>'),
    list("x] [a]{.b}", 'x] <span class="b">a</span>'),
    list("[a]{.x}{.y}", '<span class="x">a</span>{.y}'),
    list("[a]{.x}]{.y}", '<span class="x">a</span>]{.y}'),
    list("[a][b]{.x}", '[a]<span class="x">b</span>'),
    list("![[a]{.s}](p.png){.i}", '<img src="p.png" alt="a" class="i" />'),
    list("[a](){.x}", '<span class="x">a</span>'),
    list("[a]{.x}\n\n[a]: /u", '<a href="/u" class="x">a</a>'),
    # Text, as in pandoc: no brace group, words that are no attributes, an
    # escaped bracket, an image's "![".
    list("[a] {.x}", "[a] {.x}"),
    list("[a]{x}", "[a]{x}"),
    list("[a]{.x", "[a]{.x"),
    list("[a]{.x {.y}", "[a]{.x {.y}"),
    list("\\[a]{.x}", "[a]{.x}"),
    list("[a\\]{.x}", "[a]{.x}"),
    list("a &#91;b]{.x}", "a [b]{.x}"),
    list("a]{.x} [b]{.y}", 'a]{.x} <span class="y">b</span>'),
    list("![a]{.x}", "![a]{.x}"),
    # Emphasis that the engine pairs across a bracket wins, as across a link's.
    list("*a [b* c]{.x}", "<em>a [b</em> c]{.x}")
  )
  for (case in cases) {
    expect_identical(html(case[[1]], "inlineattrs"), para(case[[2]]), label = encodeString(case[[1]]))
  }
  expect_identical(html("[a]{.x}"), para("[a]{.x}"))
  expect_match(html("| h |\n|---|\n| [a]{.x} b |", c("table", "inlineattrs")),
               '<td><span class="x">a</span> b</td>', fixed = TRUE)
  expect_identical(html("[a]{.x}", c("inlineattrs", "superscript", "inlinenotes")),
                   para('<span class="x">a</span>'))
})

test_that("spans in LaTeX, man, CommonMark, plain text and the tree", {
  cases <- list(
    list(6L, "{\\emph{a} b} tail\n"),
    list(3L, ".PP\n\\f[I]a\\f[] b tail\n"),
    list(4L, "[*a* b]() tail\n"),
    list(5L, "a b tail\n")
  )
  for (case in cases) {
    expect_identical(render_raw("[*a* b]{.x} tail", case[[1]], extensions = "inlineattrs"), case[[2]],
                     label = paste("format", case[[1]]))
  }
  expect_identical(render_raw("[a](u){.x} [b]{.y}", 3L, extensions = "inlineattrs"),
                   ".PP\na (u) b\n")
  doc <- tree_raw("x [a *b*]{.c} y", extensions = "inlineattrs")
  para <- doc$children[[1]]
  expect_identical(vapply(para$children, `[[`, "", "type"), c("text", "link", "text"))
  span <- para$children[[2]]
  expect_identical(span$url, NA_character_)
  expect_identical(span$sourcepos, c(1L, 3L, 1L, 13L))
  expect_identical(vapply(span$children, `[[`, "", "type"), c("text", "emph"))
  expect_identical(para$children[[3]]$literal, " y")
  # Marks that become text again leave consolidated text behind.
  doc <- tree_raw("*a [b* c]{.x} d", extensions = "inlineattrs")
  expect_identical(vapply(doc$children[[1]]$children, `[[`, "", "literal"), c(NA, " c]{.x} d"))
})

test_that("a claimed image keeps its description for the formats that show it", {
  text <- "A ![a *plot* ![in](i.png){.x}](plot.png){width=50%} b"
  cases <- list(
    list(1L, '<p>A <img src="plot.png" alt="a plot in" style="width:50%" /> b</p>\n'),
    list(6L, "A \\protect\\includegraphics[width=0.5\\linewidth]{plot.png} b\n"),
    list(3L, ".PP\nA [IMAGE: a \\f[I]plot\\f[] [IMAGE: in]] b\n"),
    list(4L, "A ![a *plot* ![in](i.png)](plot.png) b\n"),
    list(5L, "A a plot in b\n")
  )
  for (case in cases) {
    expect_identical(render_raw(text, case[[1]], extensions = "inlineattrs"), case[[2]],
                     label = paste("format", case[[1]]))
  }
  # Whatever follows an image is written as before, in LaTeX as in HTML.
  expect_identical(latex("![a](p.png){.c} *x*\n\n- b", "inlineattrs"),
                   "\\protect\\includegraphics{p.png} \\emph{x}\n\n\\begin{itemize}\n\\item b\n\n\\end{itemize}\n")
})

test_that("code spans take attributes and {=html} or {=latex} as raw text", {
  doc <- "a `x <- 1`{.r #i} `<b>`{=html} `\\LaTeX`{=latex} `q`{=docx} `y` c"
  cases <- list(
    list("html", "<p>a <code class=\"language-r\" id=\"i\">x &lt;- 1</code> <b>   <code>y</code> c</p>\n"),
    list("latex", "a \\texttt{x \\textless{}- 1}  \\LaTeX  \\texttt{y} c\n"),
    list("man", ".PP\na \\f[C]x <\\- 1\\f[]    \\f[C]y\\f[] c\n"),
    list("text", "a x <- 1  \\LaTeX  y c\n")
  )
  for (case in cases)
    expect_identical(render_markdown(doc, case[[1]], extensions = "inlineattrs"), case[[2]],
                     label = case[[1]])
  # Attributed code reads as plain code did in LaTeX and man.
  for (format in c("latex", "man"))
    expect_identical(render_markdown("a `x_1 <- 1`{.r} b", format, extensions = "inlineattrs"),
                     render_markdown("a `x_1 <- 1` b", format, extensions = "inlineattrs"),
                     label = format)
  # Safe mode omits raw HTML as it omits inline HTML, and unsafe attributes.
  expect_identical(render_markdown("`<b>`{=html} `x`{.r onclick=y}", extensions = "inlineattrs",
                                   safe = TRUE),
                   "<p><!-- raw HTML omitted --> <code class=\"language-r\">x</code></p>\n")
  # Without the extension, and with a group that is no attribute group, the
  # braces stay text.
  expect_identical(render_markdown("`x`{.r}"), "<p><code>x</code>{.r}</p>\n")
  expect_identical(render_markdown("`x` {.r}", extensions = "inlineattrs"),
                   "<p><code>x</code> {.r}</p>\n")
  # "= html" is no raw format: its words are attributes.
  expect_identical(render_markdown("`x`{= html}", extensions = "inlineattrs"),
                   "<p><code html>x</code></p>\n")
  tree <- parse_markdown("`<b>`{=html} `x`{.r}", extensions = "inlineattrs")$children[[1]]$children
  expect_identical(vapply(tree, `[[`, "", "type"), c("html_inline", "text", "code"))
})

test_that("runs of braces that open nothing stay text beside the groups that do", {
  extensions <- c("inlineattrs", "headingattrs")
  cases <- list(
    list("a {{{ b {{", "<p>a {{{ b {{</p>\n"),
    list("[x]{{.c} [y]{.c}{{", "<p>[x]{{.c} <span class=\"c\">y</span>{{</p>\n"),
    list("[x](u){{.c} [x](u){.c}{{{",
         "<p><a href=\"u\">x</a> <a href=\"u\" class=\"c\">x</a>{{{</p>\n"),
    list("![i](p){{ ![i](p){width=5%}{{",
         "<p><img src=\"p\" alt=\"i\" />{{ <img src=\"p\" alt=\"i\" style=\"width:5%\" />{{</p>\n"),
    list("# T {{#id}", "<h1 id=\"id\">T {</h1>\n"),
    list("# T {{ {#id}", "<h1 id=\"id\">T {{</h1>\n"),
    list("{{{{{{\n{{ *a*{{_b_", "<p>{{{{{{\n{{ <em>a</em>{{<em>b</em></p>\n"),
    list("x\\{{{ &#123;{{", "<p>x{{{ {{{</p>\n")
  )
  for (case in cases)
    for (order in list(extensions, rev(extensions)))
      expect_identical(html(case[[1]], extensions = order), case[[2]], label = case[[1]])
  # A run is one text with the text around it, as the engine's own text.
  tree <- tree_raw("x {{{{{ y", extensions = extensions)
  text <- tree[[8]][[1]][[8]]
  expect_length(text, 1L)
  expect_identical(text[[1]][c("type", "literal")], list(type = "text", literal = "x {{{{{ y"))
  expect_identical(text[[1]]$sourcepos, c(1L, 1L, 1L, 9L))
  # Runs and the text between them up to a line end, whose trailing blanks
  # go as the engine's own text runs lose them.
  tree <- tree_raw("{{ a {{ b  \nc", extensions = extensions)
  nodes <- tree[[8]][[1]][[8]]
  expect_identical(lapply(nodes, `[`, c("type", "literal", "sourcepos")),
                   list(list(type = "text", literal = "{{ a {{ b", sourcepos = c(1L, 1L, 1L, 11L)),
                        list(type = "linebreak", literal = NA_character_,
                             sourcepos = c(0L, 0L, 0L, 0L)),
                        list(type = "text", literal = "c", sourcepos = c(2L, 1L, 2L, 1L))))
})
